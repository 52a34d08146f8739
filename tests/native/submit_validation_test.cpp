/*
 * Tests for reading a submit request from JSON and for checking it. read_submit_request turns
 * either an object or a seven-element array into a SubmitRequest, and refuses any shape misfit
 * with one BAD_REQUEST message. validate_submit then runs the field checks in a fixed order,
 * reports only the first failure, and on success returns the decoded PNG bytes. Most check tests
 * start from valid_request, change one field through run_cases and compare the whole HostError.
 * The last test feeds a PNG suite directory through the same path when that directory is present.
 */
#include "submit_validation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>

#include "common/json_writer.h"
#include "raster_fixtures.h"
#include "test_suites.h"

namespace pelvorn {
namespace {

using testing::encode_base64;
using testing::make_png;
using testing::read_file;
using testing::with_header_size;

// Expected messages, compared exactly with the text of the errors.
const char* const NOT_PROTOCOL = "The print job does not match protocol 1.";
const char* const NOT_BASE64 = "The raster payload is not valid base64.";
const char* const NOT_A_PNG = "The raster payload is not a PNG.";
const char* const INVALID_PNG = "The raster payload is not a valid PNG image.";
const char* const TOO_LARGE = "The PNG label exceeds the helper limit.";

// Bad JSON fails the test through the EXPECT and yields a default value, which the reader then
// refuses.
json::Value parse(std::string_view text) {
  json::Reader reader(text);
  auto value = json::read_value(reader);
  EXPECT_TRUE(value) << text;
  return value ? std::move(value).value() : json::Value();
}

// Built once on first use and shared by every test; 40 x 24 matches the sizes declared in
// payload_text.
const std::string& label_png() {
  static const std::string png = make_png(40, 24);
  return png;
}

// A payload that passes every check, as JSON text; `extra` members are added at the end.
std::string payload_text(const std::string& members = "") {
  // The extra members go after the payload, just before the closing brace. Because the last
  // repeated key wins, a trailing "copies":7 member reads as copies 7 instead of 2.
  return R"({"intent_id":"job-1:a.b_c","printer":"Label Writer","title":"Parcel 7",)"
         R"("copies":2,"media":"w4h6","dpi":203,"payload":{"format":"png","base64":")" +
         encode_base64(label_png()) + R"(","width_px":40,"height_px":24})" + members + "}";
}

// Fails the test if the base payload is not read, so every check test starts from a request known
// to read.
SubmitRequest valid_request() {
  auto request = read_submit_request(parse(payload_text()));
  EXPECT_TRUE(request);
  return std::move(request).value();
}

// ----- Reading

TEST(ReadSubmitRequest, ReadsTheObjectForm) {
  auto request = read_submit_request(parse(payload_text()));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->intent_id, "job-1:a.b_c");
  EXPECT_EQ(request->printer, "Label Writer");
  EXPECT_EQ(request->title, "Parcel 7");
  EXPECT_EQ(request->copies, 2);
  EXPECT_EQ(request->media, "w4h6");
  EXPECT_EQ(request->dpi, 203u);
  EXPECT_EQ(request->payload.format, "png");
  EXPECT_EQ(request->payload.base64, encode_base64(label_png()));
  EXPECT_EQ(request->payload.width_px, 40u);
  EXPECT_EQ(request->payload.height_px, 24u);
}

// The array form lists intent_id, printer, title, copies, media, dpi and the raster, in that
// order. The raster array lists format, Base64 text, width and height.
TEST(ReadSubmitRequest, ReadsTheArrayForms) {
  const std::string b64 = encode_base64(label_png());
  auto request =
      read_submit_request(parse(R"(["i","p","t",3,null,300,["png",")" + b64 + R"(",40,24]])"));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->copies, 3);
  EXPECT_FALSE(request->media);
  EXPECT_EQ(request->dpi, 300u);
  EXPECT_EQ(request->payload.width_px, 40u);
  EXPECT_TRUE(validate_submit(*request));

  // The raster as an object inside the array form, and as an array inside the object form.
  EXPECT_TRUE(read_submit_request(
      parse(R"(["i","p","t",1,"m",300,{"format":"png","base64":"","width_px":1,"height_px":2}])")));
  EXPECT_TRUE(read_submit_request(
      parse(R"({"intent_id":"i","printer":"p","title":"t","dpi":1,"payload":["png","",1,2]})")));
}

// Key order does not matter. Copies falls back to 1 and media to none when they are left out.
TEST(ReadSubmitRequest, DefaultsAndIgnoredKeys) {
  auto bare = read_submit_request(
      parse(R"({"payload":{"height_px":2,"width_px":1,"base64":"","format":"png"},"dpi":1,)"
            R"("title":"t","printer":"p","intent_id":"i"})"));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->copies, 1);
  EXPECT_FALSE(bare->media);

  // A null media reads the same as an absent one.
  auto null_media = read_submit_request(parse(payload_text(R"(,"media":null)")));
  ASSERT_TRUE(null_media);
  EXPECT_FALSE(null_media->media);

  // Unknown keys, whatever their values, and names in another letter case are ignored.
  auto extra = read_submit_request(parse(
      payload_text(R"(,"Copies":99,"x":[1,{"a":[]}],"y":{"copies":0},"z":null,"INTENT_ID":5)")));
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->copies, 2);
  auto raster_extra = read_submit_request(
      parse(R"({"intent_id":"i","printer":"p","title":"t","dpi":1,"payload":)"
            R"({"format":"png","base64":"","width_px":1,"height_px":2,"extra":{"deep":[[[]]]}}})"));
  EXPECT_TRUE(raster_extra);

  // The last of repeated keys counts.
  auto repeated = read_submit_request(parse(payload_text(R"(,"copies":7)")));
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->copies, 7);
}

// The reader only enforces what the field types hold: copies 65535 reads while 70000 does not, and
// dpi 4294967295 reads while 4294967296 does not. The narrower ranges belong to validate_submit.
TEST(ReadSubmitRequest, NumbersOutOfTheirRangesAreReadThenRefusedByTheChecks) {
  for (const char* copies : {"0", "11", "65535"}) {
    auto request = read_submit_request(parse(payload_text(std::string(",\"copies\":") + copies)));
    ASSERT_TRUE(request) << copies;
    auto checked = validate_submit(*request);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), (HostError{"Copies must be between 1 and 10.", code::BAD_REQUEST}));
  }
  auto dpi = read_submit_request(parse(payload_text(R"(,"dpi":4294967295)")));
  ASSERT_TRUE(dpi);
  EXPECT_EQ(dpi->dpi, 4294967295u);
}

TEST(ReadSubmitRequest, EveryMisfitIsTheSameError) {
  const std::string b64 = encode_base64(label_png());
  const std::string arr_tail = R"(["png",")" + b64 + R"(",40,24])";
  // Non-integer spellings such as 1.0 and 1e0 are refused even where the value is whole. So are
  // wrong kinds, nulls for required fields, missing keys, key names in another case, and arrays
  // with six or eight values.
  const std::string cases[] = {
      "null",
      "true",
      "5",
      "\"submit\"",
      "[]",
      "{}",
      payload_text(R"(,"copies":70000)"),
      payload_text(R"(,"copies":1.0)"),
      payload_text(R"(,"copies":1e0)"),
      payload_text(R"(,"copies":-1)"),
      payload_text(R"(,"copies":null)"),
      payload_text(R"(,"copies":"1")"),
      payload_text(R"(,"dpi":4294967296)"),
      payload_text(R"(,"dpi":203.0)"),
      payload_text(R"(,"dpi":null)"),
      payload_text(R"(,"media":5)"),
      payload_text(R"(,"media":["a"])"),
      payload_text(R"(,"intent_id":7)"),
      payload_text(R"(,"intent_id":null)"),
      payload_text(R"(,"printer":{})"),
      payload_text(R"(,"title":false)"),
      payload_text(R"(,"payload":null)"),
      payload_text(R"(,"payload":"png")"),
      payload_text(R"(,"payload":{"format":"png","base64":"","width_px":-1,"height_px":2})"),
      payload_text(R"(,"payload":{"format":"png","base64":"","width_px":1.5,"height_px":2})"),
      payload_text(
          R"(,"payload":{"format":"png","base64":"","width_px":4294967296,"height_px":2})"),
      payload_text(R"(,"payload":{"format":1,"base64":"","width_px":1,"height_px":2})"),
      payload_text(R"(,"payload":{"format":"png","base64":null,"width_px":1,"height_px":2})"),
      payload_text(R"(,"payload":{"format":"png","base64":"","width_px":1})"),
      payload_text(R"(,"payload":["png","",1])"),
      payload_text(R"(,"payload":["png","",1,2,3])"),
      // Required keys missing.
      R"({"printer":"p","title":"t","dpi":1,"payload":["png","",1,2]})",
      R"({"intent_id":"i","title":"t","dpi":1,"payload":["png","",1,2]})",
      R"({"intent_id":"i","printer":"p","dpi":1,"payload":["png","",1,2]})",
      R"({"intent_id":"i","printer":"p","title":"t","payload":["png","",1,2]})",
      R"({"intent_id":"i","printer":"p","title":"t","dpi":1})",
      R"({"Intent_id":"i","printer":"p","title":"t","dpi":1,"payload":["png","",1,2]})",
      // Array forms with six or eight values, or values of the wrong kind.
      R"(["i","p","t",1,null,300])",
      R"(["i","p","t",1,null,300,)" + arr_tail + R"(,null])",
      R"(["i","p","t",null,null,300,)" + arr_tail + "]",
      R"(["i","p","t",1,7,300,)" + arr_tail + "]",
  };
  for (const std::string& text : cases) {
    auto request = read_submit_request(parse(text));
    // The text is cut to 200 characters so the failure message does not print a long Base64
    // payload.
    ASSERT_FALSE(request) << text.substr(0, 200);
    EXPECT_EQ(request.error(), (HostError{NOT_PROTOCOL, code::BAD_REQUEST}));
  }
  // A default-built value is refused like any other non-request.
  EXPECT_FALSE(read_submit_request(json::Value()));
}

// ----- Checks

struct CheckCase {
  std::string what;
  std::function<void(SubmitRequest&)> change;
  const char* code;  // null: passes every check
  std::string message;
};

// Each case starts from a fresh valid request and changes it; a null code means the request must
// still pass. An ASSERT failure returns from run_cases, so the remaining cases of that call are
// skipped.
void run_cases(const std::vector<CheckCase>& cases) {
  for (const CheckCase& c : cases) {
    SubmitRequest request = valid_request();
    c.change(request);
    auto checked = validate_submit(request);
    if (!c.code) {
      EXPECT_TRUE(checked) << c.what << ": " << (checked ? "" : checked.error().message);
      continue;
    }
    ASSERT_FALSE(checked) << c.what;
    EXPECT_EQ(checked.error(), (HostError{c.message, c.code})) << c.what;
  }
}

std::string repeat(std::string_view unit, size_t times) {
  std::string s;
  for (size_t i = 0; i < times; ++i) s += unit;
  return s;
}

// Success returns the decoded bytes, here exactly the PNG that was encoded.
TEST(ValidateSubmit, ValidRequestYieldsTheDecodedPng) {
  auto checked = validate_submit(valid_request());
  ASSERT_TRUE(checked);
  EXPECT_EQ(*checked, label_png());
}

TEST(ValidateSubmit, TextFields) {
  const char* B = code::BAD_REQUEST;
  const std::string id_msg = "intent_id contains unsupported characters.";
  const std::string printer_msg = "printer is empty, too long, or contains control characters.";
  const std::string title_msg = "title is empty, too long, or contains control characters.";
  // Limits seen here: intent_id up to 160 characters from a limited set, printer up to 256 bytes,
  // and title up to 200 characters. The printer limit counts bytes: 85 three-byte characters plus
  // one letter make 256 bytes and pass, while 86 make 258 and fail. Control characters are
  // refused, including U+0085 and U+009F, while U+00A0 and U+2028 pass.
  run_cases({
      {"intent_id 160", [](auto& r) { r.intent_id = std::string(160, 'a'); }, nullptr, ""},
      {"intent_id 161", [](auto& r) { r.intent_id = std::string(161, 'a'); }, B, id_msg},
      {"intent_id empty", [](auto& r) { r.intent_id = ""; }, B, id_msg},
      {"intent_id space", [](auto& r) { r.intent_id = "a b"; }, B, id_msg},
      {"intent_id slash", [](auto& r) { r.intent_id = "a/b"; }, B, id_msg},
      {"intent_id non-ASCII", [](auto& r) { r.intent_id = "caf\xC3\xA9"; }, B, id_msg},
      {"printer 256", [](auto& r) { r.printer = std::string(256, 'p'); }, nullptr, ""},
      {"printer 257", [](auto& r) { r.printer = std::string(257, 'p'); }, B, printer_msg},
      {"printer 85 three-byte characters",
       [](auto& r) { r.printer = repeat("\xE2\x82\xAC", 85) + "x"; }, nullptr, ""},
      {"printer 86 three-byte characters", [](auto& r) { r.printer = repeat("\xE2\x82\xAC", 86); },
       B, printer_msg},
      {"printer empty", [](auto& r) { r.printer = ""; }, B, printer_msg},
      {"printer DEL", [](auto& r) { r.printer = "a\x7F"; }, B, printer_msg},
      {"printer NUL", [](auto& r) { r.printer = std::string("a\0b", 3); }, B, printer_msg},
      {"printer U+009F", [](auto& r) { r.printer = "a\xC2\x9F"; }, B, printer_msg},
      {"printer U+00A0", [](auto& r) { r.printer = "a\xC2\xA0"; }, nullptr, ""},
      {"title 200", [](auto& r) { r.title = std::string(200, 't'); }, nullptr, ""},
      {"title 201", [](auto& r) { r.title = std::string(201, 't'); }, B, title_msg},
      {"title tab", [](auto& r) { r.title = "a\tb"; }, B, title_msg},
      {"title line feed", [](auto& r) { r.title = "a\nb"; }, B, title_msg},
      {"title U+0085",
       [](auto& r) {
         // The literal is split so that the "b" is not taken as another hex digit of the escape
         // before it.
         r.title =
             "a\xC2\x85"
             "b";
       },
       B, title_msg},
      {"title U+2028",
       [](auto& r) {
         // Split for the same reason, so the escape ends where intended.
         r.title =
             "a\xE2\x80\xA8"
             "b";
       },
       nullptr, ""},
      {"title emoji", [](auto& r) { r.title = "\xF0\x9F\x93\xA6 box"; }, nullptr, ""},
  });
}

TEST(ValidateSubmit, NumbersFormatAndMedia) {
  const char* B = code::BAD_REQUEST;
  const std::string copies_msg = "Copies must be between 1 and 10.";
  const std::string dpi_msg = "DPI must be between 72 and 1200.";
  const std::string range_msg = "Raster dimensions are outside the supported range.";
  const std::string media_msg = "media contains unsupported characters.";
  // Accepted ranges, checked at both ends: copies 1 to 10 and dpi 72 to 1200. Format must be
  // exactly lowercase "png". Width and height are refused at 15 and 10001. Media must be 1 to 128
  // characters of letters, digits, '-', '.' and '_'.
  run_cases({
      {"copies 1", [](auto& r) { r.copies = 1; }, nullptr, ""},
      {"copies 10", [](auto& r) { r.copies = 10; }, nullptr, ""},
      {"copies 0", [](auto& r) { r.copies = 0; }, B, copies_msg},
      {"copies 11", [](auto& r) { r.copies = 11; }, B, copies_msg},
      {"dpi 72", [](auto& r) { r.dpi = 72; }, nullptr, ""},
      {"dpi 1200", [](auto& r) { r.dpi = 1200; }, nullptr, ""},
      {"dpi 71", [](auto& r) { r.dpi = 71; }, B, dpi_msg},
      {"dpi 1201", [](auto& r) { r.dpi = 1201; }, B, dpi_msg},
      {"format PNG", [](auto& r) { r.payload.format = "PNG"; }, B,
       "Protocol 1 accepts PNG labels only."},
      {"format empty", [](auto& r) { r.payload.format = ""; }, B,
       "Protocol 1 accepts PNG labels only."},
      {"width 15", [](auto& r) { r.payload.width_px = 15; }, B, range_msg},
      {"width 10001", [](auto& r) { r.payload.width_px = 10001; }, B, range_msg},
      {"height 15", [](auto& r) { r.payload.height_px = 15; }, B, range_msg},
      {"height 10001", [](auto& r) { r.payload.height_px = 10001; }, B, range_msg},
      {"no media", [](auto& r) { r.media.reset(); }, nullptr, ""},
      {"media 128", [](auto& r) { r.media = std::string(128, 'm'); }, nullptr, ""},
      {"media all classes", [](auto& r) { r.media = "Az09-._"; }, nullptr, ""},
      {"media 129", [](auto& r) { r.media = std::string(129, 'm'); }, B, media_msg},
      {"media empty", [](auto& r) { r.media = ""; }, B, media_msg},
      {"media colon", [](auto& r) { r.media = "na:4x6"; }, B, media_msg},
      {"media space", [](auto& r) { r.media = "4 x 6"; }, B, media_msg},
  });
}

TEST(ValidateSubmit, Base64AndSizes) {
  const char* B = code::BAD_REQUEST;
  const char* L = code::PAYLOAD_TOO_LARGE;
  // The decoder is strict. Line breaks, a trailing CR LF, missing padding, the URL-safe alphabet
  // and nonzero trailing bits are all refused. An empty text decodes to no bytes and fails as not
  // a PNG.
  const std::string good = encode_base64(label_png());
  // 5,242,884 bytes: a valid text of 6,990,512 bytes that decodes past the limit.
  const std::string over = encode_base64(std::string(MAX_PNG_BYTES + 4, '\0'));
  // 5,242,884 bytes is 1,747,628 groups of three, and each group encodes to four characters.
  ASSERT_EQ(over.size(), 6'990'512u);
  // MAX_PNG_BYTES is 5 MiB, 5,242,880 bytes, which encodes to 6,990,508 characters. It decodes to
  // exactly the limit, passes the size checks and fails later as not a PNG.
  const std::string at_limit = encode_base64(std::string(MAX_PNG_BYTES, '\0'));
  // Text length is checked before decoding. 6,990,523 characters are refused as too large even
  // when all are 'A'. 6,990,522 pass that check and then fail decoding, since that length is not a
  // multiple of four.
  run_cases({
      {"6,990,523 bytes", [](auto& r) { r.payload.base64 = std::string(6'990'523, 'A'); }, L,
       TOO_LARGE},
      {"8 MiB of garbage", [](auto& r) { r.payload.base64 = std::string(8 << 20, '!'); }, L,
       TOO_LARGE},
      {"6,990,522 bytes, not Base64",
       [](auto& r) { r.payload.base64 = std::string(6'990'522, 'A'); }, B, NOT_BASE64},
      {"6,990,512 bytes", [&](auto& r) { r.payload.base64 = over; }, L, TOO_LARGE},
      {"exactly 5 MiB decoded", [&](auto& r) { r.payload.base64 = at_limit; }, B, NOT_A_PNG},
      {"line break",
       [&](auto& r) { r.payload.base64 = good.substr(0, 76) + "\n" + good.substr(76); }, B,
       NOT_BASE64},
      {"CR LF at the end", [&](auto& r) { r.payload.base64 = good + "\r\n"; }, B, NOT_BASE64},
      {"padding left out", [](auto& r) { r.payload.base64 = "Zg"; }, B, NOT_BASE64},
      {"URL-safe", [](auto& r) { r.payload.base64 = "-_-_"; }, B, NOT_BASE64},
      {"trailing bits", [](auto& r) { r.payload.base64 = "Zh=="; }, B, NOT_BASE64},
      {"empty", [](auto& r) { r.payload.base64 = ""; }, B, NOT_A_PNG},
  });
}

// Just the first 24 bytes of a PNG: the signature, the IHDR chunk name at offset 12, and width 40
// and height 24 as big-endian words at offsets 16 and 20. This is enough for the header checks but
// not for decoding.
TEST(ValidateSubmit, PngHeaderAndDecode) {
  const char* B = code::BAD_REQUEST;
  std::string fake(24, '\0');
  fake.replace(0, 8, "\x89PNG\r\n\x1A\n");
  fake.replace(12, 4, "IHDR");
  testing::put_be32(fake, 16, 40);
  testing::put_be32(fake, 20, 24);
  std::string no_ihdr = fake;
  no_ihdr.replace(12, 4, "IHDX");
  std::string bad_signature = fake;
  bad_signature[1] = 'Q';
  std::string zero_width = fake;
  testing::put_be32(zero_width, 16, 0);
  std::string zero_height = fake;
  testing::put_be32(zero_height, 20, 0);
  // Captures the bytes by value, so each case carries its own image.
  auto set_png = [](std::string png) {
    return [png](SubmitRequest& r) { r.payload.base64 = encode_base64(png); };
  };
  std::string bad_crc = label_png();
  bad_crc[label_png().size() - 13] ^= 0x40;
  // Header problems such as fewer than 24 bytes, a wrong signature or a missing IHDR give
  // NOT_A_PNG, and zero sizes give invalid dimensions. Declared sizes must equal the header's.
  // Full decoding catches a damaged checksum, truncation, or a header that does not fit the data.
  run_cases({
      {"23 bytes", set_png(fake.substr(0, 23)), B, NOT_A_PNG},
      {"signature", set_png(bad_signature), B, NOT_A_PNG},
      {"no IHDR", set_png(no_ihdr), B, NOT_A_PNG},
      {"zero width", set_png(zero_width), B, "The PNG has invalid dimensions."},
      {"zero height", set_png(zero_height), B, "The PNG has invalid dimensions."},
      {"24-byte fake", set_png(fake), B, INVALID_PNG},
      {"damaged checksum", set_png(bad_crc), B, INVALID_PNG},
      {"truncated", set_png(label_png().substr(0, label_png().size() - 20)), B, INVALID_PNG},
      {"swapped dimensions",
       [](auto& r) {
         r.payload.base64 = encode_base64(make_png(400, 300));
         r.payload.width_px = 300;
         r.payload.height_px = 400;
       },
       B, "Declared raster dimensions do not match the PNG."},
      {"400 x 300 declared right",
       [](auto& r) {
         r.payload.base64 = encode_base64(make_png(400, 300));
         r.payload.width_px = 400;
         r.payload.height_px = 300;
       },
       nullptr, ""},
      {"10,000 x 10,000 header bomb",
       [](auto& r) {
         // The header claims 10,000 x 10,000 over the data of a 16 x 16 image. The declared sizes
         // agree with the header, so only decoding can refuse it.
         r.payload.base64 = encode_base64(with_header_size(make_png(16, 16), 10'000, 10'000));
         r.payload.width_px = 10'000;
         r.payload.height_px = 10'000;
       },
       B, INVALID_PNG},
  });
}

// The checks run in a fixed order and stop at the first failure. Each case breaks two fields, and
// the error names the one checked earlier, for example media before the length of the Base64 text.
TEST(ValidateSubmit, OnlyTheFirstFailedCheckIsReported) {
  const char* B = code::BAD_REQUEST;
  run_cases({
      {"intent_id and copies",
       [](auto& r) {
         r.intent_id = "";
         r.copies = 0;
       },
       B, "intent_id contains unsupported characters."},
      {"printer and title",
       [](auto& r) {
         r.printer = "";
         r.title = "";
       },
       B, "printer is empty, too long, or contains control characters."},
      {"copies and dpi",
       [](auto& r) {
         r.copies = 11;
         r.dpi = 1;
       },
       B, "Copies must be between 1 and 10."},
      {"format and width",
       [](auto& r) {
         r.payload.format = "gif";
         r.payload.width_px = 1;
       },
       B, "Protocol 1 accepts PNG labels only."},
      {"height and media",
       [](auto& r) {
         r.payload.height_px = 1;
         r.media = "";
       },
       B, "Raster dimensions are outside the supported range."},
      {"media and an oversized text",
       [](auto& r) {
         r.media = ":";
         r.payload.base64 = std::string(MAX_BASE64_TEXT_BYTES + 1, 'A');
       },
       B, "media contains unsupported characters."},
  });
}

// Runs every PNG in the suite directory through validate_submit, and returns early, passing, when
// the directory is absent.
TEST(ValidateSubmit, PngSuiteThroughTheWholeValidation) {
  const auto dir = pelvorn::testing::png_suite_dir();
  if (!pelvorn::testing::suite_is_present(dir)) return;
  const std::set<std::string> refusals = {INVALID_PNG, NOT_A_PNG, "The PNG has invalid dimensions.",
                                          "Declared raster dimensions do not match the PNG."};
  size_t passed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".png") continue;
    const std::string name = entry.path().filename().string();
    const std::string file = read_file(entry.path().string());
    SubmitRequest request = valid_request();
    request.payload.base64 = encode_base64(file);
    // Files whose names start with 'x' must be refused with one of the refusals above. The
    // declared 32 x 32 is a size that passes the range check, so the refusal comes from the PNG
    // checks.
    if (name[0] == 'x') {
      request.payload.width_px = 32;
      request.payload.height_px = 32;
      auto checked = validate_submit(request);
      ASSERT_FALSE(checked) << name;
      EXPECT_TRUE(refusals.count(checked.error().message))
          << name << ": " << checked.error().message;
      continue;
    }
    // Other files declare their own header sizes, so they must pass every check.
    auto header = probe_png_header(file);
    ASSERT_TRUE(header) << name;
    if (header->width < 16 || header->height < 16) continue;  // refused earlier by the range check
    request.payload.width_px = header->width;
    request.payload.height_px = header->height;
    auto checked = validate_submit(request);
    EXPECT_TRUE(checked) << name << ": " << (checked ? "" : checked.error().message);
    ++passed;
  }
  // More than 120 files must pass, so a directory with few readable files does not pass quietly.
  EXPECT_GT(passed, 120u);
}

}  // namespace
}  // namespace pelvorn
