// The status app's entry: the named mutex, the window with its icon, the OpenGL context, ImGui
// over them, the platform services every probe reads through, and the frame loop. Every handle
// has an owner, so each failure simply returns.
#include <windows.h>
#include <shobjidl.h>

#include <string>

#include "bin/event_loop.h"
#include "bin/frame.h"
#include "bin/gl_context.h"
#include "bin/imgui_session.h"
#include "bin/main_window.h"
#include "bin/window_icon.h"
#include "common/utf.h"
#include "win32/unique_handle.h"
#include "win32/win_api.h"
#include "win32/windows_spooler.h"
#include "win32/windows_state_folder.h"

namespace pelvorn::status {
namespace {

constexpr const char* MUTEX_NAME = "PelvornPrintTarnlinkStatusApp";
constexpr const char* APPLICATION_ID = "com.pelvorn.printtarnlink";

// The one line a window that cannot be made leaves on standard error.
void write_error_line(const std::string& text) {
  std::string line = "Error: " + text + "\n";
  auto& api = win::win_api();
  win::Handle err = api.GetStdHandle(win::STD_ERROR_HANDLE_);
  if (!err || err == win::INVALID_HANDLE) return;
  uint32_t written = 0;
  api.WriteFile(err, line.data(), static_cast<uint32_t>(line.size()), &written);
}

// The window, its GL context, ImGui and the frame loop; returns when the window has been closed.
Status<std::string> run_window(HICON icon) {
  enable_dpi_awareness();
  auto window = MainWindow::create(icon);
  if (!window) return fail(std::move(window).error());
  auto gl = GlContext::create(window->hwnd());
  if (!gl) return fail(std::move(gl).error());
  auto imgui = ImGuiSession::create(window->hwnd(), *gl);
  if (!imgui) return fail(std::move(imgui).error());

  win::WindowsStateFolder files;
  win::WindowsSpooler spooler;
  const StatusProbe probe = [&] { return probe_status(files, spooler); };

  StatusUi ui;
  ui.scale = window->state().scale;
  StatusApp app = create_status_app(ui, probe);
  ShowWindow(window->hwnd(), SW_SHOWDEFAULT);
  UpdateWindow(window->hwnd());
  run_event_loop(app, ui, probe, *gl, window->state());
  return ok_unit;
}

}  // namespace

int run_status_app() {
  std::u16string mutex_name = to_wide_nul(MUTEX_NAME);
  // Not tested for an existing mutex: a second instance runs exactly like the first.
  win::UniqueKernelHandle mutex(win::win_api().CreateMutexW(mutex_name.c_str()));

  UniqueIcon icon = make_window_icon();
  std::u16string app_id = to_wide_nul(APPLICATION_ID);
  SetCurrentProcessExplicitAppUserModelID(reinterpret_cast<const wchar_t*>(app_id.c_str()));

  auto result = run_window(icon.get());
  if (!result) {
    write_error_line(result.error());
    return 1;
  }
  return 0;
}

}  // namespace pelvorn::status

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return pelvorn::status::run_status_app(); }
