// Label rasters for the tests: PNG files made with libspng's encoder, a plain Base64 encoder, a
// header patcher for hostile files, and file reading for the outside PNG suite.
#pragma once

#include <spng.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace pelvorn::testing {

inline std::string encode_base64(std::string_view bytes) {
  static constexpr char ALPHABET[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  auto byte = [&](size_t k) { return uint32_t{static_cast<unsigned char>(bytes[k])}; };
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    for (int s = 18; s >= 0; s -= 6) out += ALPHABET[(v >> s) & 63];
  }
  if (bytes.size() - i == 1) {
    const uint32_t v = byte(i) << 16;
    out += ALPHABET[v >> 18];
    out += ALPHABET[(v >> 12) & 63];
    out += "==";
  } else if (bytes.size() - i == 2) {
    const uint32_t v = byte(i) << 16 | byte(i + 1) << 8;
    out += ALPHABET[v >> 18];
    out += ALPHABET[(v >> 12) & 63];
    out += ALPHABET[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// The samples encoded by libspng as a PNG of the given header, with its default filter choice
// and compression; a palette of 256 entries is added for color type 3. Empty when it fails.
inline std::string encode_png(const spng_ihdr& header, const std::vector<unsigned char>& samples) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr = header;
  spng_set_ihdr(ctx, &ihdr);
  if (ihdr.color_type == 3) {
    spng_plte plte{};
    plte.n_entries = 256;
    for (unsigned k = 0; k < 256; ++k) {
      plte.entries[k] = {static_cast<uint8_t>(k), static_cast<uint8_t>(255 - k), 7, 255};
    }
    spng_set_plte(ctx, &plte);
  }
  std::string png;
  if (spng_encode_image(ctx, samples.data(), samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) ==
      0) {
    size_t size = 0;
    int error = 0;
    void* buffer = spng_get_png_buffer(ctx, &size, &error);
    if (buffer) png.assign(static_cast<const char*>(buffer), size);
    std::free(buffer);
  }
  spng_ctx_free(ctx);
  return png;
}

// A PNG of the given form whose samples follow a simple pattern (or are all zero).
inline std::string make_png(uint32_t width, uint32_t height, uint8_t color_type = 6,
                            uint8_t bit_depth = 8, bool zero = false) {
  const unsigned channels = color_type == 6 ? 4 : color_type == 2 ? 3 : color_type == 4 ? 2 : 1;
  const size_t row_bytes = (size_t{width} * channels * bit_depth + 7) / 8;
  std::vector<unsigned char> samples(row_bytes * height);
  if (!zero) {
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<unsigned char>(i * 7 + 3);
  }
  return encode_png(spng_ihdr{width, height, bit_depth, color_type, 0, 0, 0}, samples);
}

inline uint32_t crc32_of(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

inline void put_be32(std::string& bytes, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(v >> (24 - 8 * k));
}

// Rewrites the header's size and its checksum, so that only the image data disagrees.
inline std::string with_header_size(std::string png, uint32_t width, uint32_t height) {
  put_be32(png, 16, width);
  put_be32(png, 20, height);
  put_be32(png, 29, crc32_of(std::string_view(png).substr(12, 17)));
  return png;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace pelvorn::testing
