// The generated lower-case tables against ICU's full lower-casing (root locale) over every code
// point, in the three contexts that decide Final_Sigma.
#include "bin/unicode_lower.h"

#include <gtest/gtest.h>
#include <unicode/ucasemap.h>

#include <string>

#include "common/utf.h"

namespace pelvorn::status {
namespace {

// ICU's own UTF-8 case mapping, so that no conversion of ours sits between the two.
std::string icu_lower(const std::string& utf8) {
  UErrorCode status = U_ZERO_ERROR;
  UCaseMap* map = ucasemap_open("", 0, &status);
  std::string out(utf8.size() * 3 + 8, '\0');
  int32_t n = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                                   static_cast<int32_t>(utf8.size()), &status);
  ucasemap_close(map);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string utf8_of(char32_t c) {
  std::string s;
  append_utf8(s, c);
  return s;
}

const std::string CAPITAL_SIGMA = "\xCE\xA3";

// The texts in which c is the letter before a sigma, stands between a cased letter and a sigma,
// or follows a sigma: beside c's own mapping they show whether c is cased, case-ignorable or
// neither. A space (neither) after each keeps one context from reaching into the next.
std::string contexts_of(char32_t c) {
  std::string ch = utf8_of(c);
  return ch + CAPITAL_SIGMA + " A" + ch + CAPITAL_SIGMA + " A" + CAPITAL_SIGMA + ch + " ";
}

TEST(UnicodeLower, AgreesWithIcuOnEveryCodePoint) {
  size_t mismatches = 0;
  constexpr char32_t BLOCK = 0x400;
  for (char32_t first = 0; first <= 0x10FFFF; first += BLOCK) {
    std::string text;
    for (char32_t c = first; c < first + BLOCK; ++c) {
      if (c < 0xD800 || c > 0xDFFF) text += contexts_of(c);
    }
    if (unicode_to_lower(text) == icu_lower(text)) continue;
    // Name the code points of a block that disagrees.
    for (char32_t c = first; c < first + BLOCK; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      std::string one = contexts_of(c);
      std::string ours = unicode_to_lower(one), theirs = icu_lower(one);
      if (ours != theirs && ++mismatches <= 20) {
        ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(c) << ": ours \"" << ours
                      << "\", ICU \"" << theirs << "\"";
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(UnicodeLower, FullMappingsAndFinalSigma) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"ABC xyz", "abc xyz"},
      {"\xC4\xB0", "i\xCC\x87"},                                 // U+0130 -> U+0069 U+0307
      {"\xCE\xA3", "\xCF\x83"},                                  // a lone sigma is not final
      {"\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82"},                  // ΟΣ -> ος
      {"\xCE\x9F\xCE\xA3\xCE\x9F", "\xCE\xBF\xCF\x83\xCE\xBF"},  // ΟΣΟ -> οσο
      {"\xCE\x9F'\xCE\xA3.", "\xCE\xBF'\xCF\x82."},              // an apostrophe is case-ignorable
      {"\xCE\x9F\xCE\xA3'\xCE\x9F", "\xCE\xBF\xCF\x83'\xCE\xBF"},
      {"1\xCE\xA3", "1\xCF\x83"},  // a digit is not cased
      {"C:\\USERS\\\xC3\x84RGER", "c:\\users\\\xC3\xA4rger"},
  };
  for (const Case& c : cases) EXPECT_EQ(unicode_to_lower(c.in), c.out) << c.in;
}

TEST(UnicodeLower, IllFormedBytesBecomeReplacementCharacters) {
  EXPECT_EQ(unicode_to_lower("A\xFF"
                             "B"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(unicode_to_lower(std::string("A\0B", 3)), std::string("a\0b", 3));
}

}  // namespace
}  // namespace pelvorn::status
