/*
 * Builds the window's rendering context in two steps: it takes the window's device context and
 * gives it a double-buffered 32-bit RGBA pixel format, makes a legacy context current, then uses
 * it to ask for an OpenGL 3.3 core context. When the core context can be made current it replaces
 * the legacy one and sets the GLSL version string; otherwise the legacy context is made current
 * again and the version stays null. Each failure before that point returns a message with the
 * system's error text.
 */
#include "bin/gl_context.h"

#include "common/os_error.h"

namespace pelvorn::status {
namespace {

using CreateContextAttribs = HGLRC(WINAPI*)(HDC, HGLRC, const int*);
constexpr int WGL_CONTEXT_MAJOR_VERSION_ARB = 0x2091;
constexpr int WGL_CONTEXT_MINOR_VERSION_ARB = 0x2092;
constexpr int WGL_CONTEXT_PROFILE_MASK_ARB = 0x9126;
constexpr int WGL_CONTEXT_CORE_PROFILE_BIT_ARB = 0x0001;

// Reads GetLastError when called, so it has to come straight after the failing call, before
// another API call can change the error.
std::string failure(const char* what) {
  return std::string(what) + ": " + os_error_text(GetLastError());
}

}  // namespace

Result<GlContext, std::string> GlContext::create(HWND window) {
  GlContext gl;
  gl.dc_ = WindowDc(window);
  if (!gl.dc_) return fail(failure("could not get the window's device context"));
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  pfd.iLayerType = PFD_MAIN_PLANE;
  int format = ChoosePixelFormat(gl.dc(), &pfd);
  if (format == 0 || !SetPixelFormat(gl.dc(), format, &pfd))
    return fail(failure("no OpenGL pixel format for the window"));
  // A legacy context first: only a current context can look up the creation function of a
  // versioned one.
  UniqueGlContext legacy(wglCreateContext(gl.dc()));
  if (!legacy || !wglMakeCurrent(gl.dc(), legacy.get()))
    return fail(failure("could not create the OpenGL context"));
  // Null when the driver lacks the extension; the core context is then null too and the legacy
  // context is kept.
  auto create_attribs = reinterpret_cast<CreateContextAttribs>(
      reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
  const int attributes[] = {WGL_CONTEXT_MAJOR_VERSION_ARB,
                            3,
                            WGL_CONTEXT_MINOR_VERSION_ARB,
                            3,
                            WGL_CONTEXT_PROFILE_MASK_ARB,
                            WGL_CONTEXT_CORE_PROFILE_BIT_ARB,
                            0};
  UniqueGlContext core(create_attribs ? create_attribs(gl.dc(), nullptr, attributes) : nullptr);
  if (core && wglMakeCurrent(gl.dc(), core.get())) {
    gl.rc_ = std::move(core);
    gl.glsl_version_ = "#version 330 core";
  } else {
    core.reset();
    wglMakeCurrent(gl.dc(), legacy.get());
    gl.rc_ = std::move(legacy);
  }
  return gl;
}

}  // namespace pelvorn::status
