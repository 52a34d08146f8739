// The ledger's start-up costs at its sizes: a full ledger of 5,000 jobs read, serialised and saved
// (the whole atomic replacement on a real disk), and the housekeeping of 7,000 jobs down to
// 5,000. The disk flush is not part of these figures.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstdio>
#include <string>

#include "ledger.h"
#include "ledger_load.h"
#include "full_ledger.h"
#include "posix_state_folder.h"

namespace pelvorn {
namespace {

using bench::LEDGER_NOW;

void BM_ParseLedger5000(benchmark::State& state) {
  const std::string text = serialize_ledger(bench::full_ledger(5000));
  for (auto _ : state) {
    auto parsed = parse_host_ledger(text);
    if (!parsed.ok()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(parsed);
    // Start-up keeps the ledger: freeing it is not part of the parse.
    state.PauseTiming();
    { auto drop = std::move(parsed); }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["file_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseLedger5000)->Unit(benchmark::kMillisecond);

void BM_SerializeLedger5000(benchmark::State& state) {
  const HostLedger ledger = bench::full_ledger(5000);
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = serialize_ledger(ledger);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SerializeLedger5000)->Unit(benchmark::kMillisecond);

// serialize_ledger plus write_file_atomically, the flush left out, in a folder under `base`. On
// tmpfs (/dev/shm) no disk is involved at all; on ext4 (/tmp here) a rename over an existing
// file also starts the write-back of the new file's data (auto_da_alloc), which is disk work.
void BM_SaveLedger5000WithoutFlush(benchmark::State& state, const char* base) {
  bench::PosixStateFolder folder(false);
  std::string tmpl = std::string(base) + "/pelvorn-ledger-bench-XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string dir = tmpl;
  std::u16string state_dir = to_wide_nul(dir);
  state_dir.pop_back();
  const HostLedger ledger = bench::full_ledger(5000);
  for (auto _ : state) {
    if (!save_ledger(folder, state_dir, ledger).ok()) state.SkipWithError("save failed");
  }
  std::remove((dir + "/ledger.json").c_str());
  std::remove(dir.c_str());
}
BENCHMARK_CAPTURE(BM_SaveLedger5000WithoutFlush, tmpfs, "/dev/shm")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SaveLedger5000WithoutFlush, ext4, "/tmp")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_TidyLedger7000(benchmark::State& state) {
  // 1,000 jobs past retention, then the cap removes the 1,000 oldest of the rest.
  const HostLedger original = bench::full_ledger(7000, 1000);
  for (auto _ : state) {
    state.PauseTiming();
    HostLedger ledger = original;
    state.ResumeTiming();
    bool changed = tidy_ledger(ledger, LEDGER_NOW);
    if (!changed || ledger.jobs.size() != layout::LEDGER_MAX_JOBS)
      state.SkipWithError("wrong tidy");
    benchmark::DoNotOptimize(ledger);
    state.PauseTiming();
    { HostLedger drop = std::move(ledger); }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TidyLedger7000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelvorn

BENCHMARK_MAIN();
