// A strict pull reader for one JSON text (RFC 8259, UTF-8), shared by both programs.
//
// The caller walks the document value by value and decides what each value must be, so the same
// reader serves the host's exact request and ledger rules and the status app's narrower views.
// Its messages follow the wording of a common strict reader ("EOF while parsing a value",
// "expected `,` or `}`", "invalid type: null, expected a string", "missing field `schema`", ...)
// and every error carries the line and column where reading stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace pelvorn::json {

struct ReadError {
  std::string message;
  size_t line = 1;    // counted from 1
  size_t column = 0;  // bytes since the start of the line, up to where the reader stopped

  // message + " at line L column C"
  std::string describe() const;
};

template <class T>
using ReadResult = Result<T, ReadError>;
using ReadStatus = Status<ReadError>;

enum class Kind { Null, Bool, Number, String, Array, Object };

// A number as written. Unsigned: a non-negative integer that fits 64 bits; Negative: a negative
// integer that fits 64 bits; Float: anything with a fraction or exponent, an integer out of 64-bit
// range, and -0 (then `d` holds its nearest double). `d` is set for every form.
struct Number {
  enum class Form { Unsigned, Negative, Float };
  Form form = Form::Unsigned;
  uint64_t u = 0;
  int64_t i = 0;
  double d = 0;
};

// Describes a number for "invalid type: {}" / "invalid value: {}" messages: "integer `5`",
// "integer `-3`", "floating point `1.5`" (shortest digits that read back, in plain decimal with at
// least one fraction digit: 1e3 is "floating point `1000.0`"). The reader describes other found
// values as "null", "boolean `true`", "string \"x\"", "sequence" and "map".
std::string describe_number(const Number& n);

class Reader {
 public:
  static constexpr unsigned DEFAULT_MAX_DEPTH = 127;

  // max_depth counts arrays and objects, the outermost one being level 1.
  explicit Reader(std::string_view text, unsigned max_depth = DEFAULT_MAX_DEPTH);

  // Skips white space (space, tab, line feed, carriage return) and tells which kind of value comes
  // next without consuming it. Fails with "EOF while parsing a value" or "expected value".
  ReadResult<Kind> peek();

  // Each reads one value of its kind; a value of another kind fails with
  // "invalid type: {found}, expected {expected}". A found scalar is read first (so its own syntax
  // errors come first and the position is after it); a found array or object is not entered and
  // the position is before its bracket.
  ReadStatus read_null(std::string_view expected);
  ReadResult<bool> read_bool(std::string_view expected);
  ReadResult<Number> read_number(std::string_view expected);
  // Unescaped and checked: valid UTF-8, no unpaired surrogate escape.
  ReadResult<std::string> read_string(std::string_view expected);
  // The same into `out` (replacing what it held; after a failure its content is unspecified), so
  // a caller filling a record in place makes no temporary.
  ReadStatus read_string(std::string& out, std::string_view expected);
  // Integers in range of the named type ("u16", "u32", "u64"): a negative or too large integer is
  // "invalid value: integer `N`, expected u32", a fraction or exponent "invalid type".
  ReadResult<uint64_t> read_unsigned(uint64_t max, std::string_view expected);

  // Checks the next value's syntax and steps over it, nesting limit included. Strings inside
  // (keys too) are not checked for UTF-8 or unpaired surrogate escapes (only for escapes' form and
  // control characters), and numbers are not checked for range.
  ReadStatus skip_value();

  // Objects: begin_object() consumes "{" (or fails with "invalid type: ..., expected {expected}");
  // then next_key() returns each member's unescaped and checked key, or nullopt after consuming
  // "}". After a key the reader stands before the colon, so error() right then points at the key
  // (as "duplicate field" wants); the colon ("expected `:`") is checked when the value is read.
  // A value left unread is skipped by the next next_key(). Commas, "trailing comma", "key must be
  // a string" and "expected `,` or `}`" are handled here.
  ReadStatus begin_object(std::string_view expected);
  ReadResult<std::optional<std::string>> next_key();
  // The same with the key written into `key` (replacing what it held): true when a member
  // follows, false after "}". Reading many members into one buffer allocates nothing per key.
  ReadResult<bool> next_key(std::string& key);

  // Arrays: begin_array() consumes "["; next_element() returns true when another element follows
  // (the reader stands before it) or false after consuming "]" (the array is then closed: a
  // further call concerns the enclosing container).
  ReadStatus begin_array(std::string_view expected);
  ReadResult<bool> next_element();
  // For an array of fixed length once its last wanted element is read: consumes "]", or fails
  // with "trailing characters" at the first surplus element ("trailing comma" before "]").
  ReadStatus end_array();

  // Only white space may remain: otherwise "trailing characters".
  ReadStatus end_document();

  // An error at the current position, for the caller's own data errors ("missing field `x`").
  ReadError error(std::string message) const;

 private:
  std::string_view text_;
  size_t pos_ = 0;
  unsigned max_depth_;
  bool colon_pending_ = false;  // a key was read, its colon not yet
  // One flag per open container, innermost last (its size is the depth): nonzero until the
  // container's first element or member has been read.
  std::string first_;

  friend class ReaderAccess;
};

// Where the first quote, backslash or control byte (below 0x20) lies, or text.size(): the bytes
// that a JSON string cannot hold as they are. Fast on long plain runs.
size_t find_string_special(std::string_view text);

// Messages of the data errors, in the reader's wording.
std::string missing_field(std::string_view name);    // "missing field `name`"
std::string duplicate_field(std::string_view name);  // "duplicate field `name`"
// "invalid length N, expected {expected}" (expected: "struct JobRecord with 6 elements")
std::string invalid_length(size_t n, std::string_view expected);

}  // namespace pelvorn::json
