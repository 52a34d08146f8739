#include "base64.h"

#include <gtest/gtest.h>

#include <random>

#include "raster_fixtures.h"

namespace pelvorn {
namespace {

using testing::encode_base64;

TEST(Base64, DecodesTheStandardVectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYmE=", "fooba"},
      {"Zm9vYmFy", "foobar"},
      {"+/+/", "\xFB\xFF\xBF"},
  };
  for (const auto& [text, bytes] : cases) {
    auto decoded = decode_base64(text);
    ASSERT_TRUE(decoded) << text;
    EXPECT_EQ(*decoded, bytes) << text;
  }
}

TEST(Base64, RefusesEveryNonCanonicalForm) {
  const std::string cases[] = {
      "Zg",            // padding left out
      "Zg=",           // padding cut short
      "Zm9vYg",        // a whole group without padding
      "Zm9v\nYmFy",    // line break
      "Zm9vYmFy\n",    // line break at the end
      "Zm9v YmFy",     // space
      "Zm9vYmFy\r\n",  // CR LF
      "-_-_",          // URL-safe alphabet
      "Zm9vYg-_",      // URL-safe tail
      "Zh==",          // unused bits set (one byte)
      "Zm9=",          // unused bits set (two bytes)
      "Zg==Zm9v",      // padding in the middle
      "Zm9v====",      // a whole group of padding
      "====",         "Z===",   "=Zm9",    "Zg=a", "Z=g=", std::string("Zm\0v", 4),  // NUL
      "Zm\x80v",                            // a byte above ASCII
      "Zm9vY",        "Zm9vYm", "Zm9vYmF",  // lengths that are not multiples of 4
  };
  for (const std::string& text : cases) {
    EXPECT_FALSE(decode_base64(text)) << "'" << text << "'";
  }
}

TEST(Base64, EveryByteOfEveryPositionRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (size_t shift = 0; shift < 3; ++shift) {
    const std::string bytes = all.substr(shift);
    auto decoded = decode_base64(encode_base64(bytes));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, bytes);
  }
}

TEST(Base64, RandomTextsRoundTripAtEveryLength) {
  std::mt19937 rng(7);
  for (size_t length = 0; length < 200; ++length) {
    std::string bytes(length, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    auto decoded = decode_base64(encode_base64(bytes));
    ASSERT_TRUE(decoded) << length;
    EXPECT_EQ(*decoded, bytes) << length;
  }
}

TEST(Base64, OneBadByteAnywhereInALongTextIsFound) {
  std::mt19937 rng(11);
  std::string bytes(3000, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  const std::string text = encode_base64(bytes);
  for (size_t at : {size_t{0}, size_t{1}, size_t{17}, size_t{63}, size_t{64}, text.size() / 2,
                    text.size() - 5, text.size() - 1}) {
    for (char bad : {'=', '-', '_', '\n', ' ', '\0', '*'}) {
      if (bad == '=' && at == text.size() - 1) continue;  // can be a canonical shorter text
      std::string broken = text;
      broken[at] = bad;
      EXPECT_FALSE(decode_base64(broken)) << at << " " << int(bad);
    }
  }
}

// The decoding over the text itself reads every character before it writes over it.
TEST(Base64, DecodingInPlaceAgreesWithDecodingIntoANewBuffer) {
  std::mt19937 rng(13);
  for (size_t length = 0; length < 200; ++length) {
    std::string bytes(length, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    std::string text = encode_base64(bytes);
    ASSERT_TRUE(decode_base64_in_place(text)) << length;
    EXPECT_EQ(text, bytes) << length;
  }
  for (std::string text : {"Zg", "Zh==", "Zm9v YmFy", "Zm9vYg-_", "Zg==Zm9v"}) {
    EXPECT_FALSE(decode_base64_in_place(text)) << text;
  }
}

}  // namespace
}  // namespace pelvorn
