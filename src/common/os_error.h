// The text form of a Windows error number, shared by both programs.
#pragma once

#include <cstdint>
#include <string>

namespace pelvorn {

// "{system message} (os error {N})": the message from FormatMessageW (NTDLL's message table for
// numbers with bit 0x10000000), trailing white space removed, N in signed decimal.
std::string os_error_text(uint32_t os_code);

}  // namespace pelvorn
