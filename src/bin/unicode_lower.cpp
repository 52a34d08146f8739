/*
 * Lowercases UTF-8 text using generated tables. Input that is pure ASCII only has A–Z changed. Any
 * other input is decoded into scalars first, because the Final_Sigma test looks at characters on
 * both sides of the one being mapped. Each scalar then takes the sigma rule, or its table mapping,
 * or is copied unchanged.
 */
#include "bin/unicode_lower.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "common/utf.h"

namespace pelvorn::status::unicode_data {
// Only the first `length` entries of `to` are used, so one character can become up to three.
struct LowerMapping {
  char32_t from;
  uint8_t length;
  char32_t to[3];
};
// Both ends are inclusive.
struct CodePointRange {
  char32_t first;
  char32_t last;
};
}  // namespace pelvorn::status::unicode_data

#include "unicode_lower_data.h"  // generated into the build folder

namespace pelvorn::status {
namespace {

using unicode_data::CodePointRange;
using unicode_data::LowerMapping;

template <size_t N>
bool in_ranges(const CodePointRange (&ranges)[N], char32_t c) {
  // Takes the first range starting after c, so only the range before it can hold c. With ranges
  // {65,90} and {97,122} and c=100, it lands past the end, the range before is {97,122}, and 100
  // <= 122 is true.
  auto it = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                             [](char32_t v, const CodePointRange& r) { return v < r.first; });
  return it != std::begin(ranges) && c <= std::prev(it)->last;
}

const LowerMapping* lower_mapping(char32_t c) {
  auto* begin = std::begin(unicode_data::LOWER_MAPPINGS);
  auto* end = std::end(unicode_data::LOWER_MAPPINGS);
  // Most of the code space has no mapping at all.
  if (c < begin->from || c > (end - 1)->from) return nullptr;
  auto* it =
      std::lower_bound(begin, end, c, [](const LowerMapping& m, char32_t v) { return m.from < v; });
  return it != end && it->from == c ? it : nullptr;
}

// Final_Sigma: a cased letter before, and none after, with case-ignorable characters skipped on
// both sides. A character that is both cased and case-ignorable is skipped, as ICU does.
bool is_final_sigma(const std::vector<char32_t>& text, size_t at) {
  bool cased_before = false;
  // Walks back from at-1 to 0; the post-decrement test stops at zero without wrapping the unsigned
  // index.
  for (size_t i = at; i-- > 0;) {
    if (is_case_ignorable(text[i])) continue;
    cased_before = is_cased(text[i]);
    break;
  }
  if (!cased_before) return false;
  for (size_t i = at + 1; i < text.size(); ++i) {
    if (is_case_ignorable(text[i])) continue;
    return !is_cased(text[i]);
  }
  // Running off the end of the text with only case-ignorable characters after counts as final.
  return true;
}

}  // namespace

bool is_cased(char32_t c) { return in_ranges(unicode_data::CASED_RANGES, c); }
bool is_case_ignorable(char32_t c) { return in_ranges(unicode_data::CASE_IGNORABLE_RANGES, c); }

std::string unicode_to_lower(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  // Bytes below 0x80 are ASCII, and only A–Z change there.
  if (std::all_of(utf8.begin(), utf8.end(), [](char ch) { return (ch & 0x80) == 0; })) {
    for (char ch : utf8) out += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    return out;
  }
  std::vector<char32_t> text;
  text.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) text.push_back(next_scalar(utf8, i));
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c == unicode_data::FINAL_SIGMA_FROM && is_final_sigma(text, i)) {
      append_utf8(out, unicode_data::FINAL_SIGMA_TO);
    } else if (const LowerMapping* m = lower_mapping(c)) {
      for (uint8_t k = 0; k < m->length; ++k) append_utf8(out, m->to[k]);
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

}  // namespace pelvorn::status
