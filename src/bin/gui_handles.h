// Owners of the status window's Windows handles, so that each is released on every path by
// construction: the project's one owner template (src/win32/unique_handle.h) with the closers of
// the window's kinds of handle, and the one owner that needs more than the handle.
#pragma once

#include <windows.h>

#include <utility>

#include "win32/unique_handle.h"

namespace pelvorn::status {

using win::NullIsNone;

inline void destroy_icon(HICON h) { DestroyIcon(h); }
inline void delete_bitmap(HBITMAP h) { DeleteObject(h); }
// A window that Windows has destroyed already (its close button) is not destroyed twice.
inline void destroy_window(HWND h) {
  if (IsWindow(h)) DestroyWindow(h);
}
inline void delete_gl_context(HGLRC rc) {
  if (wglGetCurrentContext() == rc) wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(rc);
}
// A window class of this program (its module's), by name.
inline void unregister_class(const wchar_t* name) {
  UnregisterClassW(name, GetModuleHandleW(nullptr));
}

using UniqueIcon = win::UniqueHandle<NullIsNone<HICON, destroy_icon>>;
using UniqueBitmap = win::UniqueHandle<NullIsNone<HBITMAP, delete_bitmap>>;
using UniqueWindow = win::UniqueHandle<NullIsNone<HWND, destroy_window>>;
using UniqueGlContext = win::UniqueHandle<NullIsNone<HGLRC, delete_gl_context>>;
using RegisteredClass = win::UniqueHandle<NullIsNone<const wchar_t*, unregister_class>>;

// A device context from GetDC, given back with ReleaseDC to the window it came from (null: the
// screen).
class WindowDc {
 public:
  WindowDc() = default;
  explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
  ~WindowDc() {
    if (dc_) ReleaseDC(window_, dc_);
  }
  WindowDc(WindowDc&& o) noexcept
      : window_(std::exchange(o.window_, nullptr)), dc_(std::exchange(o.dc_, nullptr)) {}
  WindowDc& operator=(WindowDc&& o) noexcept {
    if (this != &o) {
      if (dc_) ReleaseDC(window_, dc_);
      window_ = std::exchange(o.window_, nullptr);
      dc_ = std::exchange(o.dc_, nullptr);
    }
    return *this;
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;

  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
};

}  // namespace pelvorn::status
