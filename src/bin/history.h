// The status app's reading of the host's two state files, ledger.json and tarnlink-status.json:
// its own narrower views of them, the reader's exact messages, and the eight newest jobs.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json_reader.h"
#include "common/state_folder.h"

namespace pelvorn::status {

// The status app's narrower view of a ledger record.
struct JobRecordView {
  std::string intent_id;
  std::string state;
  std::string printer;
  std::string os_job_id;
  uint64_t updated_at_ms = 0;
  std::string error_code;
  friend bool operator==(const JobRecordView&, const JobRecordView&) = default;
};

inline constexpr size_t MAX_RECENT_JOBS = 8;

// Only schema and jobs; every other key of the document is skipped.
struct HostLedgerView {
  uint32_t schema = 0;
  std::map<std::string, JobRecordView> jobs;  // by member key bytes; a repeated key keeps the last
};

struct TarnlinkActivity {
  uint64_t last_contact_ms = 0;
};

// One whole JSON text as the document type: an object, or an array of the field values in
// declaration order; nothing but white space around it.
json::ReadResult<HostLedgerView> parse_host_ledger_view(std::string_view text);
json::ReadResult<TarnlinkActivity> parse_tarnlink_activity(std::string_view text);

// The file does not exist.
struct FileMissing {};
// The error text: "{} (os error {})" or the reader's message " at line L column C".
struct FileError {
  std::string text;
};
template <class Doc>
using JsonFileResult = std::variant<FileMissing, Doc, FileError>;

// Reads the whole file (shared for read, write and delete, no lock) and parses it. Defined for
// HostLedgerView and TarnlinkActivity.
template <class Doc>
JsonFileResult<Doc> read_json_file(StateFolder& folder, const std::u16string& path);

struct RecentJobs {
  std::vector<JobRecordView> jobs;   // newest updated_at_ms first, at most MAX_RECENT_JOBS
  std::optional<std::string> error;  // "Recent job history could not be read: ..."
};
RecentJobs read_recent_jobs(StateFolder& folder, const std::u16string& state_dir);

// The records ordered by key bytes, stably sorted newest first, the first MAX_RECENT_JOBS kept.
std::vector<JobRecordView> newest_jobs(const HostLedgerView& ledger);

// last_contact_ms of tarnlink-status.json; any failure is no value.
std::optional<uint64_t> read_last_contact(StateFolder& folder, const std::u16string& state_dir);

}  // namespace pelvorn::status
