#include "bin/history.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <type_traits>

#include "common/os_error.h"
#include "common/read_file.h"
#include "win32/win_api.h"

namespace pelvorn::status {
namespace {

using json::Kind;
using json::Reader;
using json::ReadStatus;

// One field of a document: its key, whether an absent key takes the default, and how its value
// is read into the document.
template <class Doc>
struct Field {
  const char* name;
  bool has_default;
  ReadStatus (*read)(Reader&, Doc&);
};

ReadStatus read_text(Reader& r, std::string& out) { return r.read_string(out, "a string"); }

ReadStatus read_u64(Reader& r, uint64_t& out) {
  auto v = r.read_unsigned(std::numeric_limits<uint64_t>::max(), "u64");
  if (!v) return fail(std::move(v).error());
  out = *v;
  return ok_unit;
}

// A document given as an object (known keys once each, others skipped) or as an array of its
// field values in declaration order (missing trailing values take their defaults).
template <class Doc, size_t N>
json::ReadResult<Doc> read_struct(Reader& r, const Field<Doc> (&fields)[N], const char* expected,
                                  const char* length_text) {
  Doc doc{};
  auto kind = r.peek();
  if (!kind) return fail(std::move(kind).error());

  if (*kind == Kind::Array) {
    PELVORN_TRY(r.begin_array(expected));
    bool ended = false;
    for (size_t i = 0; i < N; ++i) {
      if (!ended) {
        auto more = r.next_element();
        if (!more) return fail(std::move(more).error());
        ended = !*more;
      }
      if (ended) {
        if (!fields[i].has_default) return fail(r.error(json::invalid_length(i, length_text)));
        continue;
      }
      PELVORN_TRY(fields[i].read(r, doc));
    }
    if (!ended) PELVORN_TRY(r.end_array());
    return doc;
  }

  PELVORN_TRY(r.begin_object(expected));
  bool seen[N] = {};
  for (;;) {
    auto key = r.next_key();
    if (!key) return fail(std::move(key).error());
    if (!*key) break;
    const std::string& name = **key;
    size_t i = 0;
    while (i < N && name != fields[i].name) ++i;
    if (i == N) {
      PELVORN_TRY(r.skip_value());
      continue;
    }
    if (seen[i]) return fail(r.error(json::duplicate_field(fields[i].name)));
    seen[i] = true;
    PELVORN_TRY(fields[i].read(r, doc));
  }
  for (size_t i = 0; i < N; ++i) {
    if (!seen[i] && !fields[i].has_default)
      return fail(r.error(json::missing_field(fields[i].name)));
  }
  return doc;
}

json::ReadResult<JobRecord> read_job_record(Reader& r) {
  static constexpr Field<JobRecord> fields[] = {
      {"intent_id", false, [](Reader& r, JobRecord& j) { return read_text(r, j.intent_id); }},
      {"state", false, [](Reader& r, JobRecord& j) { return read_text(r, j.state); }},
      {"printer", false, [](Reader& r, JobRecord& j) { return read_text(r, j.printer); }},
      {"os_job_id", true, [](Reader& r, JobRecord& j) { return read_text(r, j.os_job_id); }},
      {"updated_at_ms", false,
       [](Reader& r, JobRecord& j) { return read_u64(r, j.updated_at_ms); }},
      {"error_code", true, [](Reader& r, JobRecord& j) { return read_text(r, j.error_code); }},
  };
  return read_struct(r, fields, "struct JobRecord", "struct JobRecord with 6 elements");
}

ReadStatus read_jobs(Reader& r, HostLedger& ledger) {
  PELVORN_TRY(r.begin_object("a map"));
  for (;;) {
    auto key = r.next_key();
    if (!key) return fail(std::move(key).error());
    if (!*key) return ok_unit;
    auto record = read_job_record(r);
    if (!record) return fail(std::move(record).error());
    ledger.jobs.insert_or_assign(std::move(**key), std::move(*record));
  }
}

json::ReadResult<HostLedger> read_host_ledger(Reader& r) {
  static constexpr Field<HostLedger> fields[] = {
      {"schema", false,
       [](Reader& r, HostLedger& l) -> ReadStatus {
         auto v = r.read_unsigned(std::numeric_limits<uint32_t>::max(), "u32");
         if (!v) return fail(std::move(v).error());
         l.schema = static_cast<uint32_t>(*v);
         return ok_unit;
       }},
      {"jobs", true, read_jobs},
  };
  return read_struct(r, fields, "struct HostLedger", "struct HostLedger with 2 elements");
}

json::ReadResult<TarnlinkActivity> read_tarnlink_activity(Reader& r) {
  static constexpr Field<TarnlinkActivity> fields[] = {
      {"last_contact_ms", false,
       [](Reader& r, TarnlinkActivity& a) { return read_u64(r, a.last_contact_ms); }},
  };
  return read_struct(r, fields, "struct TarnlinkActivity", "struct TarnlinkActivity with 1 element");
}

template <class Doc, class ReadDoc>
json::ReadResult<Doc> parse_whole(std::string_view text, ReadDoc read_doc) {
  Reader r(text);
  auto doc = read_doc(r);
  if (!doc) return doc;
  PELVORN_TRY(r.end_document());
  return doc;
}

template <class Doc>
json::ReadResult<Doc> parse_document(std::string_view text) {
  if constexpr (std::is_same_v<Doc, HostLedger>) {
    return parse_host_ledger_view(text);
  } else {
    return parse_tarnlink_activity(text);
  }
}

}  // namespace

json::ReadResult<HostLedger> parse_host_ledger_view(std::string_view text) {
  return parse_whole<HostLedger>(text, read_host_ledger);
}

json::ReadResult<TarnlinkActivity> parse_tarnlink_activity(std::string_view text) {
  return parse_whole<TarnlinkActivity>(text, read_tarnlink_activity);
}

template <class Doc>
JsonFileResult<Doc> read_json_file(const std::u16string& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) {
    const FileReadError& e = bytes.error();
    if (e.at_open && is_not_found_code(e.os_code)) return FileMissing{};
    return FileError{os_error_text(e.os_code)};
  }
  auto doc = parse_document<Doc>(*bytes);
  if (!doc) return FileError{doc.error().describe()};
  return std::move(*doc);
}

template JsonFileResult<HostLedger> read_json_file<HostLedger>(const std::u16string&);
template JsonFileResult<TarnlinkActivity> read_json_file<TarnlinkActivity>(const std::u16string&);

std::vector<JobRecord> newest_jobs(const HostLedger& ledger) {
  std::vector<const JobRecord*> order;
  order.reserve(ledger.jobs.size());
  for (const auto& [key, record] : ledger.jobs) order.push_back(&record);
  // Stable, so that equal times keep the key order of the map.
  std::stable_sort(order.begin(), order.end(), [](const JobRecord* a, const JobRecord* b) {
    return a->updated_at_ms > b->updated_at_ms;
  });
  std::vector<JobRecord> jobs;
  for (size_t i = 0; i < order.size() && i < MAX_RECENT_JOBS; ++i) jobs.push_back(*order[i]);
  return jobs;
}

RecentJobs read_recent_jobs(const std::u16string& state_dir) {
  auto file = read_json_file<HostLedger>(join_relative(state_dir, u"ledger.json"));
  if (auto* e = std::get_if<FileError>(&file))
    return {{}, "Recent job history could not be read: " + e->text};
  if (auto* ledger = std::get_if<HostLedger>(&file)) return {newest_jobs(*ledger), std::nullopt};
  return {};
}

std::optional<uint64_t> read_last_contact(const std::u16string& state_dir) {
  auto file = read_json_file<TarnlinkActivity>(join_relative(state_dir, u"tarnlink-status.json"));
  if (auto* activity = std::get_if<TarnlinkActivity>(&file)) return activity->last_contact_ms;
  return std::nullopt;
}

}  // namespace pelvorn::status
