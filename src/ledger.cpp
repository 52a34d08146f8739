#include "ledger.h"

#include <array>

#include "common/json_reader.h"
#include "common/json_writer.h"
#include "state_files.h"

namespace pelvorn {

HostLedger new_host_ledger() {
  HostLedger ledger;
  ledger.schema = layout::LEDGER_SCHEMA;
  ledger.updated_at_ms = now_ms();
  return ledger;
}

namespace {

// A record's text as PrettyWriter would write it as the value of a job key (a nested object two
// levels down), with each member's line up to its value made once: the writer's per-character
// steps were most of a save's own time.
using MemberLines = std::array<std::string, layout::record_field::count>;
const MemberLines& member_lines() {
  static const MemberLines lines = [] {
    MemberLines m;
    for (size_t i = 0; i < m.size(); ++i) {
      if (i > 0) m[i] += ',';
      m[i] += "\n      ";
      json::json_escape(layout::JOB_RECORD_FIELDS[i].name, m[i]);
      m[i] += ": ";
    }
    return m;
  }();
  return lines;
}

void write_record(json::PrettyWriter& w, std::string& out, const JobRecord& r) {
  const MemberLines& lines = member_lines();
  out += '{';
  layout::for_each_member(JOB_RECORD_MEMBERS, r, [&](const layout::RecordField& f, const auto& v) {
    out += lines[static_cast<size_t>(&f - layout::JOB_RECORD_FIELDS.data())];
    w.value(v);
  });
  out += "\n    }";
}

// A member's value as written, but for a text's quotes and escapes.
size_t value_chars(const std::string& text) { return text.size(); }
size_t value_chars(uint64_t n) {
  size_t digits = 1;
  for (; n >= 10; n /= 10) ++digits;
  return digits;
}

// What a record's text holds beside its key, texts and times, as PrettyWriter writes it.
constexpr size_t record_frame() {
  size_t n = 1 + 1 + 4 + 2 + 3;  // the comma before it, "\n", four spaces, the key's quotes, ": {"
  for (const layout::RecordField& f : layout::JOB_RECORD_FIELDS) {
    // "\n", six spaces, the quoted name, ": ", a text's quotes
    n += 1 + 6 + 2 + f.name.size() + 2 + (f.type == layout::FieldType::Text ? 2 : 0);
  }
  n += layout::record_field::count - 1;  // the commas between the members
  return n + 1 + 4 + 1;                  // "\n", four spaces, "}"
}

// Room for the whole text before writing: growing a buffer of megabytes step by step costs far
// more in fresh pages and copies than the writing itself. The size is exact but for escapes (which
// make the text grow), so that a save of the same ledger fits in the block that its previous text
// or the file's reading freed.
size_t expected_size(const HostLedger& ledger) {
  constexpr size_t HEAD = 128;  // the top-level members and braces, more than enough
  size_t n = HEAD;
  for (const auto& [key, r] : ledger.jobs) {
    n += record_frame() + key.size();
    layout::for_each_member(JOB_RECORD_MEMBERS, r, [&](const layout::RecordField&, const auto& v) {
      n += value_chars(v);
    });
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
    write_record(w, out, record);
  }
  w.end_object();
  w.end_object();
  return out;
}

HostStatus save_ledger(StateFolder& folder, const std::u16string& state_dir,
                       const HostLedger& ledger) {
  // The serialiser has no failure of its own: every text in memory is UTF-8 that the reader or a
  // request check has already accepted, and every key is a string.
  std::string text = serialize_ledger(ledger);
  IoStatus written = folder.write_file_atomically(join_path(state_dir, layout::LEDGER_FILE), text);
  if (!written)
    return fail(
        wrap_io_error(code::STATE_UNAVAILABLE, "Cannot save print-helper state", written.error()));
  return ok_unit;
}

namespace {

using json::Reader;
using json::ReadResult;
using json::ReadStatus;
using Jobs = std::map<std::string, JobRecord>;

constexpr auto RECORD_FIELDS = layout::struct_fields<JOB_RECORD_MEMBERS>();
constexpr json::StructForm<JobRecord> RECORD_FORM{RECORD_FIELDS, "struct JobRecord",
                                                  "struct JobRecord with 9 elements"};

// Records are read straight into their place in the map: a full ledger holds thousands, and
// building each one aside and moving it in cost more than reading it.
ReadStatus read_ledger_jobs(Reader& r, HostLedger& ledger) {
  PELVORN_TRY(r.begin_object("a map"));
  Jobs& jobs = ledger.jobs;
  std::string key;
  std::string member_key;
  for (;;) {
    ReadResult<bool> more = r.next_key(key);
    PELVORN_TRY(more);
    if (!*more) return ok_unit;
    // Saved files list the keys in ascending order, so the end is the right hint.
    const size_t count_before = jobs.size();
    auto at = jobs.try_emplace(jobs.end(), key);
    // The same key again replaces the earlier record, so the next save writes it once.
    if (jobs.size() == count_before) at->second = JobRecord{};
    PELVORN_TRY(json::read_struct(r, RECORD_FORM, at->second, member_key));
  }
}

constexpr json::StructField<HostLedger> LEDGER_FIELDS[] = {
    {"schema", false, json::read_member<&HostLedger::schema, HostLedger>},
    {"updated_at_ms", false, json::read_member<&HostLedger::updated_at_ms, HostLedger>},
    {"jobs", false, read_ledger_jobs},
};
constexpr json::StructForm<HostLedger> LEDGER_FORM{LEDGER_FIELDS, "struct HostLedger",
                                                   "struct HostLedger with 3 elements"};

}  // namespace

Result<HostLedger, LedgerParseFailure> parse_host_ledger(std::string_view bytes) {
  Reader reader(bytes, Reader::DEFAULT_MAX_DEPTH);
  HostLedger ledger;
  if (!json::read_struct(reader, LEDGER_FORM, ledger) || !reader.end_document())
    return fail(LedgerParseFailure{});
  return ledger;
}

}  // namespace pelvorn
