#include "common/png.h"

#include <spng.h>

#include <new>

namespace pelvorn::png {
namespace {

struct CtxFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxFree>;

PngError spng_failure(int rc) { return {spng_strerror(rc)}; }

struct Opened {
  Ctx ctx;
  ImageSize size;
};

// A decoder context over the file with its header read. A bad checksum is an error for every
// chunk, ancillary ones included (libspng would quietly drop those).
PngResult<Opened> open_png(std::string_view file) {
  Ctx ctx(spng_ctx_new(0));
  if (!ctx) return fail(PngError{"out of memory"});
  if (int rc = spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR)) {
    return fail(spng_failure(rc));
  }
  if (int rc = spng_set_chunk_limits(ctx.get(), PNG_CHUNK_SIZE_LIMIT, PNG_CHUNK_CACHE_LIMIT)) {
    return fail(spng_failure(rc));
  }
  if (file.empty()) return fail(PngError{"empty file"});
  if (int rc = spng_set_png_buffer(ctx.get(), file.data(), file.size())) {
    return fail(spng_failure(rc));
  }
  spng_ihdr ihdr{};
  if (int rc = spng_get_ihdr(ctx.get(), &ihdr)) return fail(spng_failure(rc));
  return Opened{std::move(ctx), ImageSize{ihdr.width, ihdr.height}};
}

// The header is read and the size known before any pixel memory is taken.
PngResult<Opened> open_within_limit(std::string_view file, size_t max_image_bytes) {
  auto opened = open_png(file);
  if (!opened) return opened;
  const ImageSize s = opened->size;
  // libspng refuses sizes above 2^31 - 1, so the product fits 64 bits.
  const uint64_t bytes = uint64_t{s.width} * s.height * 4;
  if (bytes > max_image_bytes) {
    return fail(
        PngError{"the decoded image would exceed " + std::to_string(max_image_bytes) + " bytes"});
  }
  return opened;
}

// Decodes every row as 8-bit RGBA, then reads the chunks after the image data up to IEND. Row n
// goes to image + n * stride; with no image, every row goes to `scratch` (one row long) and is
// overwritten by the next.
PngResult<ImageSize> decode_rows(spng_ctx* ctx, ImageSize size, uint8_t* image, uint8_t* scratch) {
  const size_t stride = size_t{size.width} * 4;
  if (int rc = spng_decode_image(ctx, nullptr, 0, SPNG_FMT_RGBA8,
                                 SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE)) {
    return fail(spng_failure(rc));
  }
  int rc = 0;
  do {
    spng_row_info info{};
    rc = spng_get_row_info(ctx, &info);
    if (rc) break;
    uint8_t* row = image ? image + size_t{info.row_num} * stride : scratch;
    rc = spng_decode_row(ctx, row, stride);
  } while (rc == 0);
  if (rc != SPNG_EOI) return fail(spng_failure(rc));
  if (int end = spng_decode_chunks(ctx)) return fail(spng_failure(end));
  return size;
}

}  // namespace

PngResult<ImageSize> read_png_size(std::string_view file) {
  auto opened = open_png(file);
  if (!opened) return fail(std::move(opened).error());
  // libspng checks a chunk's checksum when it reads on past it: reading the chunks before the
  // image data settles the header's.
  if (int rc = spng_decode_chunks(opened->ctx.get())) return fail(spng_failure(rc));
  return opened->size;
}

PngResult<RgbaImage> decode_png_rgba(std::string_view file, size_t max_image_bytes) {
  auto opened = open_within_limit(file, max_image_bytes);
  if (!opened) return fail(std::move(opened).error());
  const ImageSize size = opened->size;
  const size_t bytes = size_t{size.width} * 4 * size.height;
  // Not zero-filled: every row is written by the decoder before anyone reads it (all seven passes
  // of an interlaced image together cover every pixel), and a failed decode drops the buffer.
  std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[bytes]);
  if (!pixels) return fail(PngError{"out of memory"});
  auto decoded = decode_rows(opened->ctx.get(), size, pixels.get(), nullptr);
  if (!decoded) return fail(std::move(decoded).error());
  return RgbaImage(size, std::move(pixels));
}

PngResult<ImageSize> check_png_decodes(std::string_view file, size_t max_image_bytes) {
  auto opened = open_within_limit(file, max_image_bytes);
  if (!opened) return fail(std::move(opened).error());
  const ImageSize size = opened->size;
  std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[size_t{size.width} * 4]());
  if (!row) return fail(PngError{"out of memory"});
  return decode_rows(opened->ctx.get(), size, nullptr, row.get());
}

}  // namespace pelvorn::png
