// Owners of the status window's Windows handles, so that each is released on every path by
// construction, as the host's handles are (src/win32/unique_handle.h).
#pragma once

#include <windows.h>

#include <utility>

namespace pelvorn::status {

// One handle of type T (null when none), released with Release when its owner goes.
template <class T, void (*Release)(T)>
class Owned {
 public:
  Owned() = default;
  explicit Owned(T h) : h_(h) {}
  ~Owned() { reset(); }
  Owned(Owned&& o) noexcept : h_(o.release()) {}
  Owned& operator=(Owned&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;

  T get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  T release() { return std::exchange(h_, nullptr); }
  void reset(T h = nullptr) {
    T old = std::exchange(h_, h);
    if (old) Release(old);
  }

 private:
  T h_ = nullptr;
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

using UniqueIcon = Owned<HICON, destroy_icon>;
using UniqueBitmap = Owned<HBITMAP, delete_bitmap>;
using UniqueWindow = Owned<HWND, destroy_window>;
using UniqueGlContext = Owned<HGLRC, delete_gl_context>;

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
