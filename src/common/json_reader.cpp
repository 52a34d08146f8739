#include "common/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/utf.h"

namespace pelvorn::json {

namespace {

constexpr std::string_view EOF_VALUE = "EOF while parsing a value";
constexpr std::string_view EOF_LIST = "EOF while parsing a list";
constexpr std::string_view EOF_OBJECT = "EOF while parsing an object";
constexpr std::string_view EOF_STRING = "EOF while parsing a string";
constexpr std::string_view EXPECTED_VALUE = "expected value";
constexpr std::string_view EXPECTED_IDENT = "expected ident";
constexpr std::string_view INVALID_NUMBER = "invalid number";
constexpr std::string_view INVALID_ESCAPE = "invalid escape";
constexpr std::string_view CONTROL_CHARACTER =
    "control character (\\u0000-\\u001F) found while parsing a string";

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the well-formed UTF-8 sequence starting at p (whose first byte is 0x80 or above), or 0.
size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
  const size_t avail = static_cast<size_t>(end - p);
  const unsigned char c = p[0];
  auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < avail && p[i] >= lo && p[i] <= hi;
  };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;  // no encoded surrogates
  if (c >= 0xE1 && c <= 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

// Finds the first quote, backslash or control byte from p on. Requests carry megabytes of Base64
// in one string, so plain bytes are scanned 16 at a time; with `validate`, non-ASCII sequences
// are checked on the way and a bad one only sets `bad_utf8` (the string's end decides the error).
const unsigned char* scan_plain(const unsigned char* p, const unsigned char* end, bool validate,
                                bool& bad_utf8) {
  for (;;) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i control_max = _mm_set1_epi8(0x1F);
    while (end - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i special =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                       _mm_cmpeq_epi8(_mm_max_epu8(v, control_max), control_max));
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
      if (validate) mask |= static_cast<unsigned>(_mm_movemask_epi8(v));  // high bit: non-ASCII
      if (mask == 0) {
        p += 16;
        continue;
      }
      p += __builtin_ctz(mask);
      break;
    }
#endif
    // One byte at a time: the tail, a non-ASCII sequence, or a build without SSE2.
    while (p < end) {
      const unsigned char c = *p;
      if (c == '"' || c == '\\' || c < 0x20) return p;
      if (c < 0x80 || !validate) {
        ++p;
        continue;
      }
      const size_t n = utf8_sequence_length(p, end);
      if (n == 0) {
        bad_utf8 = true;
        ++p;
      } else {
        p += n;
      }
#if defined(__SSE2__)
      if (end - p >= 16) break;  // back to the wide loop
#endif
    }
    if (p >= end) return end;
  }
}

// A string as the messages show it: quoted, with the escapes of a debug rendering.
std::string describe_string(std::string_view s) {
  std::string out = "string \"";
  const char* hex = "0123456789abcdef";
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{";
          if (c >= 0x10) out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
          out += "}";
        } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
          // C1 control characters
          const unsigned cp = static_cast<unsigned char>(s[i + 1]);
          out += "\\u{";
          out.push_back(hex[cp >> 4]);
          out.push_back(hex[cp & 0xF]);
          out += "}";
          ++i;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out += "\"";
  return out;
}

// The shortest digits that read back as d, written out in plain decimal (never with an
// exponent) and with ".0" when there is no fraction: 1e3 shows as 1000.0.
std::string describe_float(double d) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const size_t e = sci.find('e');
  if (e == std::string_view::npos) return out.append(sci);  // inf or nan: never read from text
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits.push_back(c);
  int exp = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exp);
  // The value is 0.digits * 10^(exp + 1).
  const long point = static_cast<long>(exp) + 1;
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<size_t>(point) - digits.size(), '0');
    out += ".0";
  } else {
    out.append(digits, 0, static_cast<size_t>(point));
    out += ".";
    out.append(digits, static_cast<size_t>(point));
  }
  return out;
}

}  // namespace

std::string ReadError::describe() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string describe_number(const Number& n) {
  switch (n.form) {
    case Number::Form::Unsigned: return "integer `" + std::to_string(n.u) + "`";
    case Number::Form::Negative: return "integer `" + std::to_string(n.i) + "`";
    case Number::Form::Float: return "floating point `" + describe_float(n.d) + "`";
  }
  return {};
}

size_t find_string_special(std::string_view text) {
  const auto* base = reinterpret_cast<const unsigned char*>(text.data());
  bool bad_utf8 = false;
  return static_cast<size_t>(scan_plain(base, base + text.size(), false, bad_utf8) - base);
}

std::string missing_field(std::string_view name) {
  return "missing field `" + std::string(name) + "`";
}

std::string duplicate_field(std::string_view name) {
  return "duplicate field `" + std::string(name) + "`";
}

std::string invalid_length(size_t n, std::string_view expected) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

// The reader's internals, kept out of the header.
class ReaderAccess {
 public:
  explicit ReaderAccess(Reader& r) : r_(r) {}

  size_t size() const { return r_.text_.size(); }
  bool at_end() const { return r_.pos_ >= r_.text_.size(); }
  unsigned char byte() const { return static_cast<unsigned char>(r_.text_[r_.pos_]); }
  const unsigned char* data() const {
    return reinterpret_cast<const unsigned char*>(r_.text_.data());
  }

  // An error after `consumed` bytes: the line and column of that point.
  ReadError error_at(size_t consumed, std::string_view message) const {
    const std::string_view before = r_.text_.substr(0, consumed);
    const size_t last_lf = before.rfind('\n');
    const size_t line_start = last_lf == std::string_view::npos ? 0 : last_lf + 1;
    ReadError e;
    e.message = std::string(message);
    e.line = 1 + static_cast<size_t>(std::count(before.begin(), before.begin() + line_start, '\n'));
    e.column = consumed - line_start;
    return e;
  }
  // An error about what has been consumed.
  ReadError here(std::string_view message) const { return error_at(r_.pos_, message); }
  // An error about the next byte, which counts as read.
  ReadError at_next(std::string_view message) const {
    return error_at(std::min(size(), r_.pos_ + 1), message);
  }

  // Returns false at the end of the text.
  bool skip_space() {
    const size_t n = size();
    while (r_.pos_ < n && is_space(static_cast<unsigned char>(r_.text_[r_.pos_]))) ++r_.pos_;
    return r_.pos_ < n;
  }

  // After next_key() the colon still waits: it is checked when the member's value is read, so a
  // duplicate key is reported before anything after it.
  ReadStatus settle_colon() {
    if (!r_.colon_pending_) return ok_unit;
    r_.colon_pending_ = false;
    if (!skip_space()) return fail(at_next(EOF_OBJECT));
    if (byte() != ':') return fail(at_next("expected `:`"));
    ++r_.pos_;
    return ok_unit;
  }

  // Settles a pending colon and skips white space before a value.
  ReadResult<unsigned char> start_value() {
    PELVORN_TRY(settle_colon());
    if (!skip_space()) return fail(at_next(EOF_VALUE));
    return byte();
  }

  ReadStatus ident(std::string_view rest) {
    for (char expected : rest) {
      if (at_end()) return fail(here(EOF_VALUE));
      const char c = r_.text_[r_.pos_++];
      if (c != expected) return fail(here(EXPECTED_IDENT));
    }
    return ok_unit;
  }

  // The reader stands on '-' or a digit. Without `convert` only the grammar is checked, so a
  // skipped 1e400 is fine.
  ReadResult<Number> number(bool convert = true) {
    const size_t start = r_.pos_;
    const bool negative = byte() == '-';
    if (negative) ++r_.pos_;
    if (at_end()) return fail(here(EOF_VALUE));
    const unsigned char first = byte();
    ++r_.pos_;
    if (first == '0') {
      if (!at_end() && is_digit(byte())) return fail(at_next(INVALID_NUMBER));
    } else if (first >= '1' && first <= '9') {
      while (!at_end() && is_digit(byte())) ++r_.pos_;
    } else {
      return fail(here(INVALID_NUMBER));
    }
    const size_t int_end = r_.pos_;
    bool is_float = false;
    if (!at_end() && byte() == '.') {
      is_float = true;
      ++r_.pos_;
      const size_t frac_start = r_.pos_;
      while (!at_end() && is_digit(byte())) ++r_.pos_;
      if (r_.pos_ == frac_start) return fail(at_next(at_end() ? EOF_VALUE : INVALID_NUMBER));
    }
    bool exp_negative = false;
    int64_t exp_value = 0;  // saturated: only its sign matters past the double's range
    if (!at_end() && (byte() == 'e' || byte() == 'E')) {
      is_float = true;
      ++r_.pos_;
      if (!at_end() && (byte() == '+' || byte() == '-')) {
        exp_negative = byte() == '-';
        ++r_.pos_;
      }
      if (at_end()) return fail(here(EOF_VALUE));
      if (!is_digit(byte())) {
        ++r_.pos_;
        return fail(here(INVALID_NUMBER));
      }
      while (!at_end() && is_digit(byte())) {
        if (exp_value < 1'000'000'000) exp_value = exp_value * 10 + (byte() - '0');
        ++r_.pos_;
      }
    }

    Number n;
    if (!convert) return n;
    if (!is_float) {
      uint64_t magnitude = 0;
      bool overflow = false;
      for (size_t i = start + (negative ? 1 : 0); i < int_end; ++i) {
        const unsigned digit = static_cast<unsigned char>(r_.text_[i]) - '0';
        if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
          overflow = true;
          break;
        }
        magnitude = magnitude * 10 + digit;
      }
      if (!overflow && !negative) {
        n.form = Number::Form::Unsigned;
        n.u = magnitude;
        n.d = static_cast<double>(magnitude);
        return n;
      }
      // -0 and negatives beyond the signed range are read as floats, like integers past 64 bits.
      if (!overflow && magnitude != 0 && magnitude <= (uint64_t{1} << 63)) {
        n.form = Number::Form::Negative;
        n.i = static_cast<int64_t>(0 - magnitude);
        n.d = static_cast<double>(n.i);
        return n;
      }
    }
    n.form = Number::Form::Float;
    const char* first_char = r_.text_.data() + start;
    const char* last_char = r_.text_.data() + r_.pos_;
    auto res = std::from_chars(first_char, last_char, n.d);
    if (res.ec == std::errc::result_out_of_range) {
      // Too large fails; too small is zero. The decimal exponent of the leading digit tells which.
      int64_t lead = -1;  // position of the first non-zero digit among the significant digits
      int64_t count = 0;
      int64_t int_digits = static_cast<int64_t>(int_end - start - (negative ? 1 : 0));
      for (const char* p = first_char + (negative ? 1 : 0); p < last_char; ++p) {
        if (*p == 'e' || *p == 'E') break;
        if (*p == '.') continue;
        if (lead < 0 && *p != '0') lead = count;
        ++count;
      }
      const int64_t exp10 = (int_digits - 1 - lead) + (exp_negative ? -exp_value : exp_value);
      if (lead >= 0 && exp10 > 0) return fail(here("number out of range"));
      n.d = negative ? -0.0 : 0.0;
    } else if (res.ec != std::errc()) {
      return fail(here(INVALID_NUMBER));  // not reached: the grammar was checked above
    }
    return n;
  }

  // The reader stands after "\u"; reads four hex digits.
  ReadResult<uint32_t> hex4() {
    if (size() - r_.pos_ < 4) {
      r_.pos_ = size();
      return fail(here(EOF_STRING));
    }
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) {
      const int v = hex_value(byte());
      ++r_.pos_;
      if (v < 0) return fail(here(INVALID_ESCAPE));
      n = (n << 4) | static_cast<uint32_t>(v);
    }
    return n;
  }

  // The reader stands after a backslash. Without `out` only the escape's form is checked.
  ReadStatus escape(std::string* out) {
    if (at_end()) return fail(here(EOF_STRING));
    const char c = r_.text_[r_.pos_++];
    char simple = 0;
    switch (c) {
      case '"': simple = '"'; break;
      case '\\': simple = '\\'; break;
      case '/': simple = '/'; break;
      case 'b': simple = '\b'; break;
      case 'f': simple = '\f'; break;
      case 'n': simple = '\n'; break;
      case 'r': simple = '\r'; break;
      case 't': simple = '\t'; break;
      case 'u': break;
      default: return fail(here(INVALID_ESCAPE));
    }
    if (simple) {
      if (out) out->push_back(simple);
      return ok_unit;
    }
    ReadResult<uint32_t> unit = hex4();
    PELVORN_TRY(unit);
    if (!out) return ok_unit;  // a skipped string may hold any escaped unit
    uint32_t cp = *unit;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(here("lone leading surrogate in hex escape"));
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      for (char expected : {'\\', 'u'}) {
        if (at_end()) return fail(here(EOF_STRING));
        if (r_.text_[r_.pos_++] != expected) return fail(here("unexpected end of hex escape"));
      }
      ReadResult<uint32_t> low = hex4();
      PELVORN_TRY(low);
      if (*low < 0xDC00 || *low > 0xDFFF) {
        return fail(here("lone leading surrogate in hex escape"));
      }
      cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
    }
    append_utf8(*out, cp);
    return ok_unit;
  }

  // The reader stands after the opening quote. With `out` the text is unescaped into it and must
  // be valid UTF-8; without it only the syntax is checked.
  ReadStatus string(std::string* out) {
    const unsigned char* base = data();
    const unsigned char* end = base + size();
    bool bad_utf8 = false;
    size_t run_start = r_.pos_;
    for (;;) {
      const unsigned char* p = scan_plain(base + r_.pos_, end, out != nullptr, bad_utf8);
      r_.pos_ = static_cast<size_t>(p - base);
      if (p == end) return fail(here(EOF_STRING));
      if (out) out->append(reinterpret_cast<const char*>(base) + run_start, r_.pos_ - run_start);
      const unsigned char c = *p;
      ++r_.pos_;
      if (c == '"') break;
      if (c != '\\') return fail(here(CONTROL_CHARACTER));
      PELVORN_TRY(escape(out));
      run_start = r_.pos_;
    }
    if (bad_utf8) return fail(here("invalid unicode code point"));
    return ok_unit;
  }

  // Opens a container at the current byte ('[' or '{').
  ReadStatus open() {
    if (r_.first_.size() >= r_.max_depth_) return fail(at_next("recursion limit exceeded"));
    ++r_.pos_;
    r_.first_.push_back(1);
    return ok_unit;
  }
  void close() {
    ++r_.pos_;
    r_.first_.pop_back();
  }
  // Whether the innermost container has not had an element yet; clears the flag.
  bool take_first() { return std::exchange(r_.first_.back(), 0) != 0; }

  // Consumes the value that stands next (its first byte c) and describes it for "invalid type".
  ReadResult<std::string> found(unsigned char c) {
    switch (c) {
      case 'n':
        ++r_.pos_;
        PELVORN_TRY(ident("ull"));
        return std::string("null");
      case 't':
        ++r_.pos_;
        PELVORN_TRY(ident("rue"));
        return std::string("boolean `true`");
      case 'f':
        ++r_.pos_;
        PELVORN_TRY(ident("alse"));
        return std::string("boolean `false`");
      case '"': {
        ++r_.pos_;
        std::string s;
        PELVORN_TRY(string(&s));
        return describe_string(s);
      }
      case '[': return std::string("sequence");  // containers are not consumed
      case '{': return std::string("map");
      default:
        if (c == '-' || is_digit(c)) {
          ReadResult<Number> n = number();
          PELVORN_TRY(n);
          return describe_number(*n);
        }
        return fail(at_next(EXPECTED_VALUE));
    }
  }

  ReadError invalid_type(unsigned char c, std::string_view expected) {
    ReadResult<std::string> f = found(c);
    if (!f) return std::move(f).error();
    return here("invalid type: " + *f + ", expected " + std::string(expected));
  }

  // Steps to the next member of the innermost object: true with the key read (into `out` when
  // given, checked then), false after consuming "}".
  ReadResult<bool> key(std::string* out) {
    if (r_.colon_pending_) PELVORN_TRY(skip_any());  // the caller left the last value unread
    if (!skip_space()) return fail(at_next(EOF_OBJECT));
    unsigned char c = byte();
    if (c == '}') {
      close();
      return false;
    }
    const bool first = take_first();
    if (!first) {
      if (c != ',') return fail(at_next("expected `,` or `}`"));
      ++r_.pos_;
      if (!skip_space()) return fail(at_next(EOF_VALUE));
      c = byte();
    }
    if (c != '"')
      return fail(at_next(c == '}' && !first ? "trailing comma" : "key must be a string"));
    ++r_.pos_;
    PELVORN_TRY(string(out));
    skip_space();  // a data error about this key points at the colon
    r_.colon_pending_ = true;
    return true;
  }

  ReadStatus skip_any() {
    ReadResult<unsigned char> c = start_value();
    PELVORN_TRY(c);
    switch (*c) {
      case '"': ++r_.pos_; return string(nullptr);
      case '[': {
        PELVORN_TRY(r_.begin_array(""));
        for (;;) {
          ReadResult<bool> more = r_.next_element();
          PELVORN_TRY(more);
          if (!*more) return ok_unit;
          PELVORN_TRY(skip_any());
        }
      }
      case '{': {
        PELVORN_TRY(r_.begin_object(""));
        for (;;) {
          ReadResult<bool> more = key(nullptr);  // keys of skipped members are not judged either
          PELVORN_TRY(more);
          if (!*more) return ok_unit;
          PELVORN_TRY(skip_any());
        }
      }
      default: {
        if (*c == '-' || is_digit(*c)) {
          ReadResult<Number> n = number(false);
          PELVORN_TRY(n);
          return ok_unit;
        }
        ReadResult<std::string> f = found(*c);  // the literals
        PELVORN_TRY(f);
        return ok_unit;
      }
    }
  }

 private:
  Reader& r_;
};

Reader::Reader(std::string_view text, unsigned max_depth) : text_(text), max_depth_(max_depth) {}

ReadResult<Kind> Reader::peek() {
  ReaderAccess a(*this);
  ReadResult<unsigned char> c = a.start_value();
  PELVORN_TRY(c);
  switch (*c) {
    case 'n': return Kind::Null;
    case 't':
    case 'f': return Kind::Bool;
    case '"': return Kind::String;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    default:
      if (*c == '-' || is_digit(*c)) return Kind::Number;
      return fail(a.at_next(EXPECTED_VALUE));
  }
}

ReadStatus Reader::read_null(std::string_view expected) {
  ReaderAccess a(*this);
  ReadResult<unsigned char> c = a.start_value();
  PELVORN_TRY(c);
  if (*c != 'n') return fail(a.invalid_type(*c, expected));
  ++pos_;
  return a.ident("ull");
}

ReadResult<bool> Reader::read_bool(std::string_view expected) {
  ReaderAccess a(*this);
  ReadResult<unsigned char> c = a.start_value();
  PELVORN_TRY(c);
  if (*c != 't' && *c != 'f') return fail(a.invalid_type(*c, expected));
  ++pos_;
  PELVORN_TRY(a.ident(*c == 't' ? "rue" : "alse"));
  return *c == 't';
}

ReadResult<Number> Reader::read_number(std::string_view expected) {
  ReaderAccess a(*this);
  ReadResult<unsigned char> c = a.start_value();
  PELVORN_TRY(c);
  if (*c != '-' && !is_digit(*c)) return fail(a.invalid_type(*c, expected));
  return a.number();
}

ReadResult<std::string> Reader::read_string(std::string_view expected) {
  std::string s;
  PELVORN_TRY(read_string(s, expected));
  return s;
}

ReadStatus Reader::read_string(std::string& out, std::string_view expected) {
  ReaderAccess a(*this);
  ReadResult<unsigned char> c = a.start_value();
  PELVORN_TRY(c);
  if (*c != '"') return fail(a.invalid_type(*c, expected));
  ++pos_;
  out.clear();
  return a.string(&out);
}

ReadResult<uint64_t> Reader::read_unsigned(uint64_t max, std::string_view expected) {
  ReaderAccess a(*this);
  ReadResult<Number> n = read_number(expected);
  PELVORN_TRY(n);
  if (n->form == Number::Form::Unsigned && n->u <= max) return n->u;
  const std::string e = ", expected " + std::string(expected);
  if (n->form == Number::Form::Float)
    return fail(a.here("invalid type: " + describe_number(*n) + e));
  return fail(a.here("invalid value: " + describe_number(*n) + e));
}

ReadStatus Reader::skip_value() { return ReaderAccess(*this).skip_any(); }

ReadStatus Reader::begin_object(std::string_view expected) {
  ReaderAccess a(*this);
  ReadResult<unsigned char> c = a.start_value();
  PELVORN_TRY(c);
  if (*c != '{') return fail(a.invalid_type(*c, expected));
  return a.open();
}

ReadResult<std::optional<std::string>> Reader::next_key() {
  std::string key;
  ReadResult<bool> more = next_key(key);
  PELVORN_TRY(more);
  if (!*more) return std::optional<std::string>();
  return std::optional<std::string>(std::move(key));
}

ReadResult<bool> Reader::next_key(std::string& key) {
  key.clear();
  return ReaderAccess(*this).key(&key);
}

ReadStatus Reader::begin_array(std::string_view expected) {
  ReaderAccess a(*this);
  ReadResult<unsigned char> c = a.start_value();
  PELVORN_TRY(c);
  if (*c != '[') return fail(a.invalid_type(*c, expected));
  return a.open();
}

ReadResult<bool> Reader::next_element() {
  ReaderAccess a(*this);
  if (!a.skip_space()) return fail(a.at_next(EOF_LIST));
  unsigned char c = a.byte();
  if (c == ']') {
    a.close();
    return false;
  }
  if (!a.take_first()) {
    if (c != ',') return fail(a.at_next("expected `,` or `]`"));
    ++pos_;
    if (!a.skip_space()) return fail(a.at_next(EOF_VALUE));
    if (a.byte() == ']') return fail(a.at_next("trailing comma"));
  }
  return true;
}

ReadStatus Reader::end_array() {
  ReaderAccess a(*this);
  if (!a.skip_space()) return fail(a.at_next(EOF_LIST));
  const unsigned char c = a.byte();
  if (c == ']') {
    a.close();
    return ok_unit;
  }
  if (c == ',') {
    ++pos_;
    if (a.skip_space() && a.byte() == ']') return fail(a.at_next("trailing comma"));
  }
  return fail(a.at_next("trailing characters"));
}

ReadStatus Reader::end_document() {
  ReaderAccess a(*this);
  if (a.skip_space()) return fail(a.at_next("trailing characters"));
  return ok_unit;
}

ReadError Reader::error(std::string message) const {
  return ReaderAccess(const_cast<Reader&>(*this)).here(message);
}

}  // namespace pelvorn::json
