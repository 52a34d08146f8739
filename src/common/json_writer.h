// JSON output: the one string escaping of everything the host writes, compact values for
// responses and the two-space pretty form of the state files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/json_value.h"

namespace pelvorn::json {

// Appends the text as a JSON string: quote and backslash escaped, 0x08 0x09 0x0A 0x0C 0x0D as
// \b \t \n \f \r, other bytes below 0x20 as \u00xx (lower-case hex), every other byte unchanged.
void json_escape(std::string_view text, std::string& out);

// Compact form: no white space; object members in key order.
void write_compact(const Value& value, std::string& out);

// The pretty form of the state files: two-space indent, "key": value, a comma at the end of each
// member line but the last, an empty object as {}, no line break after the final brace.
class PrettyWriter {
 public:
  explicit PrettyWriter(std::string& out) : out_(out) {}
  void begin_object();           // as a value (top level, or after key())
  void key(std::string_view k);  // starts a member of the open object
  void end_object();
  void value(uint64_t n);
  void value(std::string_view s);

 private:
  std::string& out_;
  int depth_ = 0;
  bool first_in_object_ = true;
};

}  // namespace pelvorn::json
