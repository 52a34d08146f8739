// The ledger's costs inside one Windows process under Wine, at 5,000 and 7,000 records (of the
// 7,000, 1,000 are past retention and the cap removes 1,000 more): parse_host_ledger,
// tidy_ledger, serialize_ledger and save_ledger with the flush left out (FlushFileBuffers made a
// no-op in the Windows-call table; in the prefix's folder on ext4 and in one on a tmpfs), then
// the status app's read_recent_jobs of the 5,000-record ledger.json. Run by bench/wine_ledger.py;
// prints one JSON line per operation:
//
//   first_ms  the operation's first run in this process (a new host does each of them once);
//   fresh_ms  the median of REPS runs on new data, nothing freed between them, so that every
//             run's memory comes new from the system as in a new process;
//   warm_ms   the median of REPS runs each of which frees the previous result first, so that the
//             allocator hands back the same warm blocks (the native benchmarks' situation); null
//             where the product frees its own buffers inside the call.
//
//     win_ledger_ops.exe [REPS]
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bin/history.h"
#include "common/time_stamp.h"
#include "full_ledger.h"
#include "ledger_load.h"
#include "win32/win_api.h"
#include "win32/windows_state_folder.h"
#include "win_bench.h"

namespace pelvorn {
namespace {

using bench::Clock;
using bench::die;
using bench::ms_since;

void report(const char* op, int jobs, const std::vector<double>& fresh,
            const std::optional<std::vector<double>>& warm) {
  char warm_text[32] = "null";
  if (warm) std::snprintf(warm_text, sizeof warm_text, "%.3f", bench::median(*warm));
  std::printf(
      "{\"op\":\"%s\",\"jobs\":%d,\"first_ms\":%.3f,\"fresh_ms\":%.3f,\"warm_ms\":%s,"
      "\"runs_ms\":%s}\n",
      op, jobs, fresh.front(), bench::median(fresh), warm_text, bench::json_ms(fresh).c_str());
  std::fflush(stdout);
}

// Each timed call's result is kept (fresh) or dropped before the next call (warm).
template <class Make>
std::vector<double> time_runs(int reps, bool keep, Make make) {
  std::vector<double> ms;
  std::vector<decltype(make())> kept;
  kept.reserve(reps);
  for (int i = 0; i < reps; ++i) {
    const auto start = Clock::now();
    auto result = make();
    ms.push_back(ms_since(start));
    if (keep) kept.push_back(std::move(result));
  }
  return ms;
}

void ledger_ops(int jobs, int reps, StateFolder& files, const std::u16string& dir,
                const std::u16string& tmpfs_dir) {
  const uint64_t now = bench::LEDGER_NOW;
  // Above the cap, 1,000 records are past retention and the cap removes as many more.
  const int old = jobs > static_cast<int>(layout::LEDGER_MAX_JOBS) ? 1000 : 0;
  const HostLedger ledger = bench::full_ledger(jobs, old, now);
  const std::string text = serialize_ledger(ledger);

  auto parse = [&] {
    auto parsed = parse_host_ledger(text);
    if (!parsed) die("parse failed");
    return std::move(*parsed);
  };
  report("parse_host_ledger", jobs, time_runs(reps, true, parse), time_runs(reps, false, parse));

  // Every run tidies its own copy, made beforehand and not timed.
  auto tidy_runs = [&](bool keep) {
    std::vector<HostLedger> copies;
    if (keep) copies.assign(reps, ledger);
    std::vector<double> ms;
    for (int i = 0; i < reps; ++i) {
      std::optional<HostLedger> own;
      HostLedger& l = keep ? copies[i] : own.emplace(ledger);
      const auto start = Clock::now();
      tidy_ledger(l, now);
      ms.push_back(ms_since(start));
      if (l.jobs.size() > layout::LEDGER_MAX_JOBS) die("tidy left too many records");
    }
    return ms;
  };
  report("tidy_ledger", jobs, tidy_runs(true), tidy_runs(false));

  auto serialize = [&] { return serialize_ledger(ledger); };
  report("serialize_ledger", jobs, time_runs(reps, true, serialize),
         time_runs(reps, false, serialize));

  auto save_runs = [&](const std::u16string& folder) {
    std::vector<double> save_ms;
    for (int i = 0; i < reps; ++i) {
      const auto start = Clock::now();
      if (!save_ledger(files, folder, ledger)) die("save failed");
      save_ms.push_back(ms_since(start));
    }
    return save_ms;
  };
  report("save_ledger_without_flush", jobs, save_runs(dir), std::nullopt);
  report("save_ledger_without_flush_tmpfs", jobs, save_runs(tmpfs_dir), std::nullopt);
}

}  // namespace
}  // namespace pelvorn

int main(int argc, char** argv) {
  using namespace pelvorn;
  const int reps = argc > 1 ? std::atoi(argv[1]) : 7;
  if (reps < 1) die("bad count");
  // A folder of its own beside the host's: the host's state is not touched.
  const std::u16string dir = bench::local_folder(u"pelvorn-ledger-bench");
  win::ScopedWinApi guard;
  guard.api().FlushFileBuffers = [](win::Handle) -> int32_t { return 1; };
  win::WindowsStateFolder files;
  if (!files.create_dir_all(dir)) die("cannot create the folder");
  // The same saves on a tmpfs through Wine's Z: drive: on ext4 a rename over the old file starts
  // the write-back of the new one's data, which is the left-out flush's work.
  const std::u16string tmpfs_dir = u"Z:\\dev\\shm\\pelvorn-ledger-bench";
  if (!files.create_dir_all(tmpfs_dir)) die("cannot create the tmpfs folder");

  ledger_ops(5000, reps, files, dir, tmpfs_dir);
  ledger_ops(7000, reps, files, dir, tmpfs_dir);

  // The status app's reading of a full ledger, as the host leaves it on disk.
  if (!save_ledger(files, dir, bench::full_ledger(5000, 0, now_ms()))) die("save failed");
  std::vector<double> read_ms;
  std::vector<status::RecentJobs> kept;
  for (int i = 0; i < reps; ++i) {
    const auto start = bench::Clock::now();
    status::RecentJobs recent = status::read_recent_jobs(files, dir);
    read_ms.push_back(bench::ms_since(start));
    if (recent.error || recent.jobs.size() != status::MAX_RECENT_JOBS) die("read failed");
    kept.push_back(std::move(recent));
  }
  report("read_recent_jobs", 5000, read_ms, std::nullopt);
  return 0;
}
