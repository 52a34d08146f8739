#include "bin/frame.h"

#include <GL/gl.h>

#include "bin/theme.h"
#include "imgui.h"
#include "imgui_impl_opengl3.h"
#include "imgui_impl_win32.h"

namespace pelvorn::status {
namespace {

constexpr float ROOT_MARGIN = 22;

// The fonts cover a snapshot's characters before it is shown: once per snapshot, its texts are
// checked, and one that brings a new character rebuilds the atlas. True when it did.
bool refit_fonts(const StatusApp& app, StatusUi& ui) {
  if (ui.fonts_cover_refresh == app.last_refresh) return false;
  ui.fonts_cover_refresh = app.last_refresh;
  if (!cover_shown_texts(ui.fonts, app.snapshot)) return false;
  ui.fonts.build(*ImGui::GetIO().Fonts);
  return true;
}

}  // namespace

StatusApp create_status_app(StatusUi& ui, const StatusProbe& probe) {
  install_status_theme(ImGui::GetStyle(), ui.scale);
  ui.fonts.load(ui.scale);
  StatusApp app = make_status_app(probe);
  if (!refit_fonts(app, ui)) ui.fonts.build(*ImGui::GetIO().Fonts);
  return app;
}

void update_status_app(StatusApp& app, StatusUi& ui, const StatusProbe& probe) {
  refresh_if_due(app, probe);
  ui.repaint_at = monotonic_now() + REPAINT_INTERVAL;

  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(ui.pt(ROOT_MARGIN), ui.pt(ROOT_MARGIN)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imgui_color(COLOR_BACKGROUND));
  ImGui::Begin("status_root", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  ImVec2 min = ImGui::GetCursorScreenPos();
  ImVec2 avail = ImGui::GetContentRegionAvail();
  Block region{min.x, min.x + avail.x, min.y, min.y, min.y};
  UserAction action = draw_status_window(app, ui, region);
  ImGui::End();
  if (action == UserAction::Refresh) refresh_status(app, probe);
}

void run_frame(StatusApp& app, StatusUi& ui, const StatusProbe& probe, const GlContext& gl,
               int width, int height) {
  for (;;) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplWin32_NewFrame();
    ImGui::NewFrame();
    update_status_app(app, ui, probe);
    ImGui::Render();
    // A frame whose snapshot brought new characters is not shown: it is drawn again with the
    // rebuilt atlas. Its input has been handled already, so the second pass only draws.
    if (!refit_fonts(app, ui)) break;
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
  }
  if (width <= 0 || height <= 0) return;
  glViewport(0, 0, width, height);
  ImVec4 bg = to_imgui_vec4(COLOR_BACKGROUND);
  glClearColor(bg.x, bg.y, bg.z, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  SwapBuffers(gl.dc());
}

}  // namespace pelvorn::status
