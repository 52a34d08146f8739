// Dear ImGui's context with its Win32 and OpenGL 3 backends on one window: set up together,
// shut down together in the reverse order when the session goes.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "bin/gl_context.h"
#include "common/result.h"

namespace pelvorn::status {

class ImGuiSession {
 public:
  // Nothing is persisted between runs; keyboard navigation is on.
  static Result<std::unique_ptr<ImGuiSession>, std::string> create(HWND window,
                                                                   const GlContext& gl);
  ~ImGuiSession();
  ImGuiSession(const ImGuiSession&) = delete;
  ImGuiSession& operator=(const ImGuiSession&) = delete;

 private:
  ImGuiSession() = default;
  bool opengl_ = false;
};

}  // namespace pelvorn::status
