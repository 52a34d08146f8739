#include "submit_validation.h"

#include <array>

#include "base64.h"
#include "common/png.h"
#include "identifiers.h"

namespace pelvorn {
namespace {

constexpr uint64_t U16_MAX = 0xFFFF;
constexpr uint64_t U32_MAX = 0xFFFFFFFF;

// One member of a payload, or null when its key is missing.
using Field = json::Value*;

// The members of an object by name, or the elements of an array of exactly N values in order;
// nullopt for anything else.
template <size_t N>
std::optional<std::array<Field, N>> fields_of(json::Value& value,
                                              const std::array<const char*, N>& names) {
  std::array<Field, N> fields{};
  if (json::Object* object = value.as_object()) {
    for (size_t i = 0; i < N; ++i) {
      auto it = object->find(names[i]);
      fields[i] = it == object->end() ? nullptr : &it->second;
    }
    return fields;
  }
  if (json::Array* array = value.as_array()) {
    if (array->size() != N) return std::nullopt;
    for (size_t i = 0; i < N; ++i) fields[i] = &(*array)[i];
    return fields;
  }
  return std::nullopt;
}

// Moves the text out of the payload.
bool read_text(Field f, std::string& out) {
  std::string* s = f ? f->as_string() : nullptr;
  if (!s) return false;
  out = std::move(*s);
  return true;
}

// A number written as a non-negative integer no greater than `max`: not 1.0, not -1, not null.
bool read_unsigned(Field f, uint64_t max, uint64_t& out) {
  const json::Number* n = f ? f->as_number() : nullptr;
  if (!n || n->form != json::Number::Form::Unsigned || n->u > max) return false;
  out = n->u;
  return true;
}

template <class T>
bool read_unsigned_into(Field f, uint64_t max, T& out) {
  uint64_t v = 0;
  if (!read_unsigned(f, max, v)) return false;
  out = static_cast<T>(v);
  return true;
}

bool read_copies(Field f, uint16_t& out) {
  if (!f) {
    out = 1;
    return true;
  }
  return read_unsigned_into(f, U16_MAX, out);
}

bool read_media(Field f, std::optional<std::string>& out) {
  if (!f || f->is_null()) {
    out.reset();
    return true;
  }
  std::string text;
  if (!read_text(f, text)) return false;
  out = std::move(text);
  return true;
}

bool media_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// C0 controls, DEL and the C1 controls. The text is UTF-8, where C1 controls are exactly the two
// bytes 0xC2 0x80 to 0xC2 0x9F, and 0xC2 is never a continuation byte.
bool has_control_character(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

HostStatus check_plain_text(const char* field, const std::string& text, size_t largest) {
  if (text.empty() || text.size() > largest || has_control_character(text)) {
    return fail(
        HostError{std::string(field) + " is empty, too long, or contains control characters.",
                  code::BAD_REQUEST});
  }
  return ok_unit;
}

HostError bad_request(const char* message) { return {message, code::BAD_REQUEST}; }

// "{what} must be between {low} and {high}."
HostError out_of_range(const char* what, uint32_t low, uint32_t high) {
  return {std::string(what) + " must be between " + std::to_string(low) + " and " +
              std::to_string(high) + ".",
          code::BAD_REQUEST};
}

HostError too_large() {
  return {"The PNG label exceeds the helper limit.", code::PAYLOAD_TOO_LARGE};
}

uint32_t big_endian_u32(const std::string& bytes, size_t at) {
  return uint32_t{static_cast<unsigned char>(bytes[at])} << 24 |
         uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16 |
         uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8 |
         uint32_t{static_cast<unsigned char>(bytes[at + 3])};
}

}  // namespace

std::optional<RasterPayload> read_raster_payload(json::Value&& value) {
  auto f = fields_of<4>(value, {"format", "base64", "width_px", "height_px"});
  if (!f) return std::nullopt;
  RasterPayload raster;
  if (!read_text((*f)[0], raster.format) || !read_text((*f)[1], raster.base64) ||
      !read_unsigned_into((*f)[2], U32_MAX, raster.width_px) ||
      !read_unsigned_into((*f)[3], U32_MAX, raster.height_px)) {
    return std::nullopt;
  }
  return raster;
}

HostResult<SubmitRequest> read_submit_request(json::Value&& payload) {
  auto f =
      fields_of<7>(payload, {"intent_id", "printer", "title", "copies", "media", "dpi", "payload"});
  if (!f) return fail(error_submit_not_protocol());
  SubmitRequest request;
  if (!read_text((*f)[0], request.intent_id) || !read_text((*f)[1], request.printer) ||
      !read_text((*f)[2], request.title) || !read_copies((*f)[3], request.copies) ||
      !read_media((*f)[4], request.media) || !read_unsigned_into((*f)[5], U32_MAX, request.dpi) ||
      !(*f)[6]) {
    return fail(error_submit_not_protocol());
  }
  auto raster = read_raster_payload(std::move(*(*f)[6]));
  if (!raster) return fail(error_submit_not_protocol());
  request.payload = std::move(*raster);
  return request;
}

HostStatus check_media_token(const std::string& media) {
  return check_token("media", media, MEDIA_MAX_BYTES, media_byte);
}

HostResult<png::ImageSize> probe_png_header(const std::string& png) {
  static constexpr unsigned char SIGNATURE[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  if (png.size() < 24 || png.compare(0, 8, reinterpret_cast<const char*>(SIGNATURE), 8) != 0 ||
      png.compare(12, 4, "IHDR") != 0) {
    return fail(bad_request("The raster payload is not a PNG."));
  }
  png::ImageSize size{big_endian_u32(png, 16), big_endian_u32(png, 20)};
  if (size.width == 0 || size.height == 0) {
    return fail(bad_request("The PNG has invalid dimensions."));
  }
  return size;
}

HostResult<std::string> validate_submit(const SubmitRequest& request) {
  SubmitRequest copy = request;
  return validate_submit_in_place(copy);
}

HostResult<std::string> validate_submit_in_place(SubmitRequest& request) {
  RasterPayload& raster = request.payload;
  PELVORN_TRY(check_identifier("intent_id", request.intent_id, INTENT_ID_MAX_BYTES));
  PELVORN_TRY(check_plain_text("printer", request.printer, PRINTER_MAX_BYTES));
  PELVORN_TRY(check_plain_text("title", request.title, TITLE_MAX_BYTES));
  if (request.copies < MIN_COPIES || request.copies > MAX_COPIES)
    return fail(out_of_range("Copies", MIN_COPIES, MAX_COPIES));
  if (request.dpi < MIN_DPI || request.dpi > MAX_DPI)
    return fail(out_of_range("DPI", MIN_DPI, MAX_DPI));
  if (raster.format != "png") return fail(bad_request("Protocol 1 accepts PNG labels only."));
  auto in_range = [](uint32_t px) { return px >= MIN_RASTER_PX && px <= MAX_RASTER_PX; };
  if (!in_range(raster.width_px) || !in_range(raster.height_px)) {
    return fail(bad_request("Raster dimensions are outside the supported range."));
  }
  if (request.media) PELVORN_TRY(check_media_token(*request.media));

  // Measured before decoding, so an oversized text costs nothing more than its reading.
  if (raster.base64.size() > MAX_BASE64_TEXT_BYTES) return fail(too_large());
  // Decoded where the text lies: under Wine a fresh buffer of 5 MB costs more than decoding it.
  std::string png = std::move(raster.base64);
  raster.base64.clear();
  if (!decode_base64_in_place(png)) return fail(error_invalid_base64());
  if (png.size() > MAX_PNG_BYTES) return fail(too_large());

  auto header = probe_png_header(png);
  if (!header) return fail(std::move(header).error());
  if (header->width != raster.width_px || header->height != raster.height_px) {
    return fail(bad_request("Declared raster dimensions do not match the PNG."));
  }
  // A full decode, row by row with each row dropped at once: a damaged file is refused here,
  // before anything is written, and no image is held while the ledger is consulted.
  auto decoded = png::check_png_decodes(png, MAX_DECODED_IMAGE_BYTES);
  if (!decoded) return fail(error_invalid_png());
  if (decoded->width != raster.width_px || decoded->height != raster.height_px) {
    return fail(bad_request("The decoded PNG dimensions do not match its header."));
  }
  return png;
}

}  // namespace pelvorn
