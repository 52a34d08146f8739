// The spooler's, GDI's and BCrypt's functions are found in their DLL on first use: a DLL or a
// function that cannot be had fails the call with its Windows error, which reaches the answer as
// any other Windows failure would; afterwards the real function is found again.
#include <gtest/gtest.h>

#include <string>

#include "../native/raster_fixtures.h"
#include "label_printing.h"
#include "sha256.h"
#include "win32/lazy_binding.h"
#include "win32/win_api.h"
#include "win32/windows_spooler.h"

namespace pelvorn {
namespace {

constexpr uint32_t ERROR_MOD_NOT_FOUND = 126;
constexpr uint32_t ERROR_PROC_NOT_FOUND = 127;

TEST(LazyBinding, AMissingDllFailsTheCallWithItsError) {
  win::WindowsSpooler spooler;
  {
    win::ScopedBinding missing("EnumPrintersW", u"pelvorn-no-such-spooler.drv", "EnumPrintersW");
    ASSERT_TRUE(missing.bound());
    auto records = spooler.queue_records();
    ASSERT_FALSE(records);
    EXPECT_EQ(records.error(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(win::win_api().GetLastError(), ERROR_MOD_NOT_FOUND);
  }
  // The real spooler again: whatever it lists, the DLL is there.
  auto records = spooler.queue_records();
  if (!records) {
    EXPECT_NE(records.error(), ERROR_MOD_NOT_FOUND);
  }
}

TEST(LazyBinding, AMissingFunctionFailsThePrintWithItsError) {
  win::ScopedBinding missing("CreateDCW", u"gdi32.dll", "PelvornNoSuchExport");
  ASSERT_TRUE(missing.bound());
  SubmitRequest request;
  request.printer = "Label";
  request.title = "Label";
  request.dpi = 203;
  auto printed = print_label(request, testing::make_png(16, 16));
  ASSERT_FALSE(printed);
  EXPECT_STREQ(printed.error().code, code::PRINTER_UNAVAILABLE);
  const std::string& message = printed.error().message;
  EXPECT_EQ(message.rfind("Windows could not open the selected print queue: ", 0), 0u) << message;
  EXPECT_NE(message.find("(os error 127)"), std::string::npos) << message;
  EXPECT_EQ(win::win_api().GetLastError(), ERROR_PROC_NOT_FOUND);
}

TEST(LazyBinding, AMissingDigestProviderGivesNoDigest) {
  {
    win::ScopedBinding missing("BCryptOpenAlgorithmProvider", u"pelvorn-no-such-bcrypt.dll",
                               "BCryptOpenAlgorithmProvider");
    ASSERT_TRUE(missing.bound());
    void* algorithm = reinterpret_cast<void*>(1);
    // NTSTATUS_FROM_WIN32(ERROR_MOD_NOT_FOUND)
    EXPECT_EQ(static_cast<uint32_t>(win::win_api().BCryptOpenSha256(&algorithm)), 0xC007007Eu);
    EXPECT_EQ(algorithm, nullptr);
    Sha256 sha;
    sha.update("abc");
    EXPECT_FALSE(sha.finish());
  }
  Sha256 sha;
  sha.update("abc");
  EXPECT_TRUE(sha.finish());
}

TEST(LazyBinding, AnUnknownNameChangesNothing) {
  win::ScopedBinding unknown("NoSuchWindowsFunction", u"gdi32.dll", "CreateDCW");
  EXPECT_FALSE(unknown.bound());
}

}  // namespace
}  // namespace pelvorn
