// Any bytes as a PNG file: the row-by-row check and the whole decode agree on success and size,
// the header probe agrees with libspng's header reading, and the submit checks accept exactly the
// files that decode.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../tests/native/raster_fixtures.h"
#include "common/png.h"
#include "fuzz_support.h"
#include "submit_validation.h"

namespace {

// Small enough that a fuzzed header cannot make one run slow.
constexpr size_t FUZZ_IMAGE_LIMIT = 16 * 1024 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelvorn;
  using fuzzing::check;
  const std::string file(reinterpret_cast<const char*>(data), size);
  auto checked = png::check_png_decodes(file, FUZZ_IMAGE_LIMIT);
  auto image = png::decode_png_rgba(file, FUZZ_IMAGE_LIMIT);
  check(checked.ok() == image.ok());
  check(!checked || (checked->width == image->width() && checked->height == image->height()));

  // Every decoded pixel is there to be read (the sanitizer sees a short buffer).
  if (image) {
    check(image->pixels() != nullptr && image->byte_count() > 0);
    volatile uint8_t last = image->pixels()[image->byte_count() - 1];
    (void)last;
  }

  // The quick header probe agrees with libspng's reading of the header wherever that succeeds.
  auto header = probe_png_header(file);
  auto size_read = png::read_png_size(file);
  if (size_read) {
    check(header.ok() && header->width == size_read->width && header->height == size_read->height);
  }
  if (checked) check(size_read.ok());
  if (!header || header->width > 2048 || header->height > 2048) return 0;
  SubmitRequest request;
  request.intent_id = "fuzz";
  request.printer = "Fuzz";
  request.title = "fuzz";
  request.dpi = 203;
  request.payload = {"png", testing::encode_base64(file), header->width, header->height};
  auto validated = validate_submit(request);
  check(!validated || *validated == file);
  // Within the range checks, validation accepts exactly the files that decode.
  const bool in_range = header->width >= 16 && header->height >= 16;
  check(!in_range || size > MAX_PNG_BYTES || validated.ok() == checked.ok());
  return 0;
}
