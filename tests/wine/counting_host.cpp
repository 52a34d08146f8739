// The print host unchanged, with its file replacements counted: MoveFileExW is wrapped, every
// call passed through, and after the host has ended one JSON line of counts goes to standard
// error. A failed activity-file write is silent in the host's answers; this shows it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "common/json_value.h"
#include "common/json_writer.h"
#include "framing.h"
#include "host.h"
#include "state_files.h"
#include "win32/win_api.h"
#include "win32/windows_state_folder.h"

using namespace pelvorn;

namespace {

struct RenameCounts {
  uint64_t calls = 0;
  uint64_t saves = 0;     // replacements that succeeded
  uint64_t given_up = 0;  // replacements whose last attempt failed
  uint32_t streak = 0;    // failed attempts of the replacement under way
  uint32_t most_retries = 0;
  int64_t first_attempt_at = 0;     // performance counter at the first attempt under way
  int64_t longest_replacement = 0;  // first attempt to success, in counter ticks
  uint64_t denied = 0;              // failed calls with access denied
  uint64_t other_errors = 0;        // failed calls with any other error
  uint32_t last_other_error = 0;
  std::array<uint64_t, win::RENAME_ATTEMPTS> retries_hist{};  // successful saves by retries needed
};

RenameCounts counts;
int32_t (*real_move)(const char16_t*, const char16_t*, uint32_t) = nullptr;

// The host replaces one file at a time on one thread, so a failure followed by another call is a
// retry of the same replacement unless the bound was reached or the error is not retried. Nothing
// that may set an error number runs between the failed call and the host's GetLastError.
int32_t counting_move(const char16_t* from, const char16_t* to, uint32_t flags) {
  win::WinApi& api = win::win_api();
  ++counts.calls;
  if (counts.streak == 0) api.QueryPerformanceCounter(&counts.first_attempt_at);
  int32_t moved = real_move(from, to, flags);
  if (moved) {
    int64_t now = 0;
    api.QueryPerformanceCounter(&now);
    counts.longest_replacement =
        std::max(counts.longest_replacement, now - counts.first_attempt_at);
    ++counts.saves;
    ++counts.retries_hist[counts.streak];
    if (counts.streak > counts.most_retries) counts.most_retries = counts.streak;
    counts.streak = 0;
    return moved;
  }
  uint32_t error = api.GetLastError();
  if (error == win::ERROR_ACCESS_DENIED_) {
    ++counts.denied;
  } else {
    ++counts.other_errors;
    counts.last_other_error = error;
  }
  ++counts.streak;
  if (error != win::ERROR_ACCESS_DENIED_ || counts.streak == win::RENAME_ATTEMPTS) {
    ++counts.given_up;
    counts.streak = 0;
  }
  return moved;
}

json::Value histogram() {
  json::Object out;
  for (size_t retries = 0; retries < counts.retries_hist.size(); ++retries) {
    if (counts.retries_hist[retries])
      out.emplace(std::to_string(retries), counts.retries_hist[retries]);
  }
  return out;
}

}  // namespace

int main() {
  win::WinApi& api = win::win_api();
  int64_t frequency = 1;
  api.QueryPerformanceFrequency(&frequency);
  real_move = api.MoveFileExW;
  api.MoveFileExW = counting_move;
  int status = host_main();

  std::string line;
  json::write_compact(
      json::Object{{"calls", counts.calls},
                   {"saves", counts.saves},
                   {"given_up", counts.given_up},
                   {"most_retries", uint64_t{counts.most_retries}},
                   {"longest_replacement_us",
                    static_cast<uint64_t>(counts.longest_replacement * 1000000 / frequency)},
                   {"denied", counts.denied},
                   {"other_errors", counts.other_errors},
                   {"last_other_error", uint64_t{counts.last_other_error}},
                   {"retries", histogram()}},
      line);
  line = "rename counts: " + line + "\n";
  StdSink err(win::STD_ERROR_HANDLE_);
  (void)write_all(err, line);
  return status;
}
