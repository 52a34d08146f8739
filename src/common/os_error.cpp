#include "common/os_error.h"

#include <string_view>

#include "common/utf.h"
#include "win32/win_api.h"

namespace pelvorn {
namespace {

// The longest system message taken, in UTF-16 units; a longer one is cut there.
constexpr uint32_t MESSAGE_BUFFER_UNITS = 2048;

// Unicode White_Space.
bool is_white_space(char16_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string os_error_text(uint32_t os_code) {
  using namespace win;
  WinApi& api = win_api();
  char16_t buffer[MESSAGE_BUFFER_UNITS] = {};
  uint32_t flags = FORMAT_MESSAGE_FROM_SYSTEM_ | FORMAT_MESSAGE_IGNORE_INSERTS_;
  void* module = nullptr;
  uint32_t id = os_code;
  // NTSTATUS-style numbers live in NTDLL's message table.
  if (os_code & 0x10000000u) {
    id = os_code & ~0x10000000u;
    module = api.GetModuleHandleW(u"NTDLL.DLL");
    flags |= FORMAT_MESSAGE_FROM_HMODULE_;
  }
  uint32_t n = api.FormatMessageW(flags, module, id, 0, buffer, MESSAGE_BUFFER_UNITS);
  std::string number = std::to_string(static_cast<int32_t>(os_code));
  if (n == 0) {
    uint32_t why = api.GetLastError();
    return "OS Error " + number + " (FormatMessageW() returned error " +
           std::to_string(static_cast<int32_t>(why)) + ") (os error " + number + ")";
  }
  std::u16string_view text(buffer, n > MESSAGE_BUFFER_UNITS ? MESSAGE_BUFFER_UNITS : n);
  if (!is_valid_utf16(text)) {
    return "OS Error " + number + " (FormatMessageW() returned invalid UTF-16) (os error " +
           number + ")";
  }
  // FormatMessageW ends its text with a line break; any trailing white space goes.
  while (!text.empty() && is_white_space(text.back())) text.remove_suffix(1);
  std::string message = to_utf8(text);
  return message + " (os error " + number + ")";
}

}  // namespace pelvorn
