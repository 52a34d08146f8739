// The status app's readers of ledger.json and tarnlink-status.json on arbitrary bytes: no crash,
// no hang, and a result that keeps its promises (at most eight jobs, newest first; an error with
// a position inside the text).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bin/history.h"
#include "bin/probe.h"

using namespace pelvorn::status;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void check_position(const pelvorn::json::ReadError& e, std::string_view text) {
  check(!e.message.empty());
  check(e.line >= 1 && e.column <= text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto ledger = parse_host_ledger_view(text);
  if (ledger.ok()) {
    std::vector<JobRecord> jobs = newest_jobs(*ledger);
    check(jobs.size() <= MAX_RECENT_JOBS && jobs.size() <= ledger->jobs.size());
    for (size_t i = 1; i < jobs.size(); ++i)
      check(jobs[i - 1].updated_at_ms >= jobs[i].updated_at_ms);
  } else {
    check_position(ledger.error(), text);
  }

  auto activity = parse_tarnlink_activity(text);
  if (!activity.ok()) check_position(activity.error(), text);

  // The registry values' comparison form takes any text as well.
  std::string normalized = normalize_registered_path(text);
  check(normalize_registered_path(normalized) == normalized);
  return 0;
}
