/*
 * Reads the host's ledger and activity files into the status app's narrower views through
 * table-driven JSON forms: each form lists a document's fields with the function that reads each,
 * and parse_whole runs a form over the text and then requires the document to end. read_json_file
 * reads a file through StateFolder and sorts the outcome into missing, parsed or error.
 * read_recent_jobs and read_last_contact build on it: the first keeps the newest jobs and reports
 * errors as text, the second turns any failure into no value.
 */
#include "bin/history.h"

#include <algorithm>
#include <cstddef>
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

// The six fields of the ledger's record that the status app keeps, bound to their members; the
// others are skipped like unknown keys.
constexpr auto JOB_RECORD_VIEW_MEMBERS = [] {
  namespace f = layout::record_field;
  using layout::member;
  return std::tuple{member(f::intent_id, &JobRecordView::intent_id),
                    member(f::state, &JobRecordView::state),
                    member(f::printer, &JobRecordView::printer),
                    member(f::os_job_id, &JobRecordView::os_job_id),
                    member(f::updated_at_ms, &JobRecordView::updated_at_ms),
                    member(f::error_code, &JobRecordView::error_code)};
}();
// The build stops here if binding_matches_table finds the six bound members out of step with the
// record field table.
static_assert(layout::binding_matches_table(JOB_RECORD_VIEW_MEMBERS));
constexpr auto JOB_FIELDS = layout::struct_fields<JOB_RECORD_VIEW_MEMBERS>();
constexpr StructForm<JobRecordView> JOB_FORM{JOB_FIELDS, "struct JobRecord",
                                             "struct JobRecord with 6 elements"};

// Reads the jobs object key by key until next_key yields no key; each value is read as a record
// through JOB_FORM, and a repeated key replaces the earlier record. member_key is declared once
// and passed to every read_struct call.
ReadStatus read_jobs(Reader& r, HostLedgerView& ledger) {
  PELVORN_TRY(r.begin_object("a map"));
  std::string member_key;
  for (;;) {
    auto key = r.next_key();
    PELVORN_TRY(key);
    if (!*key) return ok_unit;
    JobRecordView record;
    PELVORN_TRY(json::read_struct(r, JOB_FORM, record, member_key));
    ledger.jobs.insert_or_assign(std::move(**key), std::move(record));
  }
}

constexpr StructField<HostLedgerView> LEDGER_FIELDS[] = {
    {"schema", false, json::read_member<&HostLedgerView::schema, HostLedgerView>},
    {"jobs", true, read_jobs},
};
constexpr StructForm<HostLedgerView> LEDGER_FORM{LEDGER_FIELDS, "struct HostLedger",
                                                 "struct HostLedger with 2 elements"};

constexpr StructField<TarnlinkActivity> ACTIVITY_FIELDS[] = {
    {"last_contact_ms", false,
     json::read_member<&TarnlinkActivity::last_contact_ms, TarnlinkActivity>},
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

// Picks the public parser for the document type, so read_json_file has one body for both types;
// any Doc other than HostLedgerView goes to the activity parser.
template <class Doc>
json::ReadResult<Doc> parse_document(std::string_view text) {
  if constexpr (std::is_same_v<Doc, HostLedgerView>) {
    return parse_host_ledger_view(text);
  } else {
    return parse_tarnlink_activity(text);
  }
}

}  // namespace

json::ReadResult<HostLedgerView> parse_host_ledger_view(std::string_view text) {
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
    // Only a not-found code at open counts as missing; that code later, or any other code, is an
    // error with the system's text.
    if (e.at_open && is_not_found_code(e.os_code)) return FileMissing{};
    return FileError{os_error_text(e.os_code)};
  }
  auto doc = parse_document<Doc>(*bytes);
  if (!doc) return FileError{doc.error().describe()};
  return std::move(*doc);
}

// Explicit instantiations for the two document types, because the template's body is only in this
// file.
template JsonFileResult<HostLedgerView> read_json_file<HostLedgerView>(StateFolder&,
                                                                       const std::u16string&);
template JsonFileResult<TarnlinkActivity> read_json_file<TarnlinkActivity>(StateFolder&,
                                                                           const std::u16string&);

std::vector<JobRecordView> newest_jobs(const HostLedgerView& ledger) {
  std::vector<const JobRecordView*> order;
  order.reserve(ledger.jobs.size());
  for (const auto& [key, record] : ledger.jobs) order.push_back(&record);
  // Stable, so that equal times keep the key order of the map.
  std::stable_sort(order.begin(), order.end(), [](const JobRecordView* a, const JobRecordView* b) {
    return a->updated_at_ms > b->updated_at_ms;
  });
  std::vector<JobRecordView> jobs;
  // At most MAX_RECENT_JOBS records are copied; sorting pointers leaves the dropped records
  // uncopied.
  for (size_t i = 0; i < order.size() && i < MAX_RECENT_JOBS; ++i) jobs.push_back(*order[i]);
  return jobs;
}

RecentJobs read_recent_jobs(StateFolder& folder, const std::u16string& state_dir) {
  auto file = read_json_file<HostLedgerView>(folder, join_relative(state_dir, layout::LEDGER_FILE));
  if (auto* e = std::get_if<FileError>(&file))
    return {{}, "Recent job history could not be read: " + e->text};
  if (auto* ledger = std::get_if<HostLedgerView>(&file))
    return {newest_jobs(*ledger), std::nullopt};
  // A missing ledger gives no jobs and no error.
  return {};
}

std::optional<uint64_t> read_last_contact(StateFolder& folder, const std::u16string& state_dir) {
  auto file =
      read_json_file<TarnlinkActivity>(folder, join_relative(state_dir, layout::ACTIVITY_FILE));
  if (auto* activity = std::get_if<TarnlinkActivity>(&file)) return activity->last_contact_ms;
  return std::nullopt;
}

}  // namespace pelvorn::status
