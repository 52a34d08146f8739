// UTF-8 and UTF-16 conversions for the wide Windows calls.
#pragma once

#include <string>
#include <string_view>

namespace pelvorn {

// UTF-8 to UTF-16 with one terminating 0 unit (a U+0000 inside stays a 0 unit). Ill-formed
// input bytes become U+FFFD.
std::u16string to_wide_nul(std::string_view utf8);

// UTF-16 to UTF-8; every unpaired surrogate becomes U+FFFD.
std::string to_utf8(std::u16string_view utf16);

// True when the units hold no unpaired surrogate.
bool is_valid_utf16(std::u16string_view utf16);

// Decodes the scalar value at utf8[i] and advances i past it; an ill-formed sequence yields
// U+FFFD and consumes one byte.
char32_t next_scalar(std::string_view utf8, size_t& i);

// Appends the UTF-8 form of one scalar value.
void append_utf8(std::string& out, char32_t c);

}  // namespace pelvorn
