#include "bin/theme.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/utf.h"
#include "win32/win_api.h"
#include "imgui_internal.h"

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

bool file_exists(const std::string& path) {
  std::u16string wide = to_wide_nul(path);
  return win::win_api().GetFileAttributesW(wide.c_str()) != win::INVALID_FILE_ATTRIBUTES_;
}

std::string windows_fonts_dir() {
  char16_t buffer[win::MAX_PATH_];
  uint32_t n = win::win_api().GetWindowsDirectoryW(buffer, win::MAX_PATH_);
  if (n == 0 || n >= win::MAX_PATH_) return {};
  return to_utf8(std::u16string_view(buffer, n)) + "\\Fonts\\";
}

// Where a face's file may lie: the system's fonts folder on Windows; under Wine the host's
// Debian fonts, reached through Wine's Z: drive. On Windows, Z: is often a mapped network drive,
// where a look-up can hang on a lost share and a file found would be read as a font: the Debian
// folders are asked about only when the system's fonts folder lacks a Windows primary face.
enum class Folder { Windows, DejaVu, Liberation2, Liberation, NotoCjk, Wqy };

const char* folder_path(Folder f) {
  switch (f) {
    case Folder::Windows: return nullptr;
    case Folder::DejaVu: return "Z:\\usr\\share\\fonts\\truetype\\dejavu\\";
    case Folder::Liberation2: return "Z:\\usr\\share\\fonts\\truetype\\liberation2\\";
    case Folder::Liberation: return "Z:\\usr\\share\\fonts\\truetype\\liberation\\";
    case Folder::NotoCjk: return "Z:\\usr\\share\\fonts\\opentype\\noto\\";
    case Folder::Wqy: return "Z:\\usr\\share\\fonts\\truetype\\wqy\\";
  }
  return nullptr;
}

struct FaceFile {
  Folder folder;
  const char* name;
  int index = 0;  // the face within a collection (.ttc)
};

// The first of these that exists is the primary face.
constexpr FaceFile PROPORTIONAL[] = {{Folder::Windows, "segoeui.ttf"},
                                     {Folder::DejaVu, "DejaVuSans.ttf"},
                                     {Folder::Liberation2, "LiberationSans-Regular.ttf"},
                                     {Folder::Liberation, "LiberationSans-Regular.ttf"}};
constexpr FaceFile MONOSPACE[] = {{Folder::Windows, "consola.ttf"},
                                  {Folder::DejaVu, "DejaVuSansMono.ttf"},
                                  {Folder::Liberation2, "LiberationMono-Regular.ttf"},
                                  {Folder::Liberation, "LiberationMono-Regular.ttf"}};
// Every one of these that exists is merged behind the primary face, in this order, for the
// characters that the faces before it lack: symbols, Chinese, Japanese, Korean and the Indic
// scripts on Windows; DejaVu's wide coverage and a CJK face under Wine.
constexpr FaceFile FALLBACKS[] = {
    {Folder::Windows, "seguisym.ttf"},  {Folder::Windows, "msyh.ttc"},
    {Folder::Windows, "msyh.ttf"},      {Folder::Windows, "YuGothR.ttc"},
    {Folder::Windows, "malgun.ttf"},    {Folder::Windows, "Nirmala.ttf"},
    {Folder::DejaVu, "DejaVuSans.ttf"}, {Folder::NotoCjk, "NotoSansCJK-Regular.ttc", 2},  // SC
    {Folder::Wqy, "wqy-zenhei.ttc"}};

std::string face_path(const FaceFile& f, const std::string& windows_fonts) {
  const char* dir = folder_path(f.folder);
  if (!dir) return windows_fonts.empty() ? std::string() : windows_fonts + f.name;
  return std::string(dir) + f.name;
}

uint32_t read_be(const unsigned char* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

// The height that ImGui gives a face's size in pixels (the 'hhea' ascender minus descender), in
// units of the em ('head' unitsPerEm); none when the tables cannot be found.
std::optional<float> height_per_em(const unsigned char* data, size_t size, int index) {
  size_t font = 0;
  if (size >= 12 && read_be(data, 4) == 0x74746366) {  // 'ttcf': a collection
    if (index < 0 || read_be(data + 8, 4) <= uint32_t(index) || 16 + 4 * size_t(index) > size)
      return std::nullopt;
    font = read_be(data + 12 + 4 * index, 4);
  }
  if (font + 12 > size) return std::nullopt;
  size_t tables = read_be(data + font + 4, 2);
  std::optional<float> ascent_minus_descent, units_per_em;
  for (size_t t = 0; t < tables; ++t) {
    size_t entry = font + 12 + 16 * t;
    if (entry + 16 > size) return std::nullopt;
    uint32_t tag = read_be(data + entry, 4);
    size_t offset = read_be(data + entry + 8, 4);
    if (tag == 0x68686561 && offset + 8 <= size) {  // 'hhea'
      auto ascender = static_cast<int16_t>(read_be(data + offset + 4, 2));
      auto descender = static_cast<int16_t>(read_be(data + offset + 6, 2));
      ascent_minus_descent = float(ascender - descender);
    } else if (tag == 0x68656164 && offset + 20 <= size) {  // 'head'
      units_per_em = float(read_be(data + offset + 18, 2));
    }
  }
  if (!ascent_minus_descent || !units_per_em || *ascent_minus_descent <= 0 || *units_per_em <= 0)
    return std::nullopt;
  return *ascent_minus_descent / *units_per_em;
}

// The window's own texts: Latin with its first extension, the punctuation they use ("·", "…",
// "©"), the status dot and the replacement character.
const ImWchar LABEL_RANGES[] = {0x0020, 0x017F, 0x2010, 0x205E, 0x25CF, 0x25CF, 0xFFFD, 0xFFFD, 0};

bool in_label_ranges(ImWchar c) {
  for (const ImWchar* r = LABEL_RANGES; r[0]; r += 2)
    if (c >= r[0] && c <= r[1]) return true;
  return false;
}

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
  // No focus frame: a widget with keyboard focus looks as it does idle (and still activates from
  // the keyboard).
  c[ImGuiCol_NavHighlight] = ImVec4(0, 0, 0, 0);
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

struct StatusFonts::FaceData {
  std::string path;
  int index = 0;
  bool fallback = false;  // read only once a character needs it
  void* data = nullptr;   // the whole file, read once; the atlas only borrows it
  size_t size = 0;
  std::optional<float> height_per_em;
  ~FaceData() { IM_FREE(data); }
  void read() {
    if (data) return;
    data = ImFileLoadToMemory(path.c_str(), "rb", &size);
    if (data) height_per_em = status::height_per_em(static_cast<unsigned char*>(data), size, index);
  }
};

StatusFonts::StatusFonts() { asked_.AddRanges(LABEL_RANGES); }
StatusFonts::~StatusFonts() = default;

void StatusFonts::load(float scale) {
  scale_ = scale;
  std::string windows_fonts = windows_fonts_dir();
  bool debian_folders = false;
  // Every face is asked about once: what that found, its index in faces_, or none.
  std::map<std::pair<std::string, int>, std::optional<size_t>> looked_up;
  auto find = [&](const FaceFile& f, bool fallback) -> std::optional<size_t> {
    if (f.folder != Folder::Windows && !debian_folders) return std::nullopt;
    std::string path = face_path(f, windows_fonts);
    if (path.empty()) return std::nullopt;
    auto [entry, first] = looked_up.try_emplace({path, f.index});
    if (!first || !file_exists(path)) return entry->second;
    auto face = std::make_unique<FaceData>();
    face->path = path;
    face->index = f.index;
    face->fallback = fallback;
    faces_.push_back(std::move(face));
    return entry->second = faces_.size() - 1;
  };
  // Both Windows primary faces present: a Windows machine, whose fonts are enough.
  debian_folders = !find(PROPORTIONAL[0], false) || !find(MONOSPACE[0], false);
  auto add_to = [](std::vector<size_t>& chain, size_t face) {
    if (std::find(chain.begin(), chain.end(), face) == chain.end()) chain.push_back(face);
  };
  for (const FaceFile& f : PROPORTIONAL)
    if (auto i = find(f, false)) {
      proportional_chain_.push_back(*i);
      break;
    }
  for (const FaceFile& f : MONOSPACE)
    if (auto i = find(f, false)) {
      monospace_chain_.push_back(*i);
      break;
    }
  for (const FaceFile& f : FALLBACKS)
    if (auto i = find(f, !proportional_chain_.empty())) add_to(proportional_chain_, *i);
  // Characters that the monospace face lacks come from the proportional faces.
  for (size_t i : proportional_chain_) add_to(monospace_chain_, i);
  for (auto& face : faces_)
    if (!face->fallback) face->read();
}

bool StatusFonts::cover(const std::vector<std::string_view>& texts) {
  ImFontGlyphRangesBuilder shown;
  shown.AddRanges(LABEL_RANGES);
  bool added = false;
  for (std::string_view text : texts) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
      unsigned int c = 0;
      p += ImTextCharFromUtf8(&c, p, end);
      if (c == 0 || c > IM_UNICODE_CODEPOINT_MAX || shown.GetBit(c)) continue;
      shown.SetBit(c);
      added = added || !asked_.GetBit(c);
    }
  }
  // The atlas keeps what it has while the texts need nothing new; when they do, it is rebuilt
  // for these texts alone, so that its size (and a rebuild's cost) is bounded by what one
  // snapshot shows, however many characters the window has shown before.
  if (added) asked_ = std::move(shown);
  return added;
}

void StatusFonts::add_face(ImFontAtlas& atlas, size_t font, const FaceData& face) {
  const FontEntry& entry = FONT_TABLE[font];
  ImFont* dst = fonts_[font];
  // ImGui sizes a face by its line height; a merged face is sized so that its characters share
  // the primary face's em, whatever the two faces' line heights.
  float size = entry.size * scale_;
  const FaceData* primary = primaries_[font];
  if (primary && primary->height_per_em && face.height_per_em)
    size *= *face.height_per_em / *primary->height_per_em;
  ImFontConfig config;
  config.OversampleH = 2;
  config.FontNo = face.index;
  config.MergeMode = dst != nullptr;
  config.DstFont = dst;
  // Handed over as owned, so that ImGui takes the bytes without copying them (it copies data
  // that it does not own), then marked as not owned, so that it never frees them: the faces
  // keep their files for the life of the fonts.
  config.FontDataOwnedByAtlas = true;
  ImFont* added =
      atlas.AddFontFromMemoryTTF(face.data, static_cast<int>(face.size), size, &config,
                                 entry.stored_texts ? stored_ranges_.Data : LABEL_RANGES);
  atlas.ConfigData.back().FontDataOwnedByAtlas = false;
  if (entry.stored_texts) stored_configs_.push_back(atlas.ConfigData.Size - 1);
  if (!dst) fonts_[font] = added, primaries_[font] = &face;
}

void StatusFonts::add_faces(ImFontAtlas& atlas) {
  for (size_t i = 0; i < FONT_TABLE.size(); ++i) {
    const auto& chain =
        FONT_TABLE[i].face == Face::Monospace ? monospace_chain_ : proportional_chain_;
    for (size_t f : chain)
      if (faces_[f]->data && !added_[f]) add_face(atlas, i, *faces_[f]);
  }
  for (size_t f = 0; f < faces_.size(); ++f) added_[f] = added_[f] || faces_[f]->data;
  if (!fonts_[0]) {
    // No face could be read: ImGui's own font, at one size, for everything.
    ImFontConfig config;
    config.SizePixels = BODY_TEXT_SIZE * scale_;
    ImFont* font = atlas.AddFontDefault(&config);
    fonts_.fill(font);
  }
}

// Only the stored texts' characters count: the fixed ranges hold characters that no text shows.
bool StatusFonts::misses_asked_character() const {
  const ImFont* body = font(Font::Body);
  for (int word = 0; word < asked_.UsedChars.Size; ++word) {
    ImU32 bits = asked_.UsedChars[word];
    for (int bit = 0; bits != 0; ++bit, bits >>= 1) {
      auto c = static_cast<ImWchar>(word * 32 + bit);
      if ((bits & 1) && !in_label_ranges(c) && !body->FindGlyphNoFallback(c)) return true;
    }
  }
  return false;
}

void StatusFonts::build(ImFontAtlas& atlas) {
  // The stored-text fonts take the ranges anew; the atlas keeps its fonts and their faces, and
  // Build() fills them again.
  ImVector<ImWchar> ranges;
  asked_.BuildRanges(&ranges);
  stored_ranges_.swap(ranges);
  for (int config : stored_configs_) atlas.ConfigData[config].GlyphRanges = stored_ranges_.Data;
  if (added_.empty()) {
    added_.assign(faces_.size(), false);
    add_faces(atlas);
  }
  atlas.Build();
  bool unread = std::any_of(faces_.begin(), faces_.end(), [](const auto& f) { return !f->data; });
  if (!unread || !misses_asked_character()) return;
  // A character that the faces read so far lack: every fallback face is read, once, and merged
  // behind the faces before it.
  for (auto& face : faces_) face->read();
  add_faces(atlas);
  atlas.Build();
}

ImFont* StatusFonts::font(Font f) const {
  ImFont* font = fonts_[static_cast<size_t>(f)];
  return font ? font : ImGui::GetFont();
}

}  // namespace pelvorn::status
