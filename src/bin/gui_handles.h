// Owners of the status window's Windows handles, so that each is released on every path by
// construction: the project's one owner template (src/win32/unique_handle.h) with the closers of
// the window's kinds of handle, and the two owners that need more than the handle.
#pragma once

#include <windows.h>

#include <utility>

#include "win32/unique_handle.h"

namespace pelvorn::status {

// A typed handle that null means none of, released with Release: the closer of its owner.
template <class T, void (*Release)(T)>
struct NullIsNone {
  static T invalid() { return nullptr; }
  static bool valid(T h) { return h != nullptr; }
  static void close(T h) { Release(h); }
};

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

using UniqueIcon = win::UniqueHandle<NullIsNone<HICON, destroy_icon>>;
using UniqueBitmap = win::UniqueHandle<NullIsNone<HBITMAP, delete_bitmap>>;
using UniqueWindow = win::UniqueHandle<NullIsNone<HWND, destroy_window>>;
using UniqueGlContext = win::UniqueHandle<NullIsNone<HGLRC, delete_gl_context>>;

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

// A registered window class, unregistered when its owner goes.
class RegisteredClass {
 public:
  RegisteredClass() = default;
  RegisteredClass(const wchar_t* name, HINSTANCE instance) : name_(name), instance_(instance) {}
  ~RegisteredClass() {
    if (name_) UnregisterClassW(name_, instance_);
  }
  RegisteredClass(RegisteredClass&& o) noexcept
      : name_(std::exchange(o.name_, nullptr)), instance_(o.instance_) {}
  RegisteredClass& operator=(RegisteredClass&& o) noexcept {
    if (this != &o) {
      if (name_) UnregisterClassW(name_, instance_);
      name_ = std::exchange(o.name_, nullptr);
      instance_ = o.instance_;
    }
    return *this;
  }
  RegisteredClass(const RegisteredClass&) = delete;
  RegisteredClass& operator=(const RegisteredClass&) = delete;

  const wchar_t* name() const { return name_; }
  HINSTANCE instance() const { return instance_; }

 private:
  const wchar_t* name_ = nullptr;
  HINSTANCE instance_ = nullptr;
};

}  // namespace pelvorn::status
