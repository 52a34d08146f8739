// The host's own cost of a typical submit (an 812 x 1,218 label at 203 dpi, about 100 KB of PNG):
// checks, identity, both decodes, the pixel buffer and the two durable ledger saves, with GDI
// answering at once. Compared with its floor: two durable saves and one decode of the same label.
// The saves go to a real disk here (POSIX files, fsync), so they are durable.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <random>
#include <string>

#include "common/png.h"
#include "common/utf.h"
#include "ledger.h"
#include "submit.h"
#include "win32/win_api.h"
#include "win32/windows_spooler.h"
#include "posix_state_folder.h"
#include "../tests/native/label_png.h"
#include "../tests/native/raster_fixtures.h"

namespace pelvorn {
namespace {

// The table calls a submit makes: a clock, and a device that accepts everything.
void install_table() {
  win::WinApi& t = win::win_api();
  t.GetSystemTimePreciseAsFileTime = [](uint64_t* ft) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    *ft =
        uint64_t(ts.tv_sec) * 10'000'000 + uint64_t(ts.tv_nsec) / 100 + 116'444'736'000'000'000ull;
  };
  t.CreateDCW = [](const char16_t*) -> win::Handle { return reinterpret_cast<win::Handle>(1); };
  t.GetDeviceCaps = [](win::Handle, int index) -> int {
    return index == win::HORZRES_ ? 2479 : index == win::VERTRES_ ? 3508 : 300;
  };
  t.StartDocW = [](win::Handle, const char16_t*) -> int { return 1; };
  t.StartPage = [](win::Handle) -> int { return 1; };
  t.StretchDIBits = [](win::Handle, int, int, int, int, int, int sh, const void* bits) -> int {
    benchmark::DoNotOptimize(bits);
    return sh;
  };
  t.EndPage = [](win::Handle) -> int { return 1; };
  t.EndDoc = [](win::Handle) -> int { return 1; };
  t.AbortDoc = [](win::Handle) -> int { return 1; };
  t.DeleteDC = [](win::Handle) -> int32_t { return 1; };
}

// A shipping label: white with black bars and lines of speckled "text", about 100 KB as PNG.
std::string label_png() {
  std::mt19937 rng(7);
  return testing::make_png(812, 1218, [&rng](uint32_t x, uint32_t y) -> uint32_t {
    bool black = false;
    if (y >= 60 && y < 360) black = ((x * 2654435761u) >> 29) & 1;  // barcode bars
    if (y >= 420 && y < 1150 && x >= 40 && x < 772 && (y / 24) % 2 == 0)
      black = rng() % 3 == 0;  // text lines
    return black ? 0x000000FFu : 0xFFFFFFFFu;
  });
}

struct Fixture {
  Fixture() {
    install_table();
    char tmpl[] = "/tmp/pelvorn-submit-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    state.state_dir = to_wide_nul(dir);
    state.state_dir.pop_back();
    png = label_png();
    request.printer = "Zebra ZD421";
    request.title = "Shipping label";
    request.copies = 1;
    request.dpi = 203;
    request.payload = {"png", testing::encode_base64(png), 812, 1218};
    state.ledger.updated_at_ms = 1;
  }
  std::string dir;
  std::string png;
  bench::PosixStateFolder folder{true};
  win::WindowsSpooler spooler;  // a submit never asks it
  HostState state{folder, spooler, {}, {}, {}};
  SubmitRequest request;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_SubmitHostSide(benchmark::State& st) {
  Fixture& f = fixture();
  uint64_t n = 0;
  for (auto _ : st) {
    st.PauseTiming();
    f.state.ledger.jobs.clear();
    f.request.intent_id = "bench-" + std::to_string(n++);
    st.ResumeTiming();
    auto r = submit_label(f.state, f.request);
    if (!r.ok()) st.SkipWithError(r.error().message.c_str());
    benchmark::DoNotOptimize(r);
  }
  st.counters["png_bytes"] = static_cast<double>(f.png.size());
}
BENCHMARK(BM_SubmitHostSide)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor a submit cannot go below: its two durable saves and one decode of the label.
void BM_TwoSavesAndOneDecode(benchmark::State& st) {
  Fixture& f = fixture();
  HostLedger ledger;
  JobRecord r;
  r.intent_id = "bench-0";
  r.payload_sha256 = std::string(64, 'a');
  r.state = "DISPATCHING";
  r.printer = f.request.printer;
  ledger.jobs[r.intent_id] = r;
  for (auto _ : st) {
    if (!save_ledger(f.state.folder, f.state.state_dir, ledger).ok())
      st.SkipWithError("save failed");
    auto image = png::decode_png_rgba(f.png, MAX_DECODED_IMAGE_BYTES);
    if (!image.ok()) st.SkipWithError("decode failed");
    benchmark::DoNotOptimize(image);
    ledger.jobs["bench-0"].state = "SUBMITTED";
    if (!save_ledger(f.state.folder, f.state.state_dir, ledger).ok())
      st.SkipWithError("save failed");
  }
}
BENCHMARK(BM_TwoSavesAndOneDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace pelvorn

BENCHMARK_MAIN();
