/*
 * Turns values into JSON text by appending to a caller's string. json_escape writes every string
 * and key, and write_compact recurses through arrays and objects with no white space. PrettyWriter
 * emits the indented form one call at a time and keeps only a depth and a first-member flag, so
 * calls must nest as begin_object, then key and a value for each member, then end_object.
 */
#include "common/json_writer.h"

#include <charconv>

namespace pelvorn::json {

namespace {

// Numbers go through std::to_chars into a stack buffer; 32 bytes hold any 64-bit integer and the
// shortest round-trip form of a double.
void write_number(const Number& n, std::string& out) {
  char buf[32];
  char* end = buf;
  switch (n.form) {
    case Number::Form::Unsigned: end = std::to_chars(buf, buf + sizeof buf, n.u).ptr; break;
    case Number::Form::Negative: end = std::to_chars(buf, buf + sizeof buf, n.i).ptr; break;
    case Number::Form::Float: {
      // A NaN is the only value unequal to itself, and an infinity minus itself is NaN, so these
      // two tests catch both cases.
      if (n.d != n.d || n.d - n.d != 0) {  // NaN or infinity: JSON has no word for them
        out += "null";
        return;
      }
      end = std::to_chars(buf, buf + sizeof buf, n.d).ptr;
      out.append(buf, end);
      // Keeps the number a float when read back: 1000.0, not 1000.
      if (std::string_view(buf, static_cast<size_t>(end - buf)).find_first_of(".e") ==
          std::string_view::npos) {
        out += ".0";
      }
      return;
    }
  }
  out.append(buf, end);
}

}  // namespace

void json_escape(std::string_view text, std::string& out) {
  static constexpr char hex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  for (;;) {
    // The span before the next byte that needs escaping is copied whole; a span as long as the
    // rest of the text means nothing is left to escape.
    const size_t run = find_string_special(text);
    out.append(text.data(), run);
    if (run == text.size()) break;
    const unsigned char c = static_cast<unsigned char>(text[run]);
    text.remove_prefix(run + 1);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0xF]);
    }
  }
  out.push_back('"');
}

void write_compact(const Value& value, std::string& out) {
  switch (value.kind()) {
    case Kind::Null: out += "null"; return;
    case Kind::Bool: out += *value.as_bool() ? "true" : "false"; return;
    case Kind::Number: write_number(*value.as_number(), out); return;
    case Kind::String: json_escape(*value.as_string(), out); return;
    case Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const Value& item : *value.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        write_compact(item, out);
      }
      out.push_back(']');
      return;
    }
    case Kind::Object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : *value.as_object()) {
        if (!first) out.push_back(',');
        first = false;
        json_escape(key, out);
        out.push_back(':');
        write_compact(member, out);
      }
      out.push_back('}');
      return;
    }
  }
}

void PrettyWriter::begin_object() {
  out_.push_back('{');
  ++depth_;
  first_in_object_ = true;
}

void PrettyWriter::key(std::string_view k) {
  if (!first_in_object_) out_.push_back(',');
  first_in_object_ = false;
  out_.push_back('\n');
  // Two spaces for each open object, so a key inside one nested object sits four spaces in.
  out_.append(static_cast<size_t>(depth_) * 2, ' ');
  json_escape(k, out_);
  out_ += ": ";
}

void PrettyWriter::end_object() {
  // Depth drops before the brace so that it lines up with the key that opened the object; with no
  // member written, the output is {}.
  --depth_;
  if (!first_in_object_) {
    out_.push_back('\n');
    out_.append(static_cast<size_t>(depth_) * 2, ' ');
  }
  out_.push_back('}');
  first_in_object_ = false;  // the enclosing object has at least this member
}

void PrettyWriter::value(uint64_t n) {
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
}

void PrettyWriter::value(std::string_view s) { json_escape(s, out_); }

}  // namespace pelvorn::json
