// One frame of the status app, shared by the entry's event loop and the frame benchmark:
// create_status_app once before the first frame, then for every frame the refresh test, the
// repaint request and the root frame around the window content, drawn onto the window.
#pragma once

#include <functional>

#include "bin/gl_context.h"
#include "bin/status_app.h"
#include "bin/window.h"

namespace pelvorn::status {

// Where every snapshot comes from: probe_status over the platform services.
using StatusProbe = std::function<StatusSnapshot()>;

// The theme, its fonts and the first snapshot; the ImGui context and its backends exist.
StatusApp create_status_app(StatusUi& ui, const StatusProbe& probe);

// The refresh test, the repaint request and the root frame, inside ImGui's frame; the footer's
// refresh probes after the frame has been drawn.
void update_status_app(StatusApp& app, StatusUi& ui, const StatusProbe& probe);

// One whole frame: ImGui's frame around update_status_app, then its draw data onto the back
// buffer of the window's client area (width x height pixels), presented.
void run_frame(StatusApp& app, StatusUi& ui, const StatusProbe& probe, const GlContext& gl,
               int width, int height);

}  // namespace pelvorn::status
