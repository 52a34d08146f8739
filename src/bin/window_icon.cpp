/*
 * Turns the embedded PNG into a Windows icon. The PNG is decoded to RGBA and must be 128 x 128,
 * then copied into a top-down 32-bit DIB section with red and blue swapped. The DIB is paired with
 * a one-bit mask bitmap and handed to CreateIconIndirect. Any failure along the way yields an
 * empty icon.
 */
#include "bin/window_icon.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/png.h"

namespace pelvorn::status {

// The icon PNG, embedded at build time from assets/.
extern const unsigned char WINDOW_ICON_PNG[];
extern const size_t WINDOW_ICON_PNG_SIZE;

namespace {
constexpr uint32_t ICON_SIZE = 128;
}  // namespace

UniqueIcon make_window_icon() {
  auto image = png::decode_png_rgba(
      std::string_view(reinterpret_cast<const char*>(WINDOW_ICON_PNG), WINDOW_ICON_PNG_SIZE),
      size_t{ICON_SIZE} * ICON_SIZE * 4);
  if (!image || image->width() != ICON_SIZE || image->height() != ICON_SIZE) return {};
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = ICON_SIZE;
  header.bV5Height = -static_cast<LONG>(ICON_SIZE);  // rows from the top
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  // With these masks each little-endian 32-bit pixel lies in memory as B, G, R, A, so the copy
  // below swaps bytes 0 and 2 of every RGBA pixel.
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  UniqueBitmap color;
  {
    WindowDc screen(nullptr);
    color.reset(CreateDIBSection(screen.get(), reinterpret_cast<BITMAPINFO*>(&header),
                                 DIB_RGB_COLORS, &bits, nullptr, 0));
  }
  if (!color) return {};
  const uint8_t* rgba = image->pixels();
  auto* bgra = static_cast<uint8_t*>(bits);
  for (size_t i = 0; i < image->byte_count(); i += 4) {
    bgra[i] = rgba[i + 2];
    bgra[i + 1] = rgba[i + 1];
    bgra[i + 2] = rgba[i];
    bgra[i + 3] = rgba[i + 3];
  }
  UniqueBitmap mask(CreateBitmap(ICON_SIZE, ICON_SIZE, 1, 1, nullptr));
  if (!mask) return {};
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask.get();
  info.hbmColor = color.get();
  // The icon holds copies of both bitmaps: they go when this returns.
  return UniqueIcon(CreateIconIndirect(&info));
}

}  // namespace pelvorn::status
