// Error values and the text form of Windows errors, with FormatMessageW faked.
#include "host_error.h"

#include <gtest/gtest.h>

#include <string>

#include "win32/win_api.h"

namespace pelvorn {
namespace {

// The state lives in static members because the table entries are captureless lambdas, and install
// resets it for each test.
struct FakeFormat {
  static inline std::u16string text;
  static inline uint32_t result_error = 0;  // nonzero: FormatMessageW fails with it
  static inline uint32_t flags = 0;
  static inline uint32_t id = 0;
  static inline void* module = nullptr;
  static inline std::u16string module_name;

  static void install(win::WinApi& api) {
    text.clear();
    result_error = 0;
    flags = id = 0;
    module = nullptr;
    module_name.clear();
    // GetLastError returns result_error, so a failed FormatMessageW is reported with that number.
    api.GetLastError = [] { return result_error; };
    api.GetModuleHandleW = [](const char16_t* name) -> void* {
      module_name = name;
      return reinterpret_cast<void*>(0x7000);
    };
    // Records its flags, module and number and requires language 0. It copies at most size units,
    // which is how a long message gets cut.
    api.FormatMessageW = [](uint32_t f, void* m, uint32_t i, uint32_t language, char16_t* buffer,
                            uint32_t size) -> uint32_t {
      flags = f;
      module = m;
      id = i;
      EXPECT_EQ(language, 0u);
      if (result_error) return 0;
      // As much of the message as the buffer holds.
      return static_cast<uint32_t>(text.copy(buffer, size));
    };
  }
};

// Trailing white space is trimmed, the UTF-16 becomes UTF-8, and " (os error N)" is appended. An
// ordinary number is looked up with no module.
TEST(OsErrorText, MessageWithoutTrailingWhiteSpaceThenNumber) {
  win::ScopedWinApi scope;
  FakeFormat::install(scope.api());
  FakeFormat::text = u"Access is denied.\r\n";
  EXPECT_EQ(io_error_text(IoError::os(5)), "Access is denied. (os error 5)");
  EXPECT_EQ(FakeFormat::flags,
            win::FORMAT_MESSAGE_FROM_SYSTEM_ | win::FORMAT_MESSAGE_IGNORE_INSERTS_);
  EXPECT_EQ(FakeFormat::id, 5u);
  EXPECT_EQ(FakeFormat::module, nullptr);

  // The no-break space, ideographic space and tab at the end are trimmed too, not only ASCII white
  // space.
  FakeFormat::text = u"Caf\u00e9 \u00a0\u3000\t";
  EXPECT_EQ(io_error_text(IoError::os(2)), "Caf\xC3\xA9 (os error 2)");
}

// 0xD0000010 is looked up in NTDLL.DLL with the 0x10000000 bit cleared, as 0xC0000010. It is
// printed as its signed 32-bit value, -805306352.
TEST(OsErrorText, NtStatusNumbersComeFromNtdll) {
  win::ScopedWinApi scope;
  FakeFormat::install(scope.api());
  FakeFormat::text = u"{Device Busy}\r\n";
  EXPECT_EQ(io_error_text(IoError::os(0xD0000010u)), "{Device Busy} (os error -805306352)");
  EXPECT_EQ(FakeFormat::module_name, u"NTDLL.DLL");
  EXPECT_EQ(FakeFormat::module, reinterpret_cast<void*>(0x7000));
  EXPECT_EQ(FakeFormat::id, 0xC0000010u);
  EXPECT_EQ(FakeFormat::flags, win::FORMAT_MESSAGE_FROM_SYSTEM_ |
                                   win::FORMAT_MESSAGE_IGNORE_INSERTS_ |
                                   win::FORMAT_MESSAGE_FROM_HMODULE_);
}

// When FormatMessageW fails or gives an unpaired low surrogate, a fallback naming the number and
// the reason is used, still followed by the number.
TEST(OsErrorText, FormatMessageFailures) {
  win::ScopedWinApi scope;
  FakeFormat::install(scope.api());
  FakeFormat::result_error = 317;
  EXPECT_EQ(io_error_text(IoError::os(33)),
            "OS Error 33 (FormatMessageW() returned error 317) (os error 33)");
  FakeFormat::result_error = 0;
  FakeFormat::text = std::u16string(u"bad ") + char16_t(0xDC00);
  EXPECT_EQ(io_error_text(IoError::os(33)),
            "OS Error 33 (FormatMessageW() returned invalid UTF-16) (os error 33)");
}

// A words error is its text alone, with no number. wrap_io_error puts the context and ": " in
// front and keeps the code.
TEST(HostError, WordsAndWrapping) {
  EXPECT_EQ(io_error_text(IoError::words(IoError::Kind::InvalidInput, "path has no parent")),
            "path has no parent");
  win::ScopedWinApi scope;
  FakeFormat::install(scope.api());
  FakeFormat::text = u"The process cannot access the file.\r\n";
  HostError e =
      wrap_io_error(code::STATE_UNAVAILABLE, "Cannot lock print-helper state", IoError::os(33));
  EXPECT_EQ(e.message,
            "Cannot lock print-helper state: The process cannot access the file. (os error 33)");
  EXPECT_STREQ(e.code, "STATE_UNAVAILABLE");
}

// The expectation implies a 2048-unit buffer: 2047 'a's and 'b' fit, while 'cd' and the line end
// are lost.
TEST(OsErrorText, MessageLongerThanTheBufferIsCutAfterItsFirst2048Units) {
  win::ScopedWinApi scope;
  FakeFormat::install(scope.api());
  FakeFormat::text = std::u16string(2047, u'a') + u"bcd\r\n";
  EXPECT_EQ(io_error_text(IoError::os(5)), std::string(2047, 'a') + "b (os error 5)");
}

}  // namespace
}  // namespace pelvorn
