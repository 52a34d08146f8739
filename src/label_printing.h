// Printing one checked PNG label through GDI: one document, one page per copy, physical size.
#pragma once

#include <cstdint>
#include <string>

#include "host_error.h"
#include "submit_validation.h"

namespace pelvorn {

// The four device values the placement needs, as GetDeviceCaps reports them.
struct DeviceCaps {
  int logpixelsx = 0;
  int logpixelsy = 0;
  int horzres = 0;
  int vertres = 0;
};

// Where and how large the label is drawn, in device pixels.
struct LabelPlacement {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// The label of width_px x height_px pixels at dpi, at its physical size on the device, centred,
// shrunk only down to three quarters per axis; MEDIA_MISMATCH otherwise.
HostResult<LabelPlacement> place_label(uint32_t width_px, uint32_t height_px, uint32_t dpi,
                                       const DeviceCaps& caps);

// The Windows job number as decimal text, or the error that decides FAILED or UNKNOWN.
HostResult<std::string> print_label(const SubmitRequest& request, const std::string& png);

}  // namespace pelvorn
