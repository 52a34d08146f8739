// The built-in icon as a Windows icon.
#pragma once

#include "bin/gui_handles.h"

namespace pelvorn::status {

// None when the embedded PNG does not decode to 128 x 128.
UniqueIcon make_window_icon();

}  // namespace pelvorn::status
