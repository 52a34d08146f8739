// The status window's OpenGL context: a small WGL set-up, OpenGL 3.3 core where the driver
// offers it, else the driver's default context. It owns the window's device context and the
// rendering context and releases both when it goes.
#pragma once

#include <windows.h>

#include <string>

#include "bin/gui_handles.h"
#include "common/result.h"

namespace pelvorn::status {

class GlContext {
 public:
  // A context made current on the window's device context.
  static Result<GlContext, std::string> create(HWND window);

  HDC dc() const { return dc_.get(); }
  const char* glsl_version() const { return glsl_version_; }  // null: ImGui's default

 private:
  GlContext() = default;
  WindowDc dc_;  // released last: the rendering context goes first
  UniqueGlContext rc_;
  const char* glsl_version_ = nullptr;
};

}  // namespace pelvorn::status
