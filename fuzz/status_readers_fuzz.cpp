// The status app's readers of ledger.json and tarnlink-status.json on arbitrary bytes: no crash,
// no hang, and a result that keeps its promises (the eight newest jobs, equal times in key order;
// an error with one of the reader's messages and a position inside the text).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bin/history.h"
#include "bin/probe.h"
#include "fuzz_support.h"

using namespace pelvorn::status;
using pelvorn::fuzzing::check;
using pelvorn::fuzzing::check_position;

namespace {

// Where each record of the ledger belongs among the newest: records with a later time come
// first, and equal times go by key.
std::vector<const JobRecordView*> expected_newest(const HostLedgerView& ledger) {
  std::vector<const JobRecordView*> out(std::min(ledger.jobs.size(), MAX_RECENT_JOBS));
  for (const auto& [key, record] : ledger.jobs) {
    size_t rank = 0;
    for (const auto& [other_key, other] : ledger.jobs) {
      if (other.updated_at_ms > record.updated_at_ms ||
          (other.updated_at_ms == record.updated_at_ms && other_key < key))
        ++rank;
    }
    if (rank < out.size()) out[rank] = &record;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto ledger = parse_host_ledger_view(text);
  if (ledger.ok()) {
    std::vector<JobRecordView> jobs = newest_jobs(*ledger);
    std::vector<const JobRecordView*> expected = expected_newest(*ledger);
    check(jobs.size() == expected.size());
    for (size_t i = 0; i < jobs.size(); ++i) check(expected[i] && jobs[i] == *expected[i]);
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
