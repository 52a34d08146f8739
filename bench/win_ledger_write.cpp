// The bare cost of a submit's two whole-ledger saves: ledger.json of JOBS records (the host's own
// text, every record current) written in the host's state folder with the host's own atomic
// replacement, flush included, then PAIRS times replaced twice in a row. A Windows program, run
// under Wine by bench/wine_submit.py; prints one JSON line with the file's size and each pair's
// wall time. With PAIRS 0 it only leaves the full ledger in the state folder.
//
//     win_ledger_write.exe JOBS PAIRS
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "full_ledger.h"
#include "state_files.h"
#include "win32/windows_state_folder.h"
#include "win_bench.h"

int main(int argc, char** argv) {
  using namespace pelvorn;
  const long jobs = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 5000;
  const long pairs = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 5;
  if (jobs < 0 || pairs < 0) {
    std::fprintf(stderr, "usage: win_ledger_write JOBS PAIRS\n");
    return 2;
  }
  const std::u16string path = join_path(bench::local_folder(), layout::LEDGER_FILE);
  const std::string text =
      serialize_ledger(bench::full_ledger(static_cast<int>(jobs), 0, now_ms()));
  win::WindowsStateFolder files;
  // The first write makes the folder and the file, so that every timed write replaces it as the
  // host's saves do.
  if (!files.write_file_atomically(path, text))
    bench::die("win_ledger_write: cannot write the ledger");
  std::vector<double> pair_ms;
  for (long i = 0; i < pairs; ++i) {
    const auto start = bench::Clock::now();
    bool ok = files.write_file_atomically(path, text).ok();
    ok = files.write_file_atomically(path, text).ok() && ok;
    pair_ms.push_back(bench::ms_since(start));
    if (!ok) bench::die("win_ledger_write: a write failed");
  }
  std::printf("{\"jobs\":%ld,\"file_bytes\":%zu,\"pair_ms\":%s}\n", jobs, text.size(),
              bench::json_ms(pair_ms).c_str());
  return 0;
}
