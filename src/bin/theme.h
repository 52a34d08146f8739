// The status window's one look: ImGui's dark style with the palette, the item spacing and the
// widget-state colours of the status app, and the fonts at every size the window draws.
#pragma once

#include <map>

#include "bin/theme_colors.h"
#include "imgui.h"

namespace pelvorn::status {

// ImGui blends with straight alpha; the palette stores premultiplied channels.
ImU32 to_imgui_color(Rgba c);
ImVec4 to_imgui_vec4(Rgba c);

inline constexpr Rgba HYPERLINK_COLOR{90, 170, 255, 255};
inline constexpr float ITEM_SPACING = 10.0f;
inline constexpr float BODY_TEXT_SIZE = 13.0f;
inline constexpr float MONOSPACE_TEXT_SIZE = 13.0f;

// Replaces the context's style by the status style; sizes are in points times `scale`.
void install_status_theme(ImGuiStyle& style, float scale);

enum class Face { Proportional, Strong, Monospace };

// ImGui 1.86 has one size per font: every face is loaded at each size the window uses.
class StatusFonts {
 public:
  // Adds the fonts to the atlas (before its texture is built). Falls back to ImGui's own font
  // when no face can be read.
  void load(ImFontAtlas& atlas, float scale);
  ImFont* font(Face face, float size_points) const;

 private:
  std::map<std::pair<Face, int>, ImFont*> fonts_;
  ImFont* fallback_ = nullptr;
};

}  // namespace pelvorn::status
