// SHA-256 against the published FIPS 180 examples. The Windows build runs the same cases against
// BCrypt (tests/win/sha256_test.cpp).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sha256.h"
#include "submit.h"

namespace pelvorn {
namespace {

// The digest as hex, or empty when the provider failed (no published digest is empty).
std::string hex_of(Sha256& sha) {
  // finish gives no digest when the provider fails, and the empty string then mismatches every
  // expected digest.
  std::optional<Sha256Digest> digest = sha.finish();
  return digest ? hex_lower(*digest) : std::string();
}

std::string digest_of(const std::string& text) {
  Sha256 sha;
  sha.update(text);
  return hex_of(sha);
}

// These cover empty input, one block, a 56-byte message whose padding needs a second block, a
// 112-byte message, and a million bytes in one update.
TEST(Sha256, PublishedVectors) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
       "lmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1'000'000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // On failure only the input size is printed, not a million characters.
  for (const Case& c : cases) EXPECT_EQ(digest_of(c.input), c.digest) << c.input.size();
}

// Pieces of 1, 0, 40 and 15 bytes must give the same digest as the 56 bytes at once; the empty
// update changes nothing.
TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  const std::string whole = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  Sha256 sha;
  sha.update(whole.substr(0, 1));
  sha.update("");
  sha.update(whole.substr(1, 40));
  sha.update(whole.substr(41));
  EXPECT_EQ(hex_of(sha), digest_of(whole));
}

// Every byte gives two digits, so zero bytes give 00 and 0x0a gives 0a.
TEST(Sha256, HexLowerWritesLeadingZeros) {
  std::array<uint8_t, 32> bytes{};
  bytes[0] = 0x0a;
  bytes[1] = 0xf0;
  bytes[31] = 0x01;
  EXPECT_EQ(hex_lower(bytes), "0af0" + std::string(58, '0') + "01");
}

}  // namespace
}  // namespace pelvorn
