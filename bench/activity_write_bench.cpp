// The bare cost of the write that every accepted message makes: tarnlink-status.json replaced
// atomically in the state folder, N times in a row (N from the command line, 1,000 if not given).
// A Windows program, run under Wine next to the host by bench/hello_cost.py; prints one JSON line
// with the count and the total and per-write wall time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "state_files.h"
#include "win32/windows_state_folder.h"
#include "win_bench.h"

int main(int argc, char** argv) {
  using namespace pelvorn;
  const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000;
  if (count < 1) bench::die("activity_write_bench: bad count");
  const std::u16string state_dir = bench::local_folder();
  win::WindowsStateFolder files;
  // The same call the host makes per message, failures dropped as there; one write first so
  // that the folder exists and the file is replaced every time after, as in a running host.
  write_activity_file(files, state_dir, now_ms());
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < count; ++i) write_activity_file(files, state_dir, now_ms());
  const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
  std::printf("{\"writes\":%ld,\"total_ms\":%.3f,\"per_write_us\":%.1f}\n", count,
              took.count() / 1000.0, took.count() / static_cast<double>(count));
  return 0;
}
