// Small helpers shared by the fuzz targets: a broken promise aborts, JSON documents are read
// whole, and fuzz bytes can be taken apart into choices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/json_reader.h"
#include "common/json_value.h"
#include "common/utf.h"

namespace pelvorn::fuzzing {

// An abort is what libFuzzer and the replay test report as a failure.
inline void check(bool condition) {
  if (!condition) std::abort();
}

// Exactly one JSON value and nothing but white space after it.
inline bool read_document(std::string_view text, json::Value& out) {
  json::Reader reader(text);
  json::ReadResult<json::Value> value = read_value(reader);
  if (!value || !reader.end_document()) return false;
  out = std::move(*value);
  return true;
}

// The syntax messages of the JSON reader, and the beginnings of its record messages.
constexpr std::string_view SYNTAX_MESSAGES[] = {
    "EOF while parsing a list",
    "EOF while parsing an object",
    "EOF while parsing a string",
    "EOF while parsing a value",
    "expected ident",
    "expected value",
    "invalid escape",
    "invalid number",
    "number out of range",
    "invalid unicode code point",
    "control character (\\u0000-\\u001F) found while parsing a string",
    "key must be a string",
    "lone leading surrogate in hex escape",
    "trailing comma",
    "trailing characters",
    "unexpected end of hex escape",
    "recursion limit exceeded",
    "expected `:`",
    "expected `,` or `]`",
    "expected `,` or `}`"};
constexpr std::string_view RECORD_PREFIXES[] = {
    "missing field `", "duplicate field `", "invalid type: ", "invalid value: ", "invalid length "};

inline bool known_message(const std::string& m) {
  for (std::string_view s : SYNTAX_MESSAGES)
    if (m == s) return true;
  for (std::string_view p : RECORD_PREFIXES)
    if (m.starts_with(p) && m.size() > p.size()) return true;
  return false;
}

// The line and column name a place inside the text: the line exists, and the column does not
// run past its end.
inline void check_position(const json::ReadError& e, std::string_view text) {
  check(known_message(e.message));
  check(e.line >= 1);
  size_t start = 0;
  for (size_t line = 1; line < e.line; ++line) {
    const size_t lf = text.find('\n', start);
    check(lf != std::string_view::npos);
    start = lf + 1;
  }
  check(start + e.column <= text.size());
  check(text.substr(start, e.column).find('\n') == std::string_view::npos);
  check(e.describe() ==
        e.message + " at line " + std::to_string(e.line) + " column " + std::to_string(e.column));
}

// Hands out the fuzz bytes as small decisions; past the end every answer is 0 or empty, so any
// input gives a complete, deterministic run.
class ByteChoices {
 public:
  ByteChoices(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return pos_ >= size_; }
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint64_t number(unsigned bytes) {
    uint64_t n = 0;
    for (unsigned i = 0; i < bytes; ++i) n = n << 8 | byte();
    return n;
  }
  // Up to `largest` raw bytes.
  std::string bytes(size_t largest) {
    size_t n = byte() % (largest + 1);
    if (n > size_ - std::min(pos_, size_)) n = size_ - std::min(pos_, size_);
    std::string out(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return out;
  }
  // A valid UTF-8 text of up to `largest` characters, control characters and quotes included.
  std::string utf8(size_t largest) {
    std::string out;
    const size_t n = byte() % (largest + 1);
    for (size_t i = 0; i < n && !empty(); ++i) append_utf8(out, code_point());
    return out;
  }

 private:
  // Mostly ASCII, with every length of UTF-8 sequence reachable; never a surrogate.
  uint32_t code_point() {
    switch (byte() % 8) {
      case 0: return byte() % 0x20;          // controls
      case 1: return 0x80 + byte() % 0x780;  // two bytes, C1 controls included
      case 2: {
        uint32_t c = 0x800 + static_cast<uint32_t>(number(2) % 0xF800);
        return c >= 0xD800 && c <= 0xDFFF ? c + 0x800 : c;  // three bytes
      }
      case 3: return 0x10000 + static_cast<uint32_t>(number(3) % 0x100000);  // four bytes
      default: return 0x20 + byte() % 0x60;  // printable ASCII, '"' and '\' too
    }
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace pelvorn::fuzzing
