// PNG labels drawn by a function of the pixel position, for the submit tests and benchmark.
#pragma once

#include <spng.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "raster_fixtures.h"

namespace pelvorn::testing {

// An RGBA8 PNG file whose pixel (x, y) is pixel(x, y) as 0xRRGGBBAA.
inline std::string make_png(uint32_t w, uint32_t h,
                            const std::function<uint32_t(uint32_t, uint32_t)>& pixel) {
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t v = pixel(x, y);
      uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(v >> 24);
      p[1] = uint8_t(v >> 16);
      p[2] = uint8_t(v >> 8);
      p[3] = uint8_t(v);
    }
  return encode_png(spng_ihdr{w, h, 8, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 0, 0, 0}, rgba);
}

}  // namespace pelvorn::testing
