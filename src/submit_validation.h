// Reading and checking a submit payload before anything is written or printed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json_value.h"
#include "common/png.h"
#include "host_error.h"
#include "request_limits.h"

namespace pelvorn {

struct RasterPayload {
  std::string format;
  std::string base64;
  uint32_t width_px = 0;
  uint32_t height_px = 0;
};

struct SubmitRequest {
  std::string intent_id;
  std::string printer;
  std::string title;
  uint16_t copies = 1;
  std::optional<std::string> media;
  uint32_t dpi = 0;
  RasterPayload payload;
};

// The payload as an object (keys in any order, unknown keys ignored) or as an array of the seven
// fields in declaration order. Every way of not fitting gives BAD_REQUEST "The print job does not
// match protocol 1.". The texts are moved out of the payload (megabytes of Base64 are not copied),
// so what is left of it is unspecified.
HostResult<SubmitRequest> read_submit_request(json::Value&& payload);
// The raster as an object or an array of its four fields; nullopt when it does not fit. Moves
// the texts out as above.
std::optional<RasterPayload> read_raster_payload(json::Value&& value);
// The decoded PNG file bytes, or the first failed check's error. The image is decoded as a check
// only: its pixels are never held.
HostResult<std::string> validate_submit(const SubmitRequest& request);
// The same checks in the same order, with the Base64 text decoded where it lies: the text is taken
// out of the request (payload.base64 is left empty) and becomes the PNG bytes.
HostResult<std::string> validate_submit_in_place(SubmitRequest& request);
HostStatus check_media_token(const std::string& media);
// The width and height that the IHDR chunk declares.
HostResult<png::ImageSize> probe_png_header(const std::string& png);

}  // namespace pelvorn
