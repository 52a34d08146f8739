// The print host unchanged, with its file replacements counted: MoveFileExW is wrapped, every
// call passed through, and after the host has ended one JSON line of counts goes to standard
// error. A failed activity-file write is silent in the host's answers; this shows it.
#include <array>
#include <cstdint>
#include <string>

#include "common/json_value.h"
#include "common/json_writer.h"
#include "framing.h"
#include "host.h"
#include "state_files.h"
#include "win32/win_api.h"

using namespace pelvorn;

namespace {

struct RenameCounts {
  uint64_t calls = 0;
  uint64_t saves = 0;      // replacements that succeeded
  uint64_t given_up = 0;   // replacements whose last attempt failed
  uint32_t streak = 0;     // failed attempts of the replacement under way
  uint32_t most_retries = 0;
  uint64_t denied = 0;        // failed calls with access denied
  uint64_t other_errors = 0;  // failed calls with any other error
  uint32_t last_other_error = 0;
  std::array<uint64_t, RENAME_ATTEMPTS> retries_hist{};  // successful saves by retries needed
};

RenameCounts counts;
int32_t (*real_move)(const char16_t*, const char16_t*, uint32_t) = nullptr;

// The host replaces one file at a time on one thread, so a failure followed by another call is a
// retry of the same replacement unless the bound was reached or the error is not retried. Only
// arithmetic happens between the call and the host's GetLastError, so its error number stays.
int32_t counting_move(const char16_t* from, const char16_t* to, uint32_t flags) {
  ++counts.calls;
  int32_t moved = real_move(from, to, flags);
  if (moved) {
    ++counts.saves;
    ++counts.retries_hist[counts.streak];
    if (counts.streak > counts.most_retries) counts.most_retries = counts.streak;
    counts.streak = 0;
    return moved;
  }
  uint32_t error = win::win_api().GetLastError();
  if (error == win::ERROR_ACCESS_DENIED_) {
    ++counts.denied;
  } else {
    ++counts.other_errors;
    counts.last_other_error = error;
  }
  ++counts.streak;
  if (error != win::ERROR_ACCESS_DENIED_ || counts.streak == RENAME_ATTEMPTS) {
    ++counts.given_up;
    counts.streak = 0;
  }
  return moved;
}

json::Value histogram() {
  json::Object out;
  for (size_t retries = 0; retries < counts.retries_hist.size(); ++retries) {
    if (counts.retries_hist[retries]) out.emplace(std::to_string(retries), counts.retries_hist[retries]);
  }
  return out;
}

}  // namespace

int main() {
  win::WinApi& api = win::win_api();
  real_move = api.MoveFileExW;
  api.MoveFileExW = counting_move;
  int status = host_main();

  std::string line;
  json::write_compact(json::Object{{"calls", counts.calls},
                                   {"saves", counts.saves},
                                   {"given_up", counts.given_up},
                                   {"most_retries", uint64_t{counts.most_retries}},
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
