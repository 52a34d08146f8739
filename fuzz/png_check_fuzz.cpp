// Any bytes as a PNG file: the row-by-row check and the whole decode agree on success and size,
// and the submit checks refuse or accept without a crash.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../tests/native/raster_fixtures.h"
#include "common/png.h"
#include "submit_validation.h"

namespace {

// Small enough that a fuzzed header cannot make one run slow.
constexpr size_t FUZZ_IMAGE_LIMIT = 16 * 1024 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelvorn;
  const std::string file(reinterpret_cast<const char*>(data), size);
  auto checked = png::check_png_decodes(file, FUZZ_IMAGE_LIMIT);
  auto image = png::decode_png_rgba(file, FUZZ_IMAGE_LIMIT);
  if (checked.ok() != image.ok()) std::abort();
  if (checked && (checked->width != image->width() || checked->height != image->height())) {
    std::abort();
  }

  auto header = probe_png_header(file);
  if (!header || header->width > 2048 || header->height > 2048) return 0;
  SubmitRequest request;
  request.intent_id = "fuzz";
  request.printer = "Fuzz";
  request.title = "fuzz";
  request.dpi = 203;
  request.payload = {"png", testing::encode_base64(file), header->width, header->height};
  auto validated = validate_submit(request);
  if (validated && *validated != file) std::abort();
  // Within the range checks, validation accepts exactly the files that decode.
  const bool in_range = header->width >= 16 && header->height >= 16;
  if (in_range && size <= MAX_PNG_BYTES && validated.ok() != checked.ok()) std::abort();
  return 0;
}
