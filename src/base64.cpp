#include "base64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace pelvorn {
namespace {

static_assert(std::endian::native == std::endian::little, "the group tables assume little endian");

constexpr int sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// One table per position in a group of four characters. Each entry holds the character's six
// bits already moved to where they land in the group's three output bytes, laid out as a
// little-endian word whose bytes 0 to 2 are those output bytes; so a group costs four lookups,
// three ORs and one 4-byte store (its fourth byte is overwritten by the next group). A byte
// outside the alphabet ("=" included) sets byte 3 instead; bad bytes are collected across the
// whole text and tested once at the end.
constexpr uint32_t INVALID = 0xFF000000u;
using Table = std::array<uint32_t, 256>;
struct Tables {
  Table at[4];
};
constexpr Tables make_tables() {
  Tables t{};
  for (int c = 0; c < 256; ++c) {
    const int v = sextet(static_cast<unsigned char>(c));
    for (int p = 0; p < 4; ++p) {
      if (v < 0) {
        t.at[p][c] = INVALID;
        continue;
      }
      const uint32_t bits = static_cast<uint32_t>(v) << (18 - 6 * p);  // big-endian 24 bits
      t.at[p][c] = (bits >> 16 & 0xFF) | (bits & 0xFF00) | (bits & 0xFF) << 16;
    }
  }
  return t;
}
constexpr Tables TABLES = make_tables();

inline uint32_t group(const unsigned char* in) {
  return TABLES.at[0][in[0]] | TABLES.at[1][in[1]] | TABLES.at[2][in[2]] | TABLES.at[3][in[3]];
}

// Decodes n characters (a multiple of 4, at least 4) into out, which has room for n / 4 * 3 + 1
// bytes and may be the text itself: every group's bytes land before any later character is read,
// and a group's three bytes never reach past its own four characters. The decoded size, or nullopt.
std::optional<size_t> decode_groups(const unsigned char* in, size_t n, unsigned char* out) {
  const size_t pad = in[n - 1] != '=' ? 0 : in[n - 2] != '=' ? 1 : 2;
  const size_t groups = n / 4;
  const size_t full = pad ? groups - 1 : groups;
  uint32_t bad = 0;
  size_t i = 0;
  for (; i + 4 <= full; i += 4) {
    const unsigned char* g = in + 4 * i;
    const uint32_t g0 = group(g), g1 = group(g + 4), g2 = group(g + 8), g3 = group(g + 12);
    bad |= g0 | g1 | g2 | g3;
    unsigned char* o = out + 3 * i;
    std::memcpy(o, &g0, 4);
    std::memcpy(o + 3, &g1, 4);
    std::memcpy(o + 6, &g2, 4);
    std::memcpy(o + 9, &g3, 4);
  }
  for (; i < full; ++i) {
    const uint32_t g = group(in + 4 * i);
    bad |= g;
    std::memcpy(out + 3 * i, &g, 4);
  }
  if (pad) {
    // One or two bytes in the last group; the bits after them must be zero, so that every byte
    // string has exactly one accepted encoding.
    const unsigned char* last = in + 4 * full;
    uint32_t g = TABLES.at[0][last[0]] | TABLES.at[1][last[1]];
    uint32_t unused = 0x0000FF00u;
    if (pad == 1) {
      g |= TABLES.at[2][last[2]];
      unused = 0x00FF0000u;
    }
    bad |= g | ((g & unused) ? INVALID : 0);
    std::memcpy(out + 3 * full, &g, 4);
  }
  if (bad & INVALID) return std::nullopt;
  return groups * 3 - pad;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  const size_t n = text.size();
  if (n == 0) return std::string();
  if (n % 4 != 0) return std::nullopt;
  // Room for every group's 4-byte store; trimmed to the decoded size at the end.
  std::string decoded(n / 4 * 3 + 1, '\0');
  const std::optional<size_t> size =
      decode_groups(reinterpret_cast<const unsigned char*>(text.data()), n,
                    reinterpret_cast<unsigned char*>(decoded.data()));
  if (!size) return std::nullopt;
  decoded.resize(*size);
  return decoded;
}

bool decode_base64_in_place(std::string& text) {
  const size_t n = text.size();
  if (n == 0) return true;
  if (n % 4 != 0) return false;
  auto* bytes = reinterpret_cast<unsigned char*>(text.data());
  const std::optional<size_t> size = decode_groups(bytes, n, bytes);
  if (!size) return false;
  text.resize(*size);
  return true;
}

}  // namespace pelvorn
