/*
 * Owns one ImGui context and its two backends for exactly as long as the session object lives.
 */
#include "bin/imgui_session.h"

#include "imgui.h"
#include "imgui_impl_opengl3.h"
#include "imgui_impl_win32.h"

namespace pelvorn::status {

Result<std::unique_ptr<ImGuiSession>, std::string> ImGuiSession::create(HWND window,
                                                                        const GlContext& gl) {
  IMGUI_CHECKVERSION();
  // The session exists before the context, so an early return after a failed OpenGL set-up still
  // runs the destructor, which shuts down the Win32 backend and destroys the context.
  std::unique_ptr<ImGuiSession> session(new ImGuiSession);
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  ImGui_ImplWin32_Init(window);
  session->opengl_ = ImGui_ImplOpenGL3_Init(gl.glsl_version());
  if (!session->opengl_) return fail(std::string("could not set up the OpenGL renderer"));
  return session;
}

ImGuiSession::~ImGuiSession() {
  // Shut down only when its Init succeeded.
  if (opengl_) ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplWin32_Shutdown();
  ImGui::DestroyContext();
}

}  // namespace pelvorn::status
