/*
 * Brings the ledger into memory at start-up: a missing file or folder gives a fresh ledger, while
 * unparsable text or another schema value is refused without touching the file. tidy_ledger then
 * recovers, ages out and caps records with a single time stamp, and the ledger is saved once, only
 * when tidying changed something. Recovery runs first, so within tidy_ledger no record is still
 * DISPATCHING when drop_expired and cap_jobs run, and both only ever spare that state.
 */
#include "ledger_load.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "state_files.h"
#include "win32/win_api.h"

namespace pelvorn {

namespace {

constexpr const char* RECOVERY_MESSAGE =
    "The helper restarted before the operating system acknowledged this job.";

bool is_dispatching(const JobRecord& job) { return job.state == layout::job_state::DISPATCHING; }

// Recovery: an attempt left in DISPATCHING may or may not have reached the spooler.
bool recover_dispatching(HostLedger& ledger, uint64_t now) {
  bool changed = false;
  for (auto& [key, job] : ledger.jobs) {
    if (!is_dispatching(job)) continue;
    // A recovered record gets updated_at_ms = now, so the age check that follows in the same tidy
    // keeps it.
    job.state = layout::job_state::UNKNOWN;
    job.error_code = code::HOST_RESTARTED;
    job.error_message = RECOVERY_MESSAGE;
    job.updated_at_ms = now;
    changed = true;
  }
  return changed;
}

void drop_expired(HostLedger& ledger, uint64_t now) {
  // A clock before the first 30 days after 1970 (or before 1970, now = 0) removes nothing by age.
  uint64_t cutoff = now < layout::LEDGER_RETENTION_MS ? 0 : now - layout::LEDGER_RETENTION_MS;
  // The test is strictly less-than: a record updated exactly at the cutoff stays.
  std::erase_if(ledger.jobs, [cutoff](const auto& entry) {
    return !is_dispatching(entry.second) && entry.second.updated_at_ms < cutoff;
  });
}

void cap_jobs(HostLedger& ledger) {
  if (ledger.jobs.size() <= layout::LEDGER_MAX_JOBS) return;
  std::vector<std::pair<std::string, uint64_t>> candidates;
  candidates.reserve(ledger.jobs.size());
  for (const auto& [key, job] : ledger.jobs)
    if (!is_dispatching(job)) candidates.emplace_back(key, job.updated_at_ms);
  // Stable over key order: of equal times the smaller key goes first.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.second < b.second; });
  // The excess counts DISPATCHING records too, but only candidates are removed, so the ledger can
  // stay above the cap. With a cap of 3, five jobs and one DISPATCHING, excess is 2 and the two
  // oldest of the four candidates go.
  size_t excess = ledger.jobs.size() - layout::LEDGER_MAX_JOBS;
  size_t n = std::min(excess, candidates.size());
  for (size_t i = 0; i < n; ++i) ledger.jobs.erase(candidates[i].first);
}

// The whole file, or nullopt when it does not exist.
IoResult<std::optional<std::string>> read_ledger_file(StateFolder& folder,
                                                      const std::u16string& path) {
  Result<std::string, FileReadError> bytes = folder.read_file(path);
  if (bytes) return std::optional<std::string>(std::move(*bytes));
  const FileReadError& e = bytes.error();
  // Only a not-found code at open means the file is absent; the same code at a later step, or any
  // other code, is an I/O failure.
  if (e.at_open &&
      (e.os_code == win::ERROR_FILE_NOT_FOUND_ || e.os_code == win::ERROR_PATH_NOT_FOUND_))
    return std::optional<std::string>();
  return fail(IoError::os(e.os_code));
}

}  // namespace

bool tidy_ledger(HostLedger& ledger, uint64_t now) {
  size_t count_before = ledger.jobs.size();
  bool recovered = recover_dispatching(ledger, now);
  drop_expired(ledger, now);
  cap_jobs(ledger);
  // A recovery counts as a change even when the count is unchanged.
  return recovered || ledger.jobs.size() != count_before;
}

HostResult<HostLedger> load_ledger(StateFolder& folder, const std::u16string& state_dir) {
  IoResult<std::optional<std::string>> bytes =
      read_ledger_file(folder, join_path(state_dir, layout::LEDGER_FILE));
  if (!bytes)
    return fail(
        wrap_io_error(code::STATE_UNAVAILABLE, "Cannot read print-helper state", bytes.error()));
  HostLedger ledger;
  if (!*bytes) {
    ledger = new_host_ledger();
  } else {
    Result<HostLedger, LedgerParseFailure> parsed = parse_host_ledger(**bytes);
    if (!parsed) return fail(error_ledger_unreadable());
    ledger = std::move(*parsed);
  }
  // A new ledger always passes this check; a parsed one may carry any value.
  if (ledger.schema != layout::LEDGER_SCHEMA)
    return fail(HostError{"The print-helper state was created by an incompatible version.",
                          code::STATE_VERSION});

  uint64_t now = now_ms();
  if (tidy_ledger(ledger, now)) {
    ledger.updated_at_ms = now;
    PELVORN_TRY(save_ledger(folder, state_dir, ledger));
  }
  return ledger;
}

}  // namespace pelvorn
