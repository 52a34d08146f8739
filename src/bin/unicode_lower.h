// The Unicode default full lower-case conversion (toLowercase without locale rules), from tables
// generated out of the Unicode Character Database at build time.
#pragma once

#include <string>
#include <string_view>

namespace pelvorn::status {

// Every character takes its full lower-case mapping (U+0130 becomes U+0069 U+0307) and U+03A3
// becomes U+03C2 under the Final_Sigma condition, U+03C3 otherwise. Ill-formed UTF-8 bytes become
// U+FFFD.
std::string unicode_to_lower(std::string_view utf8);

// The character properties behind Final_Sigma.
bool is_cased(char32_t c);
bool is_case_ignorable(char32_t c);

}  // namespace pelvorn::status
