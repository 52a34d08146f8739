// Strict Base64 decoding of label rasters: the standard alphabet in its one canonical form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelvorn {

// Decodes standard Base64 (RFC 4648 section 4) only in its canonical form: a length that is a
// multiple of 4, "=" padding exactly where the data needs it and nowhere else, zero bits after the
// data in the last character, and no other byte at all (no white space or line breaks, no URL-safe
// letters). The empty text decodes to no bytes; any other deviation gives nullopt.
std::optional<std::string> decode_base64(std::string_view text);

// The same decoding written over the text itself, which then holds the decoded bytes: no second
// buffer of megabytes. On false the text holds no meaningful content.
bool decode_base64_in_place(std::string& text);

}  // namespace pelvorn
