// The status window's OpenGL context: a small WGL set-up, OpenGL 3.3 core where the driver
// offers it, else the driver's default context.
#pragma once

#include <windows.h>

#include <string>

#include "common/result.h"

namespace pelvorn::status {

struct GlContext {
  HWND window = nullptr;
  HDC dc = nullptr;
  HGLRC rc = nullptr;
  const char* glsl_version = nullptr;  // for ImGui's OpenGL 3 backend; null: its default
};

Result<GlContext, std::string> create_gl_context(HWND window);
void destroy_gl_context(GlContext& gl);

}  // namespace pelvorn::status
