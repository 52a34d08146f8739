// What the Windows benchmark programs share: the host's state folder of this Wine prefix, a
// clock, medians.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/known_folder.h"
#include "common/state_layout.h"
#include "common/win_path.h"

namespace pelvorn::bench {

// Ends a benchmark program that could not measure what it was asked to; its driver reports it.
[[noreturn]] inline void die(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::exit(1);
}

// LocalAppData joined with `name` (the host's state folder by default).
inline std::u16string local_folder(std::u16string_view name = layout::STATE_DIR_NAME) {
  std::optional<std::u16string> local = local_app_data_dir();
  if (!local) die("no local application-data folder");
  return join_path(*local, name);
}

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// "[1.234,5.678]": a JSON array of milliseconds.
inline std::string json_ms(const std::vector<double>& v) {
  std::string out = "[";
  char number[32];
  for (size_t i = 0; i < v.size(); ++i) {
    std::snprintf(number, sizeof number, "%s%.3f", i ? "," : "", v[i]);
    out += number;
  }
  return out + "]";
}

}  // namespace pelvorn::bench
