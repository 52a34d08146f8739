#include "common/time_stamp.h"

#include "win32/win_api.h"

namespace pelvorn {
namespace {

constexpr int64_t FILETIME_AT_1970 = 116'444'736'000'000'000;

}  // namespace

uint64_t filetime_to_ms(uint64_t filetime) {
  // FILETIME is a signed count; anything before 1970 (negative counts included) is 0.
  int64_t f = static_cast<int64_t>(filetime);
  if (f < FILETIME_AT_1970) return 0;
  // Whole milliseconds only: a fraction of one never counts.
  return static_cast<uint64_t>(f - FILETIME_AT_1970) / 10'000;
}

uint64_t now_ms() {
  uint64_t filetime = 0;
  win::win_api().GetSystemTimePreciseAsFileTime(&filetime);
  return filetime_to_ms(filetime);
}

}  // namespace pelvorn
