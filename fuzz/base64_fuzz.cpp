// Any bytes as Base64 text: decoding either fails or yields bytes whose encoding is exactly the
// text (one accepted encoding per byte string), and decoding in place gives the same. Any bytes
// as data: their encoding decodes back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../tests/native/raster_fixtures.h"
#include "base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto decoded = pelvorn::decode_base64(input);
  if (decoded && pelvorn::testing::encode_base64(*decoded) != input) std::abort();
  std::string in_place(input);
  if (pelvorn::decode_base64_in_place(in_place) != decoded.has_value()) std::abort();
  if (decoded && in_place != *decoded) std::abort();
  auto round_trip = pelvorn::decode_base64(pelvorn::testing::encode_base64(input));
  if (!round_trip || *round_trip != input) std::abort();
  return 0;
}
