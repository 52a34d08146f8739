/*
 * Registers the status window's class and creates the window sized for the primary monitor's DPI
 * scale, handing a heap WindowState to it as the creation parameter. window_proc recovers that
 * state from the window's user data, marks messages that need a frame, gives ImGui's Win32 backend
 * the first chance at each message, and handles resizing, the minimum track size and destruction
 * itself. The event loop reads the state's input flag and client size.
 */
#include "bin/main_window.h"

#include "common/os_error.h"
#include "common/state_layout.h"
#include "common/utf.h"
#include "imgui.h"
#include "imgui_impl_win32.h"

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND, UINT, WPARAM, LPARAM);

namespace pelvorn::status {
namespace {

constexpr float INITIAL_WIDTH = 860, INITIAL_HEIGHT = 800;
constexpr float MIN_WIDTH = 720, MIN_HEIGHT = 600;
constexpr DWORD WINDOW_STYLE = WS_OVERLAPPEDWINDOW;
constexpr const wchar_t* CLASS_NAME = L"PelvornPrintTarnlinkWindow";

// Scales a client size in points to pixels, then grows it by the frame and caption of
// WINDOW_STYLE; at scale 1.5, 860 x 800 asks for a 1290 x 1200 pixel client area.
SIZE outer_size(float client_w, float client_h, float scale) {
  RECT r{0, 0, static_cast<LONG>(client_w * scale), static_cast<LONG>(client_h * scale)};
  AdjustWindowRectEx(&r, WINDOW_STYLE, FALSE, 0);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// Input and window changes bring extra frames; Wine's internal timers (WM_SYSTIMER every
// 0.4 s) and other traffic do not, so that an idle window draws once a second.
bool needs_frame(UINT msg) {
  return (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) ||
         (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) || msg == WM_MOUSELEAVE || msg == WM_SIZE ||
         msg == WM_PAINT || msg == WM_SETFOCUS || msg == WM_KILLFOCUS || msg == WM_ACTIVATE;
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // WM_NCCREATE comes before the other creation messages, so the state pointer from
  // CreateWindowExW is stored before any case reads it; messages before it go to DefWindowProcW.
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* state = reinterpret_cast<WindowState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!state) return DefWindowProcW(hwnd, msg, wp, lp);
  if (needs_frame(msg)) state->input = true;
  // ImGui's handler runs only once a context exists; a message it consumes skips the cases below.
  if (ImGui::GetCurrentContext() && ImGui_ImplWin32_WndProcHandler(hwnd, msg, wp, lp)) return 1;
  switch (msg) {
    case WM_SIZE:
      // LOWORD and HIWORD carry the new client width and height in pixels.
      state->client_width = LOWORD(lp);
      state->client_height = HIWORD(lp);
      return 0;
    case WM_GETMINMAXINFO: {
      SIZE min = outer_size(MIN_WIDTH, MIN_HEIGHT, state->scale);
      auto* info = reinterpret_cast<MINMAXINFO*>(lp);
      info->ptMinTrackSize = POINT{min.cx, min.cy};
      return 0;
    }
    case WM_DESTROY: PostQuitMessage(0); return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

float primary_monitor_scale() {
  HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  return ImGui_ImplWin32_GetDpiScaleForMonitor(primary);
}

}  // namespace

void enable_dpi_awareness() { ImGui_ImplWin32_EnableDpiAwareness(); }

Result<MainWindow, std::string> MainWindow::create(HICON icon) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  wc.hIcon = icon;
  wc.hIconSm = icon;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = CLASS_NAME;
  if (!RegisterClassExW(&wc))
    return fail("could not register the window class: " + os_error_text(GetLastError()));

  MainWindow window;
  window.class_.reset(CLASS_NAME);
  // The state is on the heap, so its address, given to the window procedure, stays the same when
  // MainWindow is moved.
  window.state_ = std::make_unique<WindowState>();
  window.state_->scale = primary_monitor_scale();
  SIZE size = outer_size(INITIAL_WIDTH, INITIAL_HEIGHT, window.state_->scale);
  const std::u16string title = to_wide_nul(layout::PRODUCT_NAME);
  window.window_.reset(CreateWindowExW(
      0, CLASS_NAME, reinterpret_cast<const wchar_t*>(title.c_str()), WINDOW_STYLE, CW_USEDEFAULT,
      CW_USEDEFAULT, size.cx, size.cy, nullptr, nullptr, instance, window.state_.get()));
  if (!window.window_) return fail("could not create the window: " + os_error_text(GetLastError()));
  return window;
}

}  // namespace pelvorn::status
