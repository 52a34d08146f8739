#include "bin/history.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <type_traits>

#include "common/os_error.h"
#include "common/state_records.h"
#include "common/win_path.h"
#include "win32/win_api.h"

namespace pelvorn::status {
namespace {

using json::Reader;
using json::ReadStatus;
using json::StructField;
using json::StructForm;

ReadStatus read_u64(Reader& r, uint64_t& out) {
  auto v = r.read_unsigned(std::numeric_limits<uint64_t>::max(), "u64");
  PELVORN_TRY(v);
  out = *v;
  return ok_unit;
}

// The six fields of the ledger's record that the status app keeps, bound to their members; the
// others are skipped like unknown keys.
constexpr auto JOB_RECORD_VIEW_MEMBERS = [] {
  namespace f = layout::record_field;
  using layout::member;
  return std::tuple{member(f::intent_id, &JobRecord::intent_id),
                    member(f::state, &JobRecord::state),
                    member(f::printer, &JobRecord::printer),
                    member(f::os_job_id, &JobRecord::os_job_id),
                    member(f::updated_at_ms, &JobRecord::updated_at_ms),
                    member(f::error_code, &JobRecord::error_code)};
}();
static_assert(layout::binding_matches_table(JOB_RECORD_VIEW_MEMBERS));
constexpr auto JOB_FIELDS = layout::struct_fields<JOB_RECORD_VIEW_MEMBERS>();
constexpr StructForm<JobRecord> JOB_FORM{JOB_FIELDS, "struct JobRecord",
                                         "struct JobRecord with 6 elements"};

ReadStatus read_jobs(Reader& r, HostLedger& ledger) {
  PELVORN_TRY(r.begin_object("a map"));
  std::string member_key;
  for (;;) {
    auto key = r.next_key();
    PELVORN_TRY(key);
    if (!*key) return ok_unit;
    JobRecord record;
    PELVORN_TRY(json::read_struct(r, JOB_FORM, record, member_key));
    ledger.jobs.insert_or_assign(std::move(**key), std::move(record));
  }
}

constexpr StructField<HostLedger> LEDGER_FIELDS[] = {
    {"schema", false,
     [](Reader& r, HostLedger& l) -> ReadStatus {
       auto v = r.read_unsigned(std::numeric_limits<uint32_t>::max(), "u32");
       PELVORN_TRY(v);
       l.schema = static_cast<uint32_t>(*v);
       return ok_unit;
     }},
    {"jobs", true, read_jobs},
};
constexpr StructForm<HostLedger> LEDGER_FORM{LEDGER_FIELDS, "struct HostLedger",
                                             "struct HostLedger with 2 elements"};

constexpr StructField<TarnlinkActivity> ACTIVITY_FIELDS[] = {
    {"last_contact_ms", false,
     [](Reader& r, TarnlinkActivity& a) { return read_u64(r, a.last_contact_ms); }},
};
constexpr StructForm<TarnlinkActivity> ACTIVITY_FORM{ACTIVITY_FIELDS, "struct TarnlinkActivity",
                                                     "struct TarnlinkActivity with 1 element"};

// One whole JSON text as the document: nothing but white space around it.
template <class Doc>
json::ReadResult<Doc> parse_whole(std::string_view text, const StructForm<Doc>& form) {
  Reader r(text);
  Doc doc{};
  PELVORN_TRY(json::read_struct(r, form, doc));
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
  return parse_whole(text, LEDGER_FORM);
}

json::ReadResult<TarnlinkActivity> parse_tarnlink_activity(std::string_view text) {
  return parse_whole(text, ACTIVITY_FORM);
}

template <class Doc>
JsonFileResult<Doc> read_json_file(StateFolder& folder, const std::u16string& path) {
  auto bytes = folder.read_file(path);
  if (!bytes) {
    const FileReadError& e = bytes.error();
    if (e.at_open && is_not_found_code(e.os_code)) return FileMissing{};
    return FileError{os_error_text(e.os_code)};
  }
  auto doc = parse_document<Doc>(*bytes);
  if (!doc) return FileError{doc.error().describe()};
  return std::move(*doc);
}

template JsonFileResult<HostLedger> read_json_file<HostLedger>(StateFolder&, const std::u16string&);
template JsonFileResult<TarnlinkActivity> read_json_file<TarnlinkActivity>(StateFolder&,
                                                                           const std::u16string&);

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

RecentJobs read_recent_jobs(StateFolder& folder, const std::u16string& state_dir) {
  auto file = read_json_file<HostLedger>(folder, join_relative(state_dir, layout::LEDGER_FILE));
  if (auto* e = std::get_if<FileError>(&file))
    return {{}, "Recent job history could not be read: " + e->text};
  if (auto* ledger = std::get_if<HostLedger>(&file)) return {newest_jobs(*ledger), std::nullopt};
  return {};
}

std::optional<uint64_t> read_last_contact(StateFolder& folder, const std::u16string& state_dir) {
  auto file =
      read_json_file<TarnlinkActivity>(folder, join_relative(state_dir, layout::ACTIVITY_FILE));
  if (auto* activity = std::get_if<TarnlinkActivity>(&file)) return activity->last_contact_ms;
  return std::nullopt;
}

}  // namespace pelvorn::status
