// A print identity that the platform's digest provider cannot compute ends the host with its one
// fatal line, before anything is written down or printed (under Wine, one BCrypt call made to
// fail through the Windows-call table).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../native/fake_spooler.h"
#include "../native/fake_state_folder.h"
#include "../native/raster_fixtures.h"
#include "dispatch.h"
#include "host.h"
#include "sha256.h"
#include "win32/win_api.h"

namespace pelvorn {
namespace {

// An NTSTATUS failure value returned by the stubbed BCrypt entries.
constexpr int32_t STATUS_NO_MEMORY = static_cast<int32_t>(0xC0000017u);

// A submit request whose label is a 16 by 16 PNG, carried as base64.
std::string submit_body() {
  const std::string png = testing::make_png(16, 16);
  return R"({"protocol":1,"request_id":"r-1","type":"submit","payload":{"intent_id":"i-1",)"
         R"("printer":"Label","title":"Label","copies":1,"dpi":203,"payload":{"format":"png",)"
         R"("base64":")" +
         testing::encode_base64(png) + R"(","width_px":16,"height_px":16}}})";
}

// Making any one of opening the provider, hashing or finishing fail leaves finish() without a
// digest.
TEST(DigestFailure, AnyFailingStepGivesNoDigest) {
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    win::ScopedWinApi scope;
    win::WinApi& t = scope.api();
    if (step == 0)
      t.BCryptOpenSha256 = [](void** a) -> int32_t {
        *a = nullptr;
        return STATUS_NO_MEMORY;
      };
    if (step == 1)
      t.BCryptHashData = [](void*, const uint8_t*, uint32_t) { return STATUS_NO_MEMORY; };
    if (step == 2) t.BCryptFinishHash = [](void*, uint8_t*, uint32_t) { return STATUS_NO_MEMORY; };
    Sha256 sha;
    sha.update("abc");
    EXPECT_FALSE(sha.finish());
  }
}

// With hashing broken the submit gives a fatal IO_ERROR and records no job, and the status file is
// the only thing written.
TEST(DigestFailure, SubmitIsFatalAndWritesNothingDown) {
  win::ScopedWinApi scope;
  scope.api().BCryptHashData = [](void*, const uint8_t*, uint32_t) { return STATUS_NO_MEMORY; };
  testing::FakeStateFolder folder;
  testing::FakeSpooler spooler;
  HostState state{folder, spooler, u"C:\\state", {}, {}};
  HostResult<std::string> response = handle_message(submit_body(), state);
  ASSERT_FALSE(response.ok());
  EXPECT_TRUE(response.error().fatal);
  EXPECT_STREQ(response.error().code, code::IO_ERROR);
  EXPECT_TRUE(state.ledger.jobs.empty());
  EXPECT_EQ(folder.written, (std::vector<std::u16string>{u"C:\\state\\tarnlink-status.json"}));
}

// The whole process: one submit frame on standard input, the fatal line on standard error,
// nothing on standard output, exit status 1.
struct Streams {
  // Static so that the capture-free replacement lambdas below can reach the streams.
  static inline std::string input, output, error;
  static inline size_t read_at = 0;
};
win::Handle const STDIN = reinterpret_cast<win::Handle>(0x51),
                  STDOUT = reinterpret_cast<win::Handle>(0x52),
                  STDERR = reinterpret_cast<win::Handle>(0x53);

TEST(DigestFailure, TheHostEndsWithItsFatalLine) {
  const std::string body = submit_body();
  const uint32_t n = static_cast<uint32_t>(body.size());
  // A 4-byte little-endian length precedes the body; a 300-byte body is prefixed 0x2C, 0x01, 0, 0.
  Streams::input =
      std::string{char(n & 0xFF), char(n >> 8 & 0xFF), char(n >> 16 & 0xFF), char(n >> 24)} + body;
  Streams::output.clear();
  Streams::error.clear();
  Streams::read_at = 0;
  win::ScopedWinApi scope;
  win::WinApi& t = scope.api();
  // A static copy of the table before the replacements, refreshed on each run, lets the
  // replacements forward calls on other handles to the previous entries.
  static win::WinApi real = t;
  real = t;
  t.BCryptHashData = [](void*, const uint8_t*, uint32_t) { return STATUS_NO_MEMORY; };
  t.GetStdHandle = [](uint32_t which) {
    return which == win::STD_INPUT_HANDLE_    ? STDIN
           : which == win::STD_OUTPUT_HANDLE_ ? STDOUT
                                              : STDERR;
  };
  // Serves standard input from Streams::input and returns 0 bytes once it is used up.
  t.ReadFile = [](win::Handle h, void* buffer, uint32_t size, uint32_t* got) -> int32_t {
    if (h != STDIN) return real.ReadFile(h, buffer, size, got);
    const size_t k = std::min<size_t>(size, Streams::input.size() - Streams::read_at);
    std::memcpy(buffer, Streams::input.data() + Streams::read_at, k);
    Streams::read_at += k;
    *got = static_cast<uint32_t>(k);
    return 1;
  };
  // Standard output and error are collected whole; other handles go to the saved entries.
  t.WriteFile = [](win::Handle h, const void* data, uint32_t size, uint32_t* put) -> int32_t {
    if (h != STDOUT && h != STDERR) return real.WriteFile(h, data, size, put);
    (h == STDOUT ? Streams::output : Streams::error).append(static_cast<const char*>(data), size);
    *put = size;
    return 1;
  };
  // Exit status 1, with the program name and error code as the one line on standard error.
  EXPECT_EQ(host_main(), 1);
  EXPECT_EQ(Streams::error, "pelvorn-print-host: IO_ERROR\n");
  EXPECT_EQ(Streams::output, "");
}

}  // namespace
}  // namespace pelvorn
