// The status window's frame loop: a frame after input and while the content scrolls, otherwise
// one at the repaint request; returns when the window has been closed.
#pragma once

#include "bin/frame.h"
#include "bin/gl_context.h"
#include "bin/main_window.h"

namespace pelvorn::status {

void run_event_loop(StatusApp& app, StatusUi& ui, const StatusProbe& probe, const GlContext& gl,
                    WindowState& window);

}  // namespace pelvorn::status
