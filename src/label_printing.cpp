#include "label_printing.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "common/png.h"
#include "common/utf.h"
#include "win32/unique_handle.h"
#include "win32/win_api.h"

namespace pelvorn {
namespace {

static_assert(std::endian::native == std::endian::little, "the pixel words assume little endian");

HostError media_mismatch() {
  return {"The selected Windows queue's paper size or orientation does not safely fit this label.",
          code::MEDIA_MISMATCH};
}

// A Windows failure: the fixed text, ": " and the text of the error read right after the call.
HostError windows_failure(const char* code, const char* lead, uint32_t os_code) {
  return wrap_io_error(code, lead, IoError::os(os_code));
}

// Decodes the label and turns the decoder's RGBA buffer into the one GDI draws, in place: top-down
// rows of blue, green, red, 0xFF. A 10,000 x 10,000 label so costs one 400 MB buffer, not two.
HostResult<png::RgbaImage> decode_label_pixels(const std::string& file) {
  auto image = png::decode_png_rgba(file, MAX_DECODED_IMAGE_BYTES);
  if (!image) return fail(HostError{"Windows could not decode the PNG label.", code::BAD_REQUEST});
  uint8_t* p = image->pixels();
  const size_t n = image->byte_count();
  // The alpha is dropped: a transparent pixel prints in its stored colour. A pixel at a time as
  // one little-endian word (R, G, B, A in its bytes 0 to 3), which the compiler turns into vector
  // code: byte by byte this loop was a tenth of a submit.
  for (size_t i = 0; i < n; i += 4) {
    uint32_t v;
    std::memcpy(&v, p + i, 4);
    v = (v & 0x0000FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16 | 0xFF000000u;
    std::memcpy(p + i, &v, 4);
  }
  return std::move(image).value();
}

// A device context from CreateDCW: null means none; DeleteDC once on every path.
struct DeviceContextCloser {
  static win::Handle invalid() { return nullptr; }
  static bool valid(win::Handle h) { return h != nullptr; }
  static void close(win::Handle h) { win::win_api().DeleteDC(h); }
};
using UniqueDeviceContext = win::UniqueHandle<DeviceContextCloser>;

// The copies as pages of the document already started; the first failure with its text.
HostStatus print_pages(win::Handle dc, const png::RgbaImage& label, const LabelPlacement& at,
                       uint16_t copies) {
  auto& api = win::win_api();
  const int w = static_cast<int>(label.width());
  const int h = static_cast<int>(label.height());
  for (uint16_t page = 0; page < copies; ++page) {
    if (api.StartPage(dc) <= 0)
      return fail(windows_failure(code::UNKNOWN_OUTCOME, "Windows could not start the label page",
                                  api.GetLastError()));
    int drawn = api.StretchDIBits(dc, at.x, at.y, at.width, at.height, w, h, label.pixels());
    if (drawn == 0 || drawn == win::GDI_ERROR_)
      return fail(windows_failure(code::UNKNOWN_OUTCOME,
                                  "Windows could not render the label to the print queue",
                                  api.GetLastError()));
    if (api.EndPage(dc) <= 0)
      return fail(windows_failure(code::UNKNOWN_OUTCOME, "Windows could not finish the label page",
                                  api.GetLastError()));
  }
  if (api.EndDoc(dc) <= 0)
    return fail(windows_failure(
        code::UNKNOWN_OUTCOME,
        "Windows may have queued the label but did not acknowledge the completed document",
        api.GetLastError()));
  return ok_unit;
}

}  // namespace

HostResult<LabelPlacement> place_label(uint32_t width_px, uint32_t height_px, uint32_t dpi,
                                       const DeviceCaps& caps) {
  if (dpi == 0) return fail(media_mismatch());
  const int64_t lpx = caps.logpixelsx < 1 ? dpi : caps.logpixelsx;
  const int64_t lpy = caps.logpixelsy < 1 ? dpi : caps.logpixelsy;
  // A target beyond 32 bits is far larger than any printable area; failing it here keeps it from
  // wrapping into a size that would seem to fit.
  const int64_t tw64 = lpx * width_px / dpi;
  const int64_t th64 = lpy * height_px / dpi;
  if (tw64 > std::numeric_limits<int32_t>::max() || th64 > std::numeric_limits<int32_t>::max())
    return fail(media_mismatch());
  const int32_t tw = static_cast<int32_t>(tw64);
  const int32_t th = static_cast<int32_t>(th64);
  const int32_t hr = caps.horzres;
  const int32_t vr = caps.vertres;
  if (vr < 1 || hr < 1 || tw < 1 || th < 1) return fail(media_mismatch());

  int32_t fw = tw;
  int32_t fh = th;
  if (tw > hr || th > vr) {
    const uint64_t a = static_cast<uint64_t>(vr) * static_cast<uint64_t>(tw);
    const uint64_t b = static_cast<uint64_t>(hr) * static_cast<uint64_t>(th);
    if (a < b) {
      fh = vr;
      fw = static_cast<int32_t>(a / static_cast<uint64_t>(th));
      if (fw == 0) fw = 1;
    } else {
      fw = hr;
      fh = static_cast<int32_t>(b / static_cast<uint64_t>(tw));
      if (fh == 0) fh = 1;
    }
  }
  if (4 * static_cast<int64_t>(fw) < 3 * static_cast<int64_t>(tw) ||
      4 * static_cast<int64_t>(fh) < 3 * static_cast<int64_t>(th))
    return fail(media_mismatch());
  return LabelPlacement{(hr - fw) / 2, (vr - fh) / 2, fw, fh};
}

HostResult<std::string> print_label(const SubmitRequest& request, const std::string& png) {
  if (request.media.has_value())
    return fail(
        HostError{"Windows media tokens are not supported yet; select the label size in the queue "
                  "preferences.",
                  code::MEDIA_UNSUPPORTED});

  auto label = decode_label_pixels(png);
  PELVORN_TRY(label);
  const std::u16string queue = to_wide_nul(request.printer);
  const std::u16string title = to_wide_nul(request.title);

  auto& api = win::win_api();
  UniqueDeviceContext dc(api.CreateDCW(queue.c_str()));
  if (!dc.valid())
    return fail(windows_failure(code::PRINTER_UNAVAILABLE,
                                "Windows could not open the selected print queue",
                                api.GetLastError()));

  DeviceCaps caps;
  caps.logpixelsx = api.GetDeviceCaps(dc.get(), win::LOGPIXELSX_);
  caps.logpixelsy = api.GetDeviceCaps(dc.get(), win::LOGPIXELSY_);
  caps.horzres = api.GetDeviceCaps(dc.get(), win::HORZRES_);
  caps.vertres = api.GetDeviceCaps(dc.get(), win::VERTRES_);
  auto placement = place_label(label->width(), label->height(), request.dpi, caps);
  PELVORN_TRY(placement);

  const int job = api.StartDocW(dc.get(), title.c_str());
  if (job <= 0)
    return fail(windows_failure(code::SUBMISSION_REJECTED, "Windows rejected the print job",
                                api.GetLastError()));

  auto printed = print_pages(dc.get(), *label, *placement, request.copies);
  if (!printed) {
    // The document exists in the queue: give it up; what Windows keeps of it is unknown.
    api.AbortDoc(dc.get());
    return fail(std::move(printed).error());
  }
  return std::to_string(job);
}

}  // namespace pelvorn
