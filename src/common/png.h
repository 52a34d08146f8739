// PNG decoding for both programs: the print host checks and prints label rasters, the status app
// decodes its window icon. A thin layer over libspng that never lets a file choose how much
// memory is taken: the decoded image is bounded by the caller's limit before anything is decoded,
// and libspng's own chunk storage is bounded too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

namespace pelvorn::png {

struct PngError {
  std::string message;  // libspng's description, or the limit that was hit
};

template <class T>
using PngResult = Result<T, PngError>;

struct ImageSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// An image as 8-bit RGBA, rows from the top, 4 bytes a pixel in the order R, G, B, A.
class RgbaImage {
 public:
  RgbaImage() = default;
  RgbaImage(ImageSize size, std::unique_ptr<uint8_t[]> pixels)
      : size_(size), pixels_(std::move(pixels)) {}

  uint32_t width() const { return size_.width; }
  uint32_t height() const { return size_.height; }
  size_t stride() const { return size_t{size_.width} * 4; }
  size_t byte_count() const { return stride() * size_.height; }
  const uint8_t* pixels() const { return pixels_.get(); }
  // Writable, so that a caller can convert the pixels in place instead of copying 400 MB.
  uint8_t* pixels() { return pixels_.get(); }

 private:
  ImageSize size_;
  std::unique_ptr<uint8_t[]> pixels_;
};

// Ancillary chunks (text, ICC profiles) are kept by libspng while a file is read, some of them
// decompressed; these bound that storage whatever the file declares.
inline constexpr size_t PNG_CHUNK_SIZE_LIMIT = 16 * 1024 * 1024;
inline constexpr size_t PNG_CHUNK_CACHE_LIMIT = 32 * 1024 * 1024;

// The size in the header chunk, after libspng has checked the signature, the header's fields and
// every chunk before the image data, checksums included.
PngResult<ImageSize> read_png_size(std::string_view file);

// Decodes the whole file, every checksum checked, up to its end chunk. Fails before decoding when
// width x height x 4 exceeds max_image_bytes, and when the pixel memory cannot be had.
PngResult<RgbaImage> decode_png_rgba(std::string_view file, size_t max_image_bytes);

// The same decoding and the same limit as decode_png_rgba, but each row is dropped as soon as it
// is decoded: memory stays at a few rows however large the image. Returns the decoded size.
PngResult<ImageSize> check_png_decodes(std::string_view file, size_t max_image_bytes);

}  // namespace pelvorn::png
