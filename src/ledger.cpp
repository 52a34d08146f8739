#include "ledger.h"

#include <iterator>
#include <optional>

#include "common/json_reader.h"
#include "common/json_writer.h"
#include "state_files.h"

namespace pelvorn {

bool operator==(const JobRecord& a, const JobRecord& b) {
  return a.intent_id == b.intent_id && a.payload_sha256 == b.payload_sha256 &&
         a.state == b.state && a.printer == b.printer && a.os_job_id == b.os_job_id &&
         a.created_at_ms == b.created_at_ms && a.updated_at_ms == b.updated_at_ms &&
         a.error_code == b.error_code && a.error_message == b.error_message;
}

bool operator==(const HostLedger& a, const HostLedger& b) {
  return a.schema == b.schema && a.updated_at_ms == b.updated_at_ms && a.jobs == b.jobs;
}

HostLedger new_host_ledger() {
  HostLedger ledger;
  ledger.schema = 1;
  ledger.updated_at_ms = now_ms();
  return ledger;
}

namespace {

// The record's members in declaration order: the order of the file and of the array form.
constexpr std::string_view RECORD_MEMBERS[] = {
    "intent_id",     "payload_sha256", "state",      "printer",      "os_job_id",
    "created_at_ms", "updated_at_ms",  "error_code", "error_message"};
constexpr size_t RECORD_MEMBER_COUNT = std::size(RECORD_MEMBERS);
constexpr size_t ARRAY_FORM_MIN = 7;  // error_code and error_message may be left out
constexpr bool member_is_optional(size_t i) { return i == 4 || i == 7 || i == 8; }

void write_record(json::PrettyWriter& w, const JobRecord& r) {
  w.begin_object();
  w.key("intent_id");
  w.value(std::string_view(r.intent_id));
  w.key("payload_sha256");
  w.value(std::string_view(r.payload_sha256));
  w.key("state");
  w.value(std::string_view(r.state));
  w.key("printer");
  w.value(std::string_view(r.printer));
  w.key("os_job_id");
  w.value(std::string_view(r.os_job_id));
  w.key("created_at_ms");
  w.value(r.created_at_ms);
  w.key("updated_at_ms");
  w.value(r.updated_at_ms);
  w.key("error_code");
  w.value(std::string_view(r.error_code));
  w.key("error_message");
  w.value(std::string_view(r.error_message));
  w.end_object();
}

// Room for the whole text before writing: growing a buffer of megabytes step by step costs far
// more in fresh pages and copies than the writing itself. Escapes may still make it grow.
size_t expected_size(const HostLedger& ledger) {
  // Keys, quotes, indents, separators and two 20-digit times of one record.
  constexpr size_t RECORD_FRAME = 280;
  size_t n = 128;
  for (const auto& [key, r] : ledger.jobs) {
    n += RECORD_FRAME + key.size() + r.intent_id.size() + r.payload_sha256.size() +
         r.state.size() + r.printer.size() + r.os_job_id.size() + r.error_code.size() +
         r.error_message.size();
  }
  return n;
}

}  // namespace

std::string serialize_ledger(const HostLedger& ledger) {
  std::string out;
  out.reserve(expected_size(ledger));
  json::PrettyWriter w(out);
  w.begin_object();
  w.key("schema");
  w.value(static_cast<uint64_t>(ledger.schema));
  w.key("updated_at_ms");
  w.value(ledger.updated_at_ms);
  w.key("jobs");
  w.begin_object();
  for (const auto& [key, record] : ledger.jobs) {
    w.key(key);
    write_record(w, record);
  }
  w.end_object();
  w.end_object();
  return out;
}

HostStatus save_ledger(const std::u16string& state_dir, const HostLedger& ledger) {
  // The serialiser has no failure of its own: every text in memory is UTF-8 that the reader or a
  // request check has already accepted, and every key is a string.
  std::string text = serialize_ledger(ledger);
  IoStatus written = write_file_atomically(join_path(state_dir, u"ledger.json"), text);
  if (!written)
    return fail(wrap_io_error(code::STATE_UNAVAILABLE, "Cannot save print-helper state",
                              written.error()));
  return ok_unit;
}

namespace {

using json::Kind;
using json::Reader;
using json::ReadResult;
using json::ReadStatus;

constexpr uint64_t U32_MAX = 0xFFFFFFFFull;
constexpr uint64_t U64_MAX = 0xFFFFFFFFFFFFFFFFull;

ReadResult<uint64_t> read_u64(Reader& r) { return r.read_unsigned(U64_MAX, "u64"); }
ReadResult<uint64_t> read_u32(Reader& r) { return r.read_unsigned(U32_MAX, "u32"); }

template <class T>
ReadStatus read_into(T& field, Reader& r, ReadResult<T> (*read)(Reader&)) {
  ReadResult<T> v = read(r);
  PELVORN_TRY(v);
  field = std::move(*v);
  return ok_unit;
}

// A known member seen a second time fails the document.
template <class T>
ReadStatus read_once(std::optional<T>& slot, std::string_view name, Reader& r,
                     ReadResult<T> (*read)(Reader&)) {
  if (slot) return fail(r.error(json::duplicate_field(name)));
  return read_into(slot.emplace(), r, read);
}

// Records are read straight into their place in the map: a full ledger holds thousands, and
// building each one aside and moving it in cost more than reading it.
ReadStatus read_record_member(Reader& r, JobRecord& rec, size_t i) {
  switch (i) {
    case 0: return r.read_string(rec.intent_id, "a string");
    case 1: return r.read_string(rec.payload_sha256, "a string");
    case 2: return r.read_string(rec.state, "a string");
    case 3: return r.read_string(rec.printer, "a string");
    case 4: return r.read_string(rec.os_job_id, "a string");
    case 5: return read_into(rec.created_at_ms, r, read_u64);
    case 6: return read_into(rec.updated_at_ms, r, read_u64);
    case 7: return r.read_string(rec.error_code, "a string");
    default: return r.read_string(rec.error_message, "a string");
  }
}

ReadStatus read_record_array(Reader& r, JobRecord& rec) {
  constexpr std::string_view expected = "struct JobRecord with 9 elements";
  PELVORN_TRY(r.begin_array(expected));
  size_t n = 0;
  for (;;) {
    ReadResult<bool> more = r.next_element();
    PELVORN_TRY(more);
    if (!*more) break;
    if (n == RECORD_MEMBER_COUNT) return fail(r.error(json::invalid_length(n + 1, expected)));
    PELVORN_TRY(read_record_member(r, rec, n));
    ++n;
  }
  if (n < ARRAY_FORM_MIN) return fail(r.error(json::invalid_length(n, expected)));
  return ok_unit;
}

// Which member a key names, or RECORD_MEMBER_COUNT. Files written by the host have the members
// in their fixed order, so the one after the previous is tried first.
size_t record_member_index(std::string_view key, size_t likely) {
  if (likely < RECORD_MEMBER_COUNT && RECORD_MEMBERS[likely] == key) return likely;
  size_t i = 0;
  while (i < RECORD_MEMBER_COUNT && RECORD_MEMBERS[i] != key) ++i;
  return i;
}

ReadStatus read_record_object(Reader& r, JobRecord& rec, std::string& key) {
  PELVORN_TRY(r.begin_object("struct JobRecord"));
  bool seen[RECORD_MEMBER_COUNT] = {};
  size_t likely = 0;
  for (;;) {
    ReadResult<bool> more = r.next_key(key);
    PELVORN_TRY(more);
    if (!*more) break;
    const size_t i = record_member_index(key, likely);
    if (i == RECORD_MEMBER_COUNT) {
      PELVORN_TRY(r.skip_value());
      continue;
    }
    if (seen[i]) return fail(r.error(json::duplicate_field(RECORD_MEMBERS[i])));
    seen[i] = true;
    PELVORN_TRY(read_record_member(r, rec, i));
    likely = i + 1;
  }
  for (size_t i = 0; i < RECORD_MEMBER_COUNT; ++i) {
    if (!seen[i] && !member_is_optional(i))
      return fail(r.error(json::missing_field(RECORD_MEMBERS[i])));
  }
  return ok_unit;
}

// `rec` is a fresh record; `key` is scratch space for member names.
ReadStatus read_record(Reader& r, JobRecord& rec, std::string& key) {
  ReadResult<Kind> kind = r.peek();
  PELVORN_TRY(kind);
  if (*kind == Kind::Array) return read_record_array(r, rec);
  return read_record_object(r, rec, key);  // any other kind fails there with its type
}

using Jobs = std::map<std::string, JobRecord>;

ReadResult<Jobs> read_ledger_jobs(Reader& r) {
  PELVORN_TRY(r.begin_object("a map"));
  Jobs jobs;
  std::string key;
  std::string member_key;
  for (;;) {
    ReadResult<bool> more = r.next_key(key);
    PELVORN_TRY(more);
    if (!*more) break;
    // Saved files list the keys in ascending order, so the end is the right hint.
    const size_t count_before = jobs.size();
    auto at = jobs.try_emplace(jobs.end(), key);
    // The same key again replaces the earlier record, so the next save writes it once.
    if (jobs.size() == count_before) at->second = JobRecord{};
    PELVORN_TRY(read_record(r, at->second, member_key));
  }
  return jobs;
}

ReadResult<HostLedger> read_ledger_array(Reader& r) {
  constexpr std::string_view expected = "struct HostLedger with 3 elements";
  PELVORN_TRY(r.begin_array(expected));
  HostLedger ledger;
  size_t n = 0;
  for (;;) {
    ReadResult<bool> more = r.next_element();
    PELVORN_TRY(more);
    if (!*more) break;
    if (n == 0) {
      ReadResult<uint64_t> v = read_u32(r);
      PELVORN_TRY(v);
      ledger.schema = static_cast<uint32_t>(*v);
    } else if (n == 1) {
      ReadResult<uint64_t> v = read_u64(r);
      PELVORN_TRY(v);
      ledger.updated_at_ms = *v;
    } else if (n == 2) {
      ReadResult<Jobs> jobs = read_ledger_jobs(r);
      PELVORN_TRY(jobs);
      ledger.jobs = std::move(*jobs);
    } else {
      return fail(r.error(json::invalid_length(n + 1, expected)));
    }
    ++n;
  }
  if (n < 3) return fail(r.error(json::invalid_length(n, expected)));
  return ledger;
}

ReadResult<HostLedger> read_ledger_object(Reader& r) {
  PELVORN_TRY(r.begin_object("struct HostLedger"));
  std::optional<uint64_t> schema, updated_at_ms;
  std::optional<Jobs> jobs;
  for (;;) {
    ReadResult<std::optional<std::string>> key = r.next_key();
    PELVORN_TRY(key);
    if (!*key) break;
    const std::string& k = **key;
    if (k == "schema") PELVORN_TRY(read_once(schema, k, r, read_u32));
    else if (k == "updated_at_ms") PELVORN_TRY(read_once(updated_at_ms, k, r, read_u64));
    else if (k == "jobs") PELVORN_TRY(read_once(jobs, k, r, read_ledger_jobs));
    else PELVORN_TRY(r.skip_value());
  }
  if (!schema) return fail(r.error(json::missing_field("schema")));
  if (!updated_at_ms) return fail(r.error(json::missing_field("updated_at_ms")));
  if (!jobs) return fail(r.error(json::missing_field("jobs")));
  HostLedger ledger;
  ledger.schema = static_cast<uint32_t>(*schema);
  ledger.updated_at_ms = *updated_at_ms;
  ledger.jobs = std::move(*jobs);
  return ledger;
}

ReadResult<HostLedger> read_ledger(Reader& r) {
  ReadResult<Kind> kind = r.peek();
  PELVORN_TRY(kind);
  ReadResult<HostLedger> ledger =
      *kind == Kind::Array ? read_ledger_array(r) : read_ledger_object(r);
  PELVORN_TRY(ledger);
  PELVORN_TRY(r.end_document());
  return ledger;
}

}  // namespace

Result<HostLedger, LedgerParseFailure> parse_host_ledger(std::string_view bytes) {
  Reader reader(bytes, Reader::DEFAULT_MAX_DEPTH);
  ReadResult<HostLedger> ledger = read_ledger(reader);
  if (!ledger) return fail(LedgerParseFailure{});
  return std::move(*ledger);
}

}  // namespace pelvorn
