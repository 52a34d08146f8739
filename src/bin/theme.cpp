// <windows.h> first: the palette header takes back the name COLOR_BACKGROUND.
#include <windows.h>

#include "bin/theme.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/utf.h"

namespace pelvorn::status {
namespace {

uint8_t unpremultiply(uint8_t channel, uint8_t alpha) {
  if (alpha == 0) return 0;
  long v = std::lround(channel * 255.0 / alpha);
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}

ImVec4 grey(int v) { return to_imgui_vec4({uint8_t(v), uint8_t(v), uint8_t(v), 255}); }

// The dark visual settings' widget states: inactive, hovered, pressed (open for headers).
constexpr int INACTIVE_FILL = 60, HOVERED_FILL = 70, PRESSED_FILL = 55;
constexpr int NON_INTERACTIVE_FG = 140, INACTIVE_FG = 180, HOVERED_FG = 240, PRESSED_FG = 255;
constexpr int HOVERED_STROKE = 150, PRESSED_STROKE = 255;
constexpr Rgba SELECTION_OUTLINE{192, 222, 255, 255};

bool file_exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string windows_fonts_dir() {
  wchar_t buffer[MAX_PATH];
  UINT n = GetWindowsDirectoryW(buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  std::u16string dir(reinterpret_cast<const char16_t*>(buffer), n);
  return to_utf8(dir) + "\\Fonts\\";
}

// Segoe UI and Consolas on Windows; under Wine the host's DejaVu or Liberation faces, reached
// through Wine's Z: drive.
struct FaceFiles {
  const char* windows;
  const char* dejavu;
  const char* liberation;
};
constexpr FaceFiles PROPORTIONAL{"segoeui.ttf", "DejaVuSans.ttf", "LiberationSans-Regular.ttf"};
constexpr FaceFiles STRONG{"segoeuib.ttf", "DejaVuSans-Bold.ttf", "LiberationSans-Bold.ttf"};
constexpr FaceFiles MONOSPACE{"consola.ttf", "DejaVuSansMono.ttf", "LiberationMono-Regular.ttf"};

std::string find_face(const FaceFiles& face) {
  std::vector<std::string> candidates;
  std::string windows = windows_fonts_dir();
  if (!windows.empty()) candidates.push_back(windows + face.windows);
  candidates.push_back(std::string("Z:\\usr\\share\\fonts\\truetype\\dejavu\\") + face.dejavu);
  candidates.push_back(std::string("Z:\\usr\\share\\fonts\\truetype\\liberation2\\") +
                       face.liberation);
  candidates.push_back(std::string("Z:\\usr\\share\\fonts\\truetype\\liberation\\") +
                       face.liberation);
  for (const std::string& c : candidates) {
    std::u16string wide = to_wide_nul(c);
    if (file_exists(reinterpret_cast<const wchar_t*>(wide.c_str()))) return c;
  }
  return {};
}

// Latin with its first extension, the punctuation the texts use ("·", "…", "©"), the status
// dot and the replacement character; queue names and job texts may hold any script, so the sizes
// that show stored texts add Greek and Cyrillic.
const ImWchar LABEL_RANGES[] = {0x0020, 0x017F, 0x2010, 0x205E, 0x25CF, 0x25CF, 0xFFFD, 0xFFFD, 0};
const ImWchar DATA_RANGES[] = {0x0020, 0x017F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2010, 0x205E,
                               0x25CF, 0x25CF, 0xFFFD, 0xFFFD, 0};

struct FaceSizes {
  Face face;
  const FaceFiles* files;
  std::vector<int> sizes;
};

}  // namespace

ImU32 to_imgui_color(Rgba c) {
  return IM_COL32(unpremultiply(c.r, c.a), unpremultiply(c.g, c.a), unpremultiply(c.b, c.a), c.a);
}

ImVec4 to_imgui_vec4(Rgba c) { return ImGui::ColorConvertU32ToFloat4(to_imgui_color(c)); }

void install_status_theme(ImGuiStyle& style, float scale) {
  ImGuiStyle s;
  ImGui::StyleColorsDark(&s);
  ImVec4* c = s.Colors;
  c[ImGuiCol_WindowBg] = to_imgui_vec4(COLOR_BACKGROUND);
  c[ImGuiCol_ChildBg] = to_imgui_vec4(COLOR_BACKGROUND);
  c[ImGuiCol_PopupBg] = to_imgui_vec4(COLOR_BACKGROUND);
  c[ImGuiCol_MenuBarBg] = to_imgui_vec4(COLOR_BACKGROUND);
  c[ImGuiCol_ScrollbarBg] = to_imgui_vec4(COLOR_EXTREME_BG);
  c[ImGuiCol_FrameBg] = to_imgui_vec4(COLOR_EXTREME_BG);
  c[ImGuiCol_FrameBgHovered] = grey(HOVERED_FILL);
  c[ImGuiCol_FrameBgActive] = grey(PRESSED_FILL);
  c[ImGuiCol_TextSelectedBg] = to_imgui_vec4(COLOR_SELECTION);
  c[ImGuiCol_NavHighlight] = to_imgui_vec4(SELECTION_OUTLINE);
  c[ImGuiCol_Border] = to_imgui_vec4(COLOR_CARD_STROKE);
  c[ImGuiCol_Separator] = to_imgui_vec4(COLOR_CARD_STROKE);
  c[ImGuiCol_SeparatorHovered] = grey(HOVERED_STROKE);
  c[ImGuiCol_SeparatorActive] = grey(PRESSED_STROKE);
  c[ImGuiCol_Text] = grey(NON_INTERACTIVE_FG);
  c[ImGuiCol_Button] = grey(INACTIVE_FILL);
  c[ImGuiCol_ButtonHovered] = grey(HOVERED_FILL);
  c[ImGuiCol_ButtonActive] = grey(PRESSED_FILL);
  c[ImGuiCol_Header] = grey(INACTIVE_FILL);
  c[ImGuiCol_HeaderHovered] = grey(HOVERED_FILL);
  c[ImGuiCol_HeaderActive] = grey(PRESSED_FILL);
  c[ImGuiCol_ScrollbarGrab] = grey(INACTIVE_FILL);
  c[ImGuiCol_ScrollbarGrabHovered] = grey(HOVERED_FILL);
  c[ImGuiCol_ScrollbarGrabActive] = grey(PRESSED_FILL);
  c[ImGuiCol_ResizeGrip] = grey(INACTIVE_FILL);
  c[ImGuiCol_ResizeGripHovered] = grey(HOVERED_FILL);
  c[ImGuiCol_ResizeGripActive] = grey(PRESSED_FILL);
  c[ImGuiCol_Tab] = grey(INACTIVE_FILL);
  c[ImGuiCol_TabHovered] = grey(HOVERED_FILL);
  c[ImGuiCol_TabActive] = grey(PRESSED_FILL);
  c[ImGuiCol_CheckMark] = grey(INACTIVE_FG);
  c[ImGuiCol_SliderGrab] = grey(INACTIVE_FG);
  c[ImGuiCol_SliderGrabActive] = grey(PRESSED_FG);
  c[ImGuiCol_PlotLines] = grey(INACTIVE_FG);
  c[ImGuiCol_PlotLinesHovered] = grey(HOVERED_FG);

  s.WindowRounding = 0.0f;
  s.WindowBorderSize = 0.0f;
  s.ChildRounding = 0.0f;
  s.ChildBorderSize = 1.0f;
  s.FrameRounding = 2.0f;
  s.FrameBorderSize = 0.0f;  // inactive widgets have no background stroke
  s.GrabRounding = 2.0f;
  s.ScaleAllSizes(scale);
  s.ItemSpacing = ImVec2(ITEM_SPACING * scale, ITEM_SPACING * scale);
  s.ItemInnerSpacing = ImVec2(ITEM_SPACING * scale, ITEM_SPACING * scale);
  style = s;
}

void StatusFonts::load(ImFontAtlas& atlas, float scale) {
  const FaceSizes faces[] = {
      {Face::Proportional, &PROPORTIONAL, {9, 10, 11, 12, 13, 15, 18, 19, 29}},
      {Face::Strong, &STRONG, {10, 11, 12, 13, 15, 19, 29}},
      {Face::Monospace, &MONOSPACE, {13}},
  };
  for (const FaceSizes& f : faces) {
    std::string path = find_face(*f.files);
    if (path.empty()) continue;
    for (int size : f.sizes) {
      bool shows_data = f.face == Face::Monospace || size == 11 || size == 13;
      ImFontConfig config;
      config.OversampleH = 2;
      ImFont* font = atlas.AddFontFromFileTTF(path.c_str(), size * scale, &config,
                                              shows_data ? DATA_RANGES : LABEL_RANGES);
      if (font) fonts_[{f.face, size}] = font;
    }
  }
  if (fonts_.empty()) {
    ImFontConfig config;
    config.SizePixels = BODY_TEXT_SIZE * scale;
    fallback_ = atlas.AddFontDefault(&config);
  }
}

ImFont* StatusFonts::font(Face face, float size_points) const {
  int size = static_cast<int>(std::lround(size_points));
  auto exact = fonts_.find({face, size});
  if (exact != fonts_.end()) return exact->second;
  // The nearest size of the same face, then of the proportional face.
  for (Face f : {face, Face::Proportional}) {
    ImFont* best = nullptr;
    int best_distance = 1 << 30;
    for (const auto& [key, font] : fonts_) {
      if (key.first != f) continue;
      int d = std::abs(key.second - size);
      if (d < best_distance) best = font, best_distance = d;
    }
    if (best) return best;
  }
  return fallback_ ? fallback_ : ImGui::GetFont();
}

}  // namespace pelvorn::status
