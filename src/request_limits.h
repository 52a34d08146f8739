// The host's built-in limits on what a request may carry. Nothing is configured: every limit is
// here. Includes nothing of the host.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelvorn {

// Native-messaging frames from the browser: 1 byte to 8 MiB.
inline constexpr uint32_t MAX_NATIVE_MESSAGE_BYTES = 8'388'608;

// Identifiers: ASCII letters, digits, '-', '.', ':' and '_', counted in bytes.
inline constexpr size_t REQUEST_ID_MAX_BYTES = 128;
inline constexpr size_t INTENT_ID_MAX_BYTES = 160;  // submit and get_job alike

// A submit's plain texts, in bytes of UTF-8.
inline constexpr size_t PRINTER_MAX_BYTES = 256;
inline constexpr size_t TITLE_MAX_BYTES = 200;
inline constexpr size_t MEDIA_MAX_BYTES = 128;

inline constexpr uint32_t MIN_COPIES = 1;
inline constexpr uint32_t MAX_COPIES = 10;
inline constexpr uint32_t MIN_DPI = 72;
inline constexpr uint32_t MAX_DPI = 1200;

// The raster: its Base64 text, the PNG file, its sides, and what the decoder may allocate.
inline constexpr size_t MAX_BASE64_TEXT_BYTES = 6'990'522;
inline constexpr size_t MAX_PNG_BYTES = 5'242'880;
inline constexpr uint32_t MIN_RASTER_PX = 16;
inline constexpr uint32_t MAX_RASTER_PX = 10'000;
inline constexpr size_t MAX_DECODED_IMAGE_BYTES = 536'870'912;

}  // namespace pelvorn
