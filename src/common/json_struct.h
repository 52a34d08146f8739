// Reading a record that may be given as a JSON object or as an array of its field values: how the
// state files and the request envelope are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/json_reader.h"

namespace pelvorn::json {

// One field: its key, whether an absent key (or a missing trailing array value) leaves the
// target's value as the default, and how its value is read into the target.
template <class T>
struct StructField {
  std::string_view name;
  bool has_default;
  ReadStatus (*read)(Reader&, T&);
};

// A record's fields and the texts that the reader's messages name.
template <class T>
struct StructForm {
  std::span<const StructField<T>> fields;
  std::string_view expected;     // "struct JobRecord": the value is neither an object nor an array
  std::string_view length_text;  // "struct JobRecord with 6 elements": an array too short
};

// Reads into `out`, which holds the defaults. An object: known keys once each ("duplicate field"),
// in any order, other keys skipped whatever their value, every field without a default present
// ("missing field"). An array: the values in field order, a missing trailing value taking its
// default ("invalid length N" names the first required position without one), a surplus value
// "trailing characters". `key` is scratch space for member names, so that many records read in a
// row allocate nothing per key.
template <class T>
ReadStatus read_struct(Reader& r, const StructForm<T>& form, T& out, std::string& key) {
  const size_t n = form.fields.size();
  ReadResult<Kind> kind = r.peek();
  PELVORN_TRY(kind);

  if (*kind == Kind::Array) {
    PELVORN_TRY(r.begin_array(form.expected));
    bool ended = false;
    for (size_t i = 0; i < n; ++i) {
      if (!ended) {
        ReadResult<bool> more = r.next_element();
        PELVORN_TRY(more);
        ended = !*more;
      }
      if (ended) {
        if (!form.fields[i].has_default) return fail(r.error(invalid_length(i, form.length_text)));
        continue;
      }
      PELVORN_TRY(form.fields[i].read(r, out));
    }
    if (!ended) PELVORN_TRY(r.end_array());
    return ok_unit;
  }

  PELVORN_TRY(r.begin_object(form.expected));
  // Bit i: field i was seen. Records of this project have far fewer than 64 fields.
  uint64_t seen = 0;
  // Written files list the members in field order: the one after the previous is tried first.
  size_t likely = 0;
  for (;;) {
    ReadResult<bool> more = r.next_key(key);
    PELVORN_TRY(more);
    if (!*more) break;
    size_t i = likely;
    if (i >= n || form.fields[i].name != key) {
      i = 0;
      while (i < n && form.fields[i].name != key) ++i;
    }
    if (i == n) {
      PELVORN_TRY(r.skip_value());
      continue;
    }
    if (seen >> i & 1) return fail(r.error(duplicate_field(form.fields[i].name)));
    seen |= uint64_t{1} << i;
    PELVORN_TRY(form.fields[i].read(r, out));
    likely = i + 1;
  }
  for (size_t i = 0; i < n; ++i) {
    if (!(seen >> i & 1) && !form.fields[i].has_default)
      return fail(r.error(missing_field(form.fields[i].name)));
  }
  return ok_unit;
}

template <class T>
ReadStatus read_struct(Reader& r, const StructForm<T>& form, T& out) {
  std::string key;
  return read_struct(r, form, out, key);
}

// A field's reader for a member that takes its value as it stands: a string, or an integer
// without sign, fraction or exponent up to the member's largest value (the reader takes "-0" for
// a float, so a minus sign is refused too).
template <auto Ptr, class T>
ReadStatus read_member(Reader& r, T& target) {
  auto& value = target.*Ptr;
  using V = std::remove_cvref_t<decltype(value)>;
  if constexpr (std::is_same_v<V, std::string>) {
    return r.read_string(value, "a string");
  } else {
    static_assert(std::is_same_v<V, uint64_t> || std::is_same_v<V, uint32_t>);
    ReadResult<uint64_t> v =
        r.read_unsigned(std::numeric_limits<V>::max(), std::is_same_v<V, uint64_t> ? "u64" : "u32");
    PELVORN_TRY(v);
    value = static_cast<V>(*v);
    return ok_unit;
  }
}

}  // namespace pelvorn::json
