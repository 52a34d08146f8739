// Any bytes as the payload of a submit message. read_submit_request either refuses it with the
// one reading error or yields a request that, written again in object form and in array form,
// reads back the same. validate_submit then reports exactly the first check that the request
// fails, in the order of the checks, worked out here from the fields themselves; a request that
// passes every check gives back the PNG file bytes whose Base64 text it sent.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "../tests/native/raster_fixtures.h"
#include "base64.h"
#include "common/json_writer.h"
#include "common/png.h"
#include "common/utf.h"
#include "fuzz_support.h"
#include "submit_validation.h"

namespace {

using namespace pelvorn;
using fuzzing::check;
using fuzzing::read_document;

// The payload members are written out of their usual order, width first and height last, so a
// request that still reads back the same shows that the reader finds payload members by name and
// not by position.
std::string raster_object(const RasterPayload& p) {
  std::string out = "{\"width_px\":" + std::to_string(p.width_px) + ",\"format\":";
  json::json_escape(p.format, out);
  out += ",\"base64\":";
  json::json_escape(p.base64, out);
  out += ",\"height_px\":" + std::to_string(p.height_px) + "}";
  return out;
}

// A missing media becomes a JSON null, which keeps the array form's fifth element in its place;
// the object form calls this only when media is present.
std::string media_value(const SubmitRequest& r) {
  if (!r.media) return "null";
  std::string out;
  json::json_escape(*r.media, out);
  return out;
}

// Payload comes first and dpi last, and copies of 1 and an absent media are left out, so rereading
// this form also checks the reader's defaults for both omitted members.
std::string object_form(const SubmitRequest& r) {
  std::string out = "{\"payload\":" + raster_object(r.payload) + ",\"intent_id\":";
  json::json_escape(r.intent_id, out);
  out += ",\"printer\":";
  json::json_escape(r.printer, out);
  out += ",\"title\":";
  json::json_escape(r.title, out);
  if (r.copies != 1) out += ",\"copies\":" + std::to_string(r.copies);  // absent means 1
  if (r.media) out += ",\"media\":" + media_value(r);
  out += ",\"dpi\":" + std::to_string(r.dpi) + "}";
  return out;
}

// Every slot is written here, copies and null media included, in the order intent_id, printer,
// title, copies, media, dpi, then the payload as a nested array of format, base64, width and
// height.
std::string array_form(const SubmitRequest& r) {
  std::string out = "[";
  json::json_escape(r.intent_id, out);
  out += ",";
  json::json_escape(r.printer, out);
  out += ",";
  json::json_escape(r.title, out);
  out += "," + std::to_string(r.copies) + "," + media_value(r) + "," + std::to_string(r.dpi) + ",[";
  json::json_escape(r.payload.format, out);
  out += ",";
  json::json_escape(r.payload.base64, out);
  out +=
      "," + std::to_string(r.payload.width_px) + "," + std::to_string(r.payload.height_px) + "]]";
  return out;
}

// Compares every field of the request and its payload; media compares equal when both are absent
// or both hold the same text.
bool same(const SubmitRequest& a, const SubmitRequest& b) {
  return a.intent_id == b.intent_id && a.printer == b.printer && a.title == b.title &&
         a.copies == b.copies && a.media == b.media && a.dpi == b.dpi &&
         a.payload.format == b.payload.format && a.payload.base64 == b.payload.base64 &&
         a.payload.width_px == b.payload.width_px && a.payload.height_px == b.payload.height_px;
}

// Request texts are valid UTF-8 (the JSON reader made sure), so their characters can be walked.
bool plain_text(const std::string& text, size_t largest) {
  // The limit counts bytes, not characters: a title of 100 two-byte characters is 200 bytes and
  // still passes a limit of 200.
  if (text.empty() || text.size() > largest) return false;
  for (size_t i = 0; i < text.size();) {
    const char32_t c = next_scalar(text, i);
    // C0 controls and DEL through the C1 range fail, so a tab (0x09) is refused, while U+00E9
    // passes.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  }
  return true;
}

// The test is made byte by byte, and every byte of a multi-byte UTF-8 sequence is neither ASCII
// alphanumeric nor in `extra`, so any non-ASCII text fails.
bool all_of_class(const std::string& text, size_t largest, std::string_view extra) {
  if (text.empty() || text.size() > largest) return false;
  for (char c : text) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alnum && extra.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// Reads four bytes from `at` as a big-endian number: 00 00 01 00 gives 256. The callers first make
// sure the file has at least 24 bytes.
uint32_t big_endian(const std::string& b, size_t at) {
  uint32_t n = 0;
  for (size_t i = at; i < at + 4; ++i) n = n << 8 | static_cast<unsigned char>(b[i]);
  return n;
}

HostError bad(std::string message) { return {std::move(message), code::BAD_REQUEST}; }

// The first failed check in the order of validation, or nullopt when all pass.
std::optional<HostError> first_failure(const SubmitRequest& r) {
  const RasterPayload& p = r.payload;
  const auto dimension = [](uint32_t px) { return px >= 16 && px <= 10'000; };
  // The checks run in the same order as validate_submit's, because the fuzz target requires
  // exactly the first failure, with its code and message.
  if (!all_of_class(r.intent_id, 160, "-.:_"))
    return bad("intent_id contains unsupported characters.");
  if (!plain_text(r.printer, 256))
    return bad("printer is empty, too long, or contains control characters.");
  if (!plain_text(r.title, 200))
    return bad("title is empty, too long, or contains control characters.");
  if (r.copies < 1 || r.copies > 10) return bad("Copies must be between 1 and 10.");
  if (r.dpi < 72 || r.dpi > 1200) return bad("DPI must be between 72 and 1200.");
  if (p.format != "png") return bad("Protocol 1 accepts PNG labels only.");
  if (!dimension(p.width_px) || !dimension(p.height_px))
    return bad("Raster dimensions are outside the supported range.");
  if (r.media && !all_of_class(*r.media, 128, "-._"))
    return bad("media contains unsupported characters.");
  // Both size checks share this error: the Base64 text length is checked before decoding, and the
  // decoded file size after.
  const HostError too_large{"The PNG label exceeds the helper limit.", code::PAYLOAD_TOO_LARGE};
  if (p.base64.size() > MAX_BASE64_TEXT_BYTES) return too_large;
  const std::optional<std::string> file = decode_base64(p.base64);
  if (!file) return bad("The raster payload is not valid base64.");
  if (file->size() > MAX_PNG_BYTES) return too_large;
  // After the eight-byte signature, offset 8 holds the first chunk's length and offset 12 its
  // type. Width is at 16 and height at 20, so 24 bytes cover both.
  if (file->size() < 24 || file->compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
      file->compare(12, 4, "IHDR") != 0) {
    return bad("The raster payload is not a PNG.");
  }
  // A zero dimension would also mismatch the declared size, which is at least 16, so this check's
  // place decides which message is reported.
  if (big_endian(*file, 16) == 0 || big_endian(*file, 20) == 0)
    return bad("The PNG has invalid dimensions.");
  if (big_endian(*file, 16) != p.width_px || big_endian(*file, 20) != p.height_px) {
    return bad("Declared raster dimensions do not match the PNG.");
  }
  // Only this step decodes the whole image, bounded by MAX_DECODED_IMAGE_BYTES.
  auto decoded = png::check_png_decodes(*file, MAX_DECODED_IMAGE_BYTES);
  if (!decoded) return bad("The raster payload is not a valid PNG image.");
  if (decoded->width != p.width_px || decoded->height != p.height_px) {
    return bad("The decoded PNG dimensions do not match its header.");
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Larger inputs add nothing that smaller ones cannot reach, and keep each run short.
  if (size > 64 * 1024) return 0;
  // Inputs that are not exactly one JSON document are skipped, because read_submit_request only
  // ever receives a parsed value.
  json::Value payload;
  if (!read_document(std::string_view(reinterpret_cast<const char*>(data), size), payload))
    return 0;

  HostResult<SubmitRequest> request = read_submit_request(std::move(payload));
  if (!request.ok()) {
    // Every refusal, whatever its cause, must be this one error.
    check(request.error() ==
          HostError{"The print job does not match protocol 1.", code::BAD_REQUEST});
    return 0;
  }
  for (const std::string& again : {object_form(*request), array_form(*request)}) {
    json::Value value;
    check(read_document(again, value));
    HostResult<SubmitRequest> reread = read_submit_request(std::move(value));
    check(reread.ok() && same(*request, *reread));
  }

  HostResult<std::string> validated = validate_submit(*request);
  const std::optional<HostError> expected = first_failure(*request);
  if (expected) {
    check(!validated.ok() && validated.error() == *expected);
  } else {
    // Encoding the returned bytes again must reproduce the sent text exactly, so any Base64 text
    // that validation accepts must be the text encode_base64 writes.
    check(validated.ok() && testing::encode_base64(*validated) == request->payload.base64);
  }
  return 0;
}
