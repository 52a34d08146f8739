// Windows error texts from the real FormatMessageW.
#include <gtest/gtest.h>

#include <regex>

#include "common/os_error.h"

namespace pelvorn {
namespace {

TEST(OsErrorWine, SystemMessageThenNumber) {
  std::string t = os_error_text(5);
  // The text must begin with a non-space character and end with the code in parentheses, all on
  // one line.
  EXPECT_TRUE(std::regex_match(t, std::regex(R"(\S.* \(os error 5\))"))) << t;
  EXPECT_EQ(t.find('\n'), std::string::npos);
}

TEST(OsErrorWine, NumberIsSignedDecimal) {
  // 0x80070005 exceeds the int32 range and is printed as its signed reading.
  std::string t = os_error_text(0x80070005u);
  EXPECT_NE(t.find("(os error -2147024891)"), std::string::npos) << t;
}

}  // namespace
}  // namespace pelvorn
