// Printing through a GDI device behind the table: placement, the order of the calls, every failure.
#include <gtest/gtest.h>

#include "label_printing.h"
#include "submit_fakes.h"

namespace pelvorn {
namespace {

using testing::FakeGdiScope;

// The one MEDIA_MISMATCH message, shared by the placement table and by the print test whose label
// cannot fit.
const char* MISMATCH =
    "The selected Windows queue's paper size or orientation does not safely fit this label.";

// Each case is a label of w x h pixels at dpi, and caps holding the device's two resolutions and
// its printable width and height. For example, 812 px at 203 dpi is 4 inches, which is 1200 device
// pixels at 300 dpi. In a 1150-wide area it shrinks to 1150x575 and is centred at y = (600-575)/2
// = 12, so halves are dropped. Shrinking to 0.75 of the physical size passes (900 of 1200);
// anything less is a mismatch.
TEST(PlaceLabel, Table) {
  struct Case {
    uint32_t w, h, dpi;
    DeviceCaps caps;
    bool fits;
    LabelPlacement at;
  };
  const Case cases[] = {
      // 4 x 2 inches at 203 dpi on a 300-dpi device is 1,200 x 600 device pixels.
      {812, 406, 203, {300, 300, 1200, 600}, true, {0, 0, 1200, 600}},
      {812, 406, 203, {300, 300, 1150, 600}, true, {0, 12, 1150, 575}},
      {812, 406, 203, {300, 300, 800, 600}, false, {}},
      {812, 406, 203, {300, 300, 600, 1200}, false, {}},
      // Smaller than the area: physical size, centred, never enlarged.
      {812, 406, 203, {300, 300, 2479, 3508}, true, {639, 1454, 1200, 600}},
      // Exactly three quarters of the width passes; one device pixel less fails.
      {812, 406, 203, {300, 300, 900, 600}, true, {0, 75, 900, 450}},
      {812, 406, 203, {300, 300, 899, 600}, false, {}},
      // The height limits.
      {812, 406, 203, {300, 300, 1200, 500}, true, {100, 0, 1000, 500}},
      {812, 406, 203, {300, 300, 1200, 449}, false, {}},
      // A device without a resolution draws one device pixel per label pixel.
      {812, 406, 203, {0, 0, 2000, 1000}, true, {594, 297, 812, 406}},
      {812, 406, 203, {-5, 300, 2000, 1000}, true, {594, 200, 812, 600}},
      // Different resolutions per axis.
      {812, 406, 203, {600, 300, 2400, 600}, true, {0, 0, 2400, 600}},
      // No printable area, or a target that rounds to nothing.
      {812, 406, 203, {300, 300, 0, 600}, false, {}},
      {812, 406, 203, {300, 300, 1200, -1}, false, {}},
      {16, 16, 1200, {72, 72, 100, 100}, false, {}},
      // A resolution so large that the target is beyond 32 bits never wraps into a fit.
      {10000, 10000, 72, {2147483647, 2147483647, 2147483647, 2147483647}, false, {}},
  };
  // SCOPED_TRACE prints the label and device numbers on any failure inside the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.w << "x" << c.h << "@" << c.dpi << " on " << c.caps.logpixelsx << "/"
                 << c.caps.logpixelsy << " " << c.caps.horzres << "x" << c.caps.vertres);
    auto at = place_label(c.w, c.h, c.dpi, c.caps);
    // Every refused placement must carry the same code and message, whatever the reason.
    if (!c.fits) {
      ASSERT_FALSE(at.ok());
      EXPECT_STREQ(at.error().code, code::MEDIA_MISMATCH);
      EXPECT_EQ(at.error().message, MISMATCH);
      continue;
    }
    // The expected origin and size come straight from the worked numbers in the table.
    ASSERT_TRUE(at.ok()) << at.error().message;
    EXPECT_EQ(at->x, c.at.x);
    EXPECT_EQ(at->y, c.at.y);
    EXPECT_EQ(at->width, c.at.width);
    EXPECT_EQ(at->height, c.at.height);
  }
}

// Builds a one-label PNG request at 203 dpi. The payload holds the base64 of the bytes and the
// claimed pixel size, and the default of three copies drives the three-page tests.
SubmitRequest request_for(const std::string& png, uint32_t w, uint32_t h, uint16_t copies = 3) {
  SubmitRequest r;
  r.intent_id = "intent-1";
  r.printer = "Label Queue";
  r.title = "Shipping label";
  r.copies = copies;
  r.dpi = 203;
  r.payload = {"png", testing::encode_base64(png), w, h};
  return r;
}

// A label whose colour tells where each pixel came from; alpha varies and must not matter.
uint32_t pattern(uint32_t x, uint32_t y) {
  // The red byte is x, green is y, blue is x+y and alpha is 7x+y, each mod 256. A swapped channel,
  // a flipped row or a kept alpha shows up as a wrong byte.
  return (x & 0xFF) << 24 | (y & 0xFF) << 16 | ((x + y) & 0xFF) << 8 | ((x * 7 + y) & 0xFF);
}

// fake is a reference into gdi's fake, so tests set its caps and read its recorded calls. The
// 812x406 png is 4 x 2 inches at 203 dpi.
class PrintLabel : public ::testing::Test {
 protected:
  FakeGdiScope gdi;
  testing::FakeGdi& fake = gdi.fake;
  const std::string png = testing::make_png(812, 406, pattern);
};

TEST_F(PrintLabel, OneDocumentWithOnePagePerCopyFromOneBuffer) {
  // With this area the table gives placement 0,12 at 1150x575, which the expected StretchDIBits
  // line repeats.
  fake.caps = {300, 300, 1150, 600};
  auto job = print_label(request_for(png, 812, 406), png);
  ASSERT_TRUE(job.ok()) << job.error().message;
  EXPECT_EQ(*job, "7");
  const std::string page = "StretchDIBits 0,12 1150x575 from 812x406";
  // Four GetDeviceCaps queries come before StartDocW, so placement is settled before any document
  // begins. Each copy is its own StartPage/EndPage pair in one document, and DeleteDC is last.
  EXPECT_EQ(fake.calls, (std::vector<std::string>{
                            "CreateDCW", "GetDeviceCaps", "GetDeviceCaps", "GetDeviceCaps",
                            "GetDeviceCaps", "StartDocW", "StartPage", page, "EndPage", "StartPage",
                            page, "EndPage", "StartPage", page, "EndPage", "EndDoc", "DeleteDC"}));
  // All three pages are drawn from the same source data.
  ASSERT_EQ(fake.drawn.size(), 3u);
  EXPECT_EQ(fake.drawn[0], fake.drawn[1]);
  EXPECT_EQ(fake.drawn[1], fake.drawn[2]);
  // Blue, green, red, then 0xFF, top row first.
  ASSERT_EQ(fake.first_page_pixels.size(), 812u * 406 * 4);
  // Samples the corners and the middle. Each pixel is stored as blue, green, red, then 0xFF in
  // place of the PNG's alpha.
  for (uint32_t y : {0u, 1u, 200u, 405u})
    for (uint32_t x : {0u, 3u, 500u, 811u}) {
      uint32_t v = pattern(x, y);
      const uint8_t* p = &fake.first_page_pixels[(size_t(y) * 812 + x) * 4];
      EXPECT_EQ(p[0], uint8_t(v >> 8));
      EXPECT_EQ(p[1], uint8_t(v >> 16));
      EXPECT_EQ(p[2], uint8_t(v >> 24));
      EXPECT_EQ(p[3], 0xFF);
    }
}

// Alpha-0 pixels are not blended with any background. Their stored colour is printed and alpha
// becomes 0xFF.
TEST_F(PrintLabel, TransparentPixelsPrintInTheirStoredColour) {
  const std::string clear = testing::make_png(16, 16, [](uint32_t x, uint32_t) {
    return x < 8 ? 0x00000000u : 0xFFFFFF00u;  // transparent black, transparent white
  });
  // At equal resolutions the 16x16 label maps to 16x16 device pixels, well inside the area.
  fake.caps = {203, 203, 1000, 1000};
  ASSERT_TRUE(print_label(request_for(clear, 16, 16, 1), clear).ok());
  const auto& px = fake.first_page_pixels;
  EXPECT_EQ(std::vector<uint8_t>(px.begin(), px.begin() + 4),
            (std::vector<uint8_t>{0, 0, 0, 0xFF}));
  EXPECT_EQ(std::vector<uint8_t>(px.begin() + 15 * 4, px.begin() + 16 * 4),
            (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
}

// A media token is refused before the payload is examined, so even bytes that are not a PNG give
// MEDIA_UNSUPPORTED, and no GDI call is made.
TEST_F(PrintLabel, MediaIsRefusedBeforeAnythingElse) {
  SubmitRequest r = request_for(png, 812, 406);
  r.media = "4x2";
  auto job = print_label(r, "not a png at all");
  ASSERT_FALSE(job.ok());
  EXPECT_STREQ(job.error().code, code::MEDIA_UNSUPPORTED);
  EXPECT_EQ(job.error().message,
            "Windows media tokens are not supported yet; select the label size in the queue "
            "preferences.");
  EXPECT_TRUE(fake.calls.empty());
}

// Flipping a byte near the end breaks the PNG; print_label reports BAD_REQUEST before opening any
// device.
TEST_F(PrintLabel, ASecondDecodeFailureOpensNoDevice) {
  std::string broken = png;
  broken[broken.size() - 20] ^= 0x55;  // a checksum no longer matches
  auto job = print_label(request_for(broken, 812, 406), broken);
  ASSERT_FALSE(job.ok());
  EXPECT_STREQ(job.error().code, code::BAD_REQUEST);
  EXPECT_EQ(job.error().message, "Windows could not decode the PNG label.");
  EXPECT_TRUE(fake.calls.empty());
}

// Each case makes the fake fail the on-th occurrence of one call with OS error 1234. A CreateDCW
// failure gives PRINTER_UNAVAILABLE and there is no DC to delete. A StartDocW failure gives
// SUBMISSION_REJECTED, with DeleteDC but no AbortDoc. Any failure after the document has started
// gives UNKNOWN_OUTCOME and aborts the document.
TEST_F(PrintLabel, EachFailingCallGivesItsErrorAndCleansUp) {
  struct Case {
    const char* call;
    int on;
    const char* code;
    const char* lead;  // nullptr: a message without an OS error
    bool aborts;
  };
  const Case cases[] = {
      {"CreateDCW", 1, code::PRINTER_UNAVAILABLE, "Windows could not open the selected print queue",
       false},
      {"StartDocW", 1, code::SUBMISSION_REJECTED, "Windows rejected the print job", false},
      {"StartPage", 1, code::UNKNOWN_OUTCOME, "Windows could not start the label page", true},
      {"StretchDIBits", 2, code::UNKNOWN_OUTCOME,
       "Windows could not render the label to the print queue", true},
      {"EndPage", 3, code::UNKNOWN_OUTCOME, "Windows could not finish the label page", true},
      {"EndDoc", 1, code::UNKNOWN_OUTCOME,
       "Windows may have queued the label but did not acknowledge the completed document", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // A fresh scope per case, so one case's recorded calls and failure settings do not leak into
    // the next.
    FakeGdiScope local;
    local.fake.fail_call = c.call;
    local.fake.fail_on = c.on;
    local.fake.fail_error = 1234;
    auto job = print_label(request_for(png, 812, 406), png);
    ASSERT_FALSE(job.ok());
    EXPECT_STREQ(job.error().code, c.code);
    // The message is exactly wrap_io_error of the lead and the OS error, and it starts with "lead:
    // ".
    EXPECT_EQ(job.error().message, wrap_io_error(c.code, c.lead, IoError::os(1234)).message);
    EXPECT_EQ(job.error().message.rfind(std::string(c.lead) + ": ", 0), 0u);
    EXPECT_EQ(local.fake.count("AbortDoc"), c.aborts ? 1 : 0);
    EXPECT_EQ(local.fake.count("DeleteDC"), std::string(c.call) == "CreateDCW" ? 0 : 1);
    // No further page after the failure, and AbortDoc comes right after the failed call.
    if (c.aborts) {
      ASSERT_GE(local.fake.calls.size(), 2u);
      EXPECT_EQ(local.fake.calls[local.fake.calls.size() - 2], "AbortDoc");
      EXPECT_EQ(local.fake.calls.back(), "DeleteDC");
    }
    // StretchDIBits fails on the second page, so that page was started but not ended, and EndDoc
    // is never reached.
    if (std::string(c.call) == "StretchDIBits") {
      EXPECT_EQ(local.fake.count("StartPage"), 2);
      EXPECT_EQ(local.fake.count("EndPage"), 1);
      EXPECT_EQ(local.fake.count("EndDoc"), 0);
    }
  }
}

// A portrait 600x1200 area is narrower than the 900 pixels the label needs. The device is opened
// for its caps and then deleted, but no document starts, so there is nothing to abort.
TEST_F(PrintLabel, ALabelThatCannotFitStartsNoDocument) {
  fake.caps = {300, 300, 600, 1200};
  auto job = print_label(request_for(png, 812, 406), png);
  ASSERT_FALSE(job.ok());
  EXPECT_STREQ(job.error().code, code::MEDIA_MISMATCH);
  EXPECT_EQ(job.error().message, MISMATCH);
  EXPECT_EQ(fake.count("StartDocW"), 0);
  EXPECT_EQ(fake.count("AbortDoc"), 0);
  EXPECT_EQ(fake.count("DeleteDC"), 1);
}

}  // namespace
}  // namespace pelvorn
