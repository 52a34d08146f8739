// The largest submit the host reads, for the benchmarks: an 8 MiB message around a Base64 text,
// a real PNG made to compress poorly (so that its full decode is real work), and the decode on
// its own, with the settings of the host's check, as the floor of that check.
#pragma once

#include <spng.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/png.h"
#include "protocol.h"
#include "submit_validation.h"
#include "../tests/native/raster_fixtures.h"

namespace pelvorn::bench {

inline constexpr size_t SUBMIT_BODY_BYTES = 8 * 1024 * 1024;  // the framing's largest message

// The envelope and a submit payload carrying `base64` as a PNG of the given size,
// then an ignored envelope member of plain text that brings the body to exactly 8 MiB.
inline std::string submit_body(const std::string& base64, uint32_t width, uint32_t height) {
  std::string b =
      "{\"protocol\":1,\"request_id\":\"r-1\",\"type\":\"submit\",\"payload\":{"
      "\"intent_id\":\"7c1f0e2a-4e1f-4c3a-9d2b-000000000001\",\"printer\":\"Zebra ZD421\","
      "\"title\":\"Shipping label\",\"copies\":1,\"dpi\":203,\"payload\":{\"format\":\"png\","
      "\"base64\":\"";
  b += base64;
  b += "\",\"width_px\":" + std::to_string(width) + ",\"height_px\":" + std::to_string(height) +
       "}},\"note\":\"";
  const size_t tail = 2;  // closing quote and brace
  b.append(SUBMIT_BODY_BYTES - b.size() - tail, 'n');
  b += "\"}";
  return b;
}

// The host's reading of a submit body: the request, then its submit payload.
inline HostResult<SubmitRequest> read_submit_body(std::string_view body) {
  auto request = read_request(body);
  if (!request) return fail(HostError{"not a request", code::BAD_REQUEST});
  return read_submit_request(std::move(request->payload));
}

// The size of the noisy PNG: an 8-bit RGB file of about 5 MB, under the host's 5 MiB limit.
inline constexpr uint32_t NOISY_PNG_WIDTH = 1640, NOISY_PNG_HEIGHT = 1200;

// Gradients with noise on every sample, encoded by libspng with its default filter choice and
// compression: inflating and unfiltering are real work, and the file stays large.
inline std::string noisy_png(uint32_t width = NOISY_PNG_WIDTH, uint32_t height = NOISY_PNG_HEIGHT) {
  std::vector<unsigned char> samples(size_t{width} * 3 * height);
  std::mt19937 rng(11);
  size_t i = 0;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (uint32_t c = 0; c < 3; ++c)
        samples[i++] = static_cast<unsigned char>((x / 3 + y / 5 + c * 80) + (rng() & 0x3F));
  return testing::encode_png(spng_ihdr{width, height, 8, SPNG_COLOR_TYPE_TRUECOLOR, 0, 0, 0},
                             samples);
}

// The floor of validate_submit's PNG check: libspng alone decoding the same file bytes with the
// settings of png::check_png_decodes — checksum errors on every chunk, the same chunk limits,
// RGBA8 with tRNS applied, row by row into one reused row, then the chunks up to IEND. True when
// the file decodes whole.
inline bool spng_decode_floor(std::string_view file) {
  spng_ctx* ctx = spng_ctx_new(0);
  if (!ctx) return false;
  spng_ihdr ihdr{};
  using png::PNG_CHUNK_CACHE_LIMIT, png::PNG_CHUNK_SIZE_LIMIT;
  bool ok = spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_ERROR) == 0 &&
            spng_set_chunk_limits(ctx, PNG_CHUNK_SIZE_LIMIT, PNG_CHUNK_CACHE_LIMIT) == 0 &&
            spng_set_png_buffer(ctx, file.data(), file.size()) == 0 &&
            spng_get_ihdr(ctx, &ihdr) == 0;
  std::unique_ptr<uint8_t[]> row;
  const size_t stride = size_t{ihdr.width} * 4;
  if (ok) {
    row.reset(new uint8_t[stride]());
    ok = spng_decode_image(ctx, nullptr, 0, SPNG_FMT_RGBA8,
                           SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE) == 0;
  }
  int rc = 0;
  while (ok && rc == 0) {
    spng_row_info info{};
    rc = spng_get_row_info(ctx, &info);
    if (rc == 0) rc = spng_decode_row(ctx, row.get(), stride);
  }
  ok = ok && rc == SPNG_EOI && spng_decode_chunks(ctx) == 0;
  spng_ctx_free(ctx);
  return ok;
}

}  // namespace pelvorn::bench
