/*
 * Builds a whole Value tree by recursion. peek() picks the kind; scalars are read by the matching
 * reader call, while arrays and objects call read_value once per element or member. The first
 * error at any depth returns through PELVORN_TRY unchanged.
 */
#include "common/json_value.h"

namespace pelvorn::json {

ReadResult<Value> read_value(Reader& reader) {
  ReadResult<Kind> kind = reader.peek();
  PELVORN_TRY(kind);
  switch (*kind) {
    // peek() has already chosen the kind, so each read below matches it, and its expected text
    // only names that kind.
    case Kind::Null: PELVORN_TRY(reader.read_null("unit")); return Value();
    case Kind::Bool: {
      ReadResult<bool> b = reader.read_bool("a boolean");
      PELVORN_TRY(b);
      return Value(*b);
    }
    case Kind::Number: {
      ReadResult<Number> n = reader.read_number("a number");
      PELVORN_TRY(n);
      return Value(*n);
    }
    case Kind::String: {
      ReadResult<std::string> s = reader.read_string("a string");
      PELVORN_TRY(s);
      return Value(std::move(*s));
    }
    case Kind::Array: {
      PELVORN_TRY(reader.begin_array("a sequence"));
      Array items;
      for (;;) {
        ReadResult<bool> more = reader.next_element();
        PELVORN_TRY(more);
        if (!*more) break;
        ReadResult<Value> item = read_value(reader);
        PELVORN_TRY(item);
        items.push_back(std::move(*item));
      }
      return Value(std::move(items));
    }
    case Kind::Object: {
      PELVORN_TRY(reader.begin_object("a map"));
      Object members;
      for (;;) {
        ReadResult<std::optional<std::string>> key = reader.next_key();
        PELVORN_TRY(key);
        if (!*key) break;
        // Every member value is read here, so next_key() never has one left over to skip.
        ReadResult<Value> member = read_value(reader);
        PELVORN_TRY(member);
        members.insert_or_assign(std::move(**key), std::move(*member));  // the last one wins
      }
      return Value(std::move(members));
    }
  }
  // Only reached if the switch misses a Kind; it gives every path a return.
  return Value();
}

}  // namespace pelvorn::json
