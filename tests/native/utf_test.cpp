/*
 * Checks the UTF-8 and UTF-16 conversions. to_wide_nul appends exactly one zero unit and keeps any
 * zeros that are already in the text. to_utf8 turns each unpaired surrogate into the replacement
 * sequence but keeps valid pairs.
 */
#include "common/utf.h"

#include <gtest/gtest.h>

namespace pelvorn {
namespace {

TEST(Utf, WideConversionAddsOneTerminator) {
  EXPECT_EQ(to_wide_nul(""), std::u16string(1, u'\0'));
  EXPECT_EQ(to_wide_nul("\xF0\x9F\x98\x80"), (std::u16string{0xD83D, 0xDE00, 0}));
  EXPECT_EQ(to_wide_nul(std::string("a\0b", 3)), (std::u16string{u'a', 0, u'b', 0}));
}

TEST(Utf, UnpairedSurrogatesBecomeReplacementCharacter) {
  EXPECT_EQ(to_utf8(std::u16string{u'a', 0xD800, u'b'}),
            "a\xEF\xBF\xBD"
            "b");
  // A low surrogate with no high one before it counts as unpaired too.
  EXPECT_EQ(to_utf8(std::u16string{0xDC00}), "\xEF\xBF\xBD");
  EXPECT_EQ(to_utf8(std::u16string{0xD83D, 0xDE00}), "\xF0\x9F\x98\x80");
  EXPECT_FALSE(is_valid_utf16(std::u16string{0xD800}));
  EXPECT_TRUE(is_valid_utf16(std::u16string{0xD83D, 0xDE00}));
}

}  // namespace
}  // namespace pelvorn
