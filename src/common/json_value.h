// A parsed JSON value: objects are ordered maps by key bytes (a repeated key keeps its last
// value), numbers keep the form in which they were written.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "common/json_reader.h"

namespace pelvorn::json {

class Value;
using Array = std::vector<Value>;
using Object = std::map<std::string, Value>;  // std::string orders by unsigned bytes

class Value {
 public:
  Value() = default;  // null
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(Number n) : v_(n) {}
  Value(uint64_t u) : v_(Number{Number::Form::Unsigned, u, 0, static_cast<double>(u)}) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  const bool* as_bool() const { return std::get_if<bool>(&v_); }
  const Number* as_number() const { return std::get_if<Number>(&v_); }
  const std::string* as_string() const { return std::get_if<std::string>(&v_); }
  const Array* as_array() const { return std::get_if<Array>(&v_); }
  const Object* as_object() const { return std::get_if<Object>(&v_); }
  std::string* as_string() { return std::get_if<std::string>(&v_); }
  Array* as_array() { return std::get_if<Array>(&v_); }
  Object* as_object() { return std::get_if<Object>(&v_); }

 private:
  // Order matches Kind.
  std::variant<std::monostate, bool, Number, std::string, Array, Object> v_;
};

// Reads one whole value (every string checked), the reader standing before it.
ReadResult<Value> read_value(Reader& reader);

}  // namespace pelvorn::json
