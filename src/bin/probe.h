// The status probe: one synchronous look at installation, registration, queues, jobs and
// activity. Never fails: problems become flags, empty lists, absent values or error lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelvorn::status {

// The status app's narrower view of a ledger record.
struct JobRecord {
  std::string intent_id;
  std::string state;
  std::string printer;
  std::string os_job_id;
  uint64_t updated_at_ms = 0;
  std::string error_code;
};

inline constexpr size_t MAX_RECENT_JOBS = 8;

struct StatusSnapshot {
  std::optional<uint64_t> last_contact_ms;
  std::u16string host_path;  // the wide text the platform returned, joined
  std::vector<std::string> queue_names;
  std::vector<JobRecord> recent_jobs;
  std::optional<std::string> error_text;
  bool host_installed = false;
  bool browser_registered = false;
};

StatusSnapshot probe_status();

}  // namespace pelvorn::status
