// The status app's entry: the named mutex, the window with its icon, the ImGui context over the
// Win32 and OpenGL 3 backends, and the frame loop that redraws at least once a second.
#include <windows.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "bin/frame.h"
#include "bin/gl_context.h"
#include "bin/status_app.h"
#include "bin/theme.h"
#include "bin/window.h"
#include "common/os_error.h"
#include "common/png.h"
#include "common/utf.h"
#include "imgui.h"
#include "imgui_impl_opengl3.h"
#include "imgui_impl_win32.h"
#include "win32/win_api.h"
#include "win32/windows_spooler.h"
#include "win32/windows_state_folder.h"

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND, UINT, WPARAM, LPARAM);

namespace pelvorn::status {

// The icon PNG, embedded at build time from assets/.
extern const unsigned char WINDOW_ICON_PNG[];
extern const size_t WINDOW_ICON_PNG_SIZE;

namespace {

constexpr const char* MUTEX_NAME = "PelvornPrintTarnlinkStatusApp";
constexpr const char* WINDOW_TITLE = "Pelvorn Print Tarnlink";
constexpr const char* APPLICATION_ID = "com.pelvorn.printtarnlink";
constexpr float INITIAL_WIDTH = 860, INITIAL_HEIGHT = 800;
constexpr float MIN_WIDTH = 720, MIN_HEIGHT = 600;
constexpr uint32_t ICON_SIZE = 128;
constexpr DWORD WINDOW_STYLE = WS_OVERLAPPEDWINDOW;
// While the content scrolls, frames follow each other about 60 times a second; afterwards the
// window is back to its repaint interval.
constexpr DWORD ANIMATION_FRAME_MS = 16;

const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// What the window procedure needs; one window per process.
struct WindowState {
  float scale = 1.0f;
  int client_width = 0, client_height = 0;
  bool input = true;  // something happened that the next frame must show
};
WindowState g_window;

SIZE outer_size(float client_w, float client_h, float scale) {
  RECT r{0, 0, static_cast<LONG>(client_w * scale), static_cast<LONG>(client_h * scale)};
  AdjustWindowRectEx(&r, WINDOW_STYLE, FALSE, 0);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// Input and window changes bring extra frames; Wine's internal timers (WM_SYSTIMER every
// 0.4 s) and other traffic do not, so that an idle window draws once a second.
bool needs_frame(UINT msg) {
  return (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) ||
         (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) || msg == WM_MOUSELEAVE || msg == WM_SIZE || msg == WM_PAINT || msg == WM_SETFOCUS ||
         msg == WM_KILLFOCUS || msg == WM_ACTIVATE;
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (needs_frame(msg)) g_window.input = true;
  if (ImGui::GetCurrentContext() && ImGui_ImplWin32_WndProcHandler(hwnd, msg, wp, lp)) return 1;
  switch (msg) {
    case WM_SIZE:
      g_window.client_width = LOWORD(lp);
      g_window.client_height = HIWORD(lp);
      return 0;
    case WM_GETMINMAXINFO: {
      SIZE min = outer_size(MIN_WIDTH, MIN_HEIGHT, g_window.scale);
      auto* info = reinterpret_cast<MINMAXINFO*>(lp);
      info->ptMinTrackSize = POINT{min.cx, min.cy};
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// The built-in icon as a Windows icon, or null when the asset does not decode to 128 x 128.
HICON make_window_icon() {
  auto image = png::decode_png_rgba(
      std::string_view(reinterpret_cast<const char*>(WINDOW_ICON_PNG), WINDOW_ICON_PNG_SIZE),
      size_t{ICON_SIZE} * ICON_SIZE * 4);
  if (!image || image->width() != ICON_SIZE || image->height() != ICON_SIZE) return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = ICON_SIZE;
  header.bV5Height = -static_cast<LONG>(ICON_SIZE);  // rows from the top
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                   &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!color) return nullptr;
  const uint8_t* rgba = image->pixels();
  auto* bgra = static_cast<uint8_t*>(bits);
  for (size_t i = 0; i < image->byte_count(); i += 4) {
    bgra[i] = rgba[i + 2];
    bgra[i + 1] = rgba[i + 1];
    bgra[i + 2] = rgba[i];
    bgra[i + 3] = rgba[i + 3];
  }
  HBITMAP mask = CreateBitmap(ICON_SIZE, ICON_SIZE, 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask;
  info.hbmColor = color;
  HICON icon = mask ? CreateIconIndirect(&info) : nullptr;
  if (mask) DeleteObject(mask);
  DeleteObject(color);
  return icon;
}

void write_error_line(const std::string& text) {
  std::string line = "Error: " + text + "\n";
  auto& api = win::win_api();
  win::Handle err = api.GetStdHandle(win::STD_ERROR_HANDLE_);
  if (!err || err == win::INVALID_HANDLE) return;
  uint32_t written = 0;
  api.WriteFile(err, line.data(), static_cast<uint32_t>(line.size()), &written);
}

float primary_monitor_scale() {
  HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  return ImGui_ImplWin32_GetDpiScaleForMonitor(primary);
}

// The window, its GL context and the frame loop; returns when the window has been closed.
Status<std::string> run_window(HICON icon) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  std::u16string title = to_wide_nul(WINDOW_TITLE);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  wc.hIcon = icon;
  wc.hIconSm = icon;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = L"PelvornPrintTarnlinkWindow";
  if (!RegisterClassExW(&wc))
    return fail("could not register the window class: " + os_error_text(GetLastError()));

  ImGui_ImplWin32_EnableDpiAwareness();
  g_window.scale = primary_monitor_scale();
  SIZE size = outer_size(INITIAL_WIDTH, INITIAL_HEIGHT, g_window.scale);
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, W(title), WINDOW_STYLE, CW_USEDEFAULT,
                              CW_USEDEFAULT, size.cx, size.cy, nullptr, nullptr, instance, nullptr);
  if (!hwnd) return fail("could not create the window: " + os_error_text(GetLastError()));

  auto gl = create_gl_context(hwnd);
  if (!gl) {
    DestroyWindow(hwnd);
    return fail(gl.error());
  }

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing is persisted between runs
  io.LogFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  ImGui_ImplWin32_Init(hwnd);
  if (!ImGui_ImplOpenGL3_Init(gl->glsl_version)) {
    ImGui_ImplWin32_Shutdown();
    ImGui::DestroyContext();
    destroy_gl_context(*gl);
    DestroyWindow(hwnd);
    return fail(std::string("could not set up the OpenGL renderer"));
  }

  // The platform services that every probe reads through.
  win::WindowsStateFolder files;
  win::WindowsSpooler spooler;
  const StatusProbe probe = [&] { return probe_status(files, spooler); };

  StatusUi ui;
  ui.scale = g_window.scale;
  StatusApp app = create_status_app(ui, probe);
  ShowWindow(hwnd, SW_SHOWDEFAULT);
  UpdateWindow(hwnd);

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

    bool quit = false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quit = true;
        break;
      }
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
    if (quit) break;
    // Hover and press feedback settle one or two frames after the input that caused them.
    if (g_window.input) {
      g_window.input = false;
      settle_frames = 2;
    } else if (settle_frames > 0) {
      --settle_frames;
    } else if (!ui.scroll.running() && ui.repaint_at && monotonic_now() < *ui.repaint_at) {
      continue;  // woken by a message that changes nothing on screen
    }

    run_frame(app, ui, probe, *gl, g_window.client_width, g_window.client_height);
  }

  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplWin32_Shutdown();
  ImGui::DestroyContext();
  destroy_gl_context(*gl);
  if (IsWindow(hwnd)) DestroyWindow(hwnd);
  UnregisterClassW(wc.lpszClassName, instance);
  return ok_unit;
}

}  // namespace

int run_status_app() {
  std::u16string mutex_name = to_wide_nul(MUTEX_NAME);
  // Not tested for an existing mutex: a second instance runs exactly like the first.
  win::Handle mutex = win::win_api().CreateMutexW(mutex_name.c_str());
  bool have_mutex = mutex && mutex != win::INVALID_HANDLE;

  HICON icon = make_window_icon();
  std::u16string app_id = to_wide_nul(APPLICATION_ID);
  SetCurrentProcessExplicitAppUserModelID(W(app_id));

  auto result = run_window(icon);

  if (icon) DestroyIcon(icon);
  if (have_mutex) win::win_api().CloseHandle(mutex);
  if (!result) {
    write_error_line(result.error());
    return 1;
  }
  return 0;
}

}  // namespace pelvorn::status

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return pelvorn::status::run_status_app(); }
