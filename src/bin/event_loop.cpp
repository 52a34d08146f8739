#include "bin/event_loop.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace pelvorn::status {
namespace {

// While the content scrolls, frames follow each other about 60 times a second; afterwards the
// window is back to its repaint interval.
constexpr DWORD ANIMATION_FRAME_MS = 16;

}  // namespace

void run_event_loop(StatusApp& app, StatusUi& ui, const StatusProbe& probe, const GlContext& gl,
                    WindowState& window) {
  int settle_frames = 0;
  for (;;) {
    DWORD timeout = INFINITE;
    if (settle_frames > 0) {
      timeout = 0;
    } else if (ui.scroll.running()) {
      timeout = ANIMATION_FRAME_MS;
    } else if (ui.repaint_at) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*ui.repaint_at - monotonic_now());
      timeout = static_cast<DWORD>(std::clamp<int64_t>(left.count(), 0, 1000));
    }
    MsgWaitForMultipleObjectsEx(0, nullptr, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);

    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) return;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      // ImGui 1.86's Win32 backend keeps only the latest button and key states, so a press and
      // release handled in one frame would be lost (synthetic clicks and keys arrive that way):
      // a frame runs after each button message and each key press.
      if ((msg.message >= WM_LBUTTONDOWN && msg.message <= WM_MBUTTONDBLCLK) ||
          (msg.message >= WM_XBUTTONDOWN && msg.message <= WM_XBUTTONDBLCLK) ||
          msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN)
        break;
    }
    // Hover and press feedback settle one or two frames after the input that caused them.
    if (window.input) {
      window.input = false;
      settle_frames = 2;
    } else if (settle_frames > 0) {
      --settle_frames;
    } else if (!ui.scroll.running() && ui.repaint_at && monotonic_now() < *ui.repaint_at) {
      continue;  // woken by a message that changes nothing on screen
    }

    run_frame(app, ui, probe, gl, window.client_width, window.client_height);
  }
}

}  // namespace pelvorn::status
