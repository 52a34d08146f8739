// The status window itself: its class, its procedure and its size rules, as a top-level window
// of the initial size on the primary monitor's scale.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "bin/gui_handles.h"
#include "common/result.h"

namespace pelvorn::status {

// What the window procedure keeps for the frame loop.
struct WindowState {
  float scale = 1.0f;
  int client_width = 0, client_height = 0;
  bool input = true;  // something happened that the next frame must show
};

class MainWindow {
 public:
  // Registers the class and creates the window (not yet shown), titled and with this icon.
  static Result<MainWindow, std::string> create(HICON icon);

  HWND hwnd() const { return window_.get(); }
  WindowState& state() { return *state_; }

 private:
  MainWindow() = default;
  // Where the procedure finds it: the window's user data points here, so it must not move.
  std::unique_ptr<WindowState> state_;
  RegisteredClass class_;  // unregistered after the window is gone
  UniqueWindow window_;
};

// The system's DPI awareness for this process, asked once before any window is made.
void enable_dpi_awareness();

}  // namespace pelvorn::status
