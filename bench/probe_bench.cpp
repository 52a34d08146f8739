// What one probe's ledger reading costs the status window: ledger.json of 5,000 jobs (the most the
// host keeps after start-up) read from disk, parsed into the status app's view and cut to the
// eight newest. The file is read from the real disk through the POSIX state folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bin/history.h"
#include "common/utf.h"
#include "ledger.h"
#include "posix_state_folder.h"

namespace pelvorn::status {
namespace {

constexpr uint64_t NOW = 1'765'800'000'000;

// The host's own text form of a full ledger: 36-byte intent ids, digests, half with job numbers.
std::string full_ledger_text(int count) {
  pelvorn::HostLedger l;
  l.updated_at_ms = NOW;
  for (int i = 0; i < count; ++i) {
    char id[48];
    std::snprintf(id, sizeof id, "%08x-4e1f-4c3a-9d2b-%012d", i * 2654435761u, i);
    pelvorn::JobRecord r;
    r.intent_id = id;
    r.payload_sha256 = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    r.state = i % 3 ? "SUBMITTED" : "FAILED";
    r.printer = "Zebra ZD421 \xE2\x80\x94 Shipping Desk";
    r.os_job_id = i % 2 ? std::to_string(i) : "";
    r.error_code = i % 3 ? "" : "PRINTER_UNAVAILABLE";
    r.error_message = i % 3 ? "" : "The printer is not available.";
    r.created_at_ms = NOW - 20'000'000 + i;
    r.updated_at_ms = NOW - (i * 7919u) % 1'000'000;
    l.jobs.emplace(r.intent_id, std::move(r));
  }
  return pelvorn::serialize_ledger(l);
}

void BM_ReadRecentJobs5000(benchmark::State& state) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("pelvorn-probe-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string text = full_ledger_text(5000);
  std::ofstream(dir / "ledger.json", std::ios::binary) << text;
  bench::PosixStateFolder files(false);
  std::u16string state_dir = to_wide_nul(dir.string());
  state_dir.pop_back();
  for (auto _ : state) {
    RecentJobs recent = read_recent_jobs(files, state_dir);
    if (recent.error || recent.jobs.size() != MAX_RECENT_JOBS) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(recent);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["file_bytes"] = static_cast<double>(text.size());
  fs::remove_all(dir);
}
BENCHMARK(BM_ReadRecentJobs5000)->Unit(benchmark::kMillisecond);

// The parse and the selection alone, from bytes in memory.
void BM_ParseAndSelect5000(benchmark::State& state) {
  const std::string text = full_ledger_text(5000);
  for (auto _ : state) {
    auto ledger = parse_host_ledger_view(text);
    if (!ledger.ok()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(newest_jobs(*ledger));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseAndSelect5000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelvorn::status

BENCHMARK_MAIN();
