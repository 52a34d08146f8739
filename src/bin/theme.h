// The status window's one look: ImGui's dark style with the palette, the item spacing and the
// widget-state colours of the status app, and the fonts at every size the window draws.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

enum class Face { Proportional, Monospace };

// Every font the window draws with. ImGui 1.86 has one size per font, so each is a face at one
// size; FONT_TABLE gives both, and whether the font draws stored texts (queue names, intent
// identifiers, printer names, job numbers, state words, error codes, the error line), which may
// hold any character. The others draw only the window's own texts.
enum class Font : uint8_t { Small, Pt10, Pt11, Pt12, Body, Pt15, Pt19, Pt29, Monospace, Count };

struct FontEntry {
  Face face;
  float size;  // points
  bool stored_texts;
};

inline constexpr std::array<FontEntry, static_cast<size_t>(Font::Count)> FONT_TABLE{{
    // The theme's small text style. It comes first, so it is ImGui's default font, whose size
    // sets ImGui's own metrics such as a mouse-wheel step (five lines of it).
    {Face::Proportional, 9, false},
    {Face::Proportional, 10, true},   // state words, error codes, "AVAILABLE", the footer notice
    {Face::Proportional, 11, true},   // job meta lines, the error line, brand line, card details
    {Face::Proportional, 12, false},  // card labels, the info panel's text
    {Face::Proportional, BODY_TEXT_SIZE, true},    // queue names, empty-list texts, the links
    {Face::Proportional, 15, false},               // section titles, the card dots
    {Face::Proportional, 19, false},               // card titles
    {Face::Proportional, 29, false},               // the window title
    {Face::Monospace, MONOSPACE_TEXT_SIZE, true},  // job titles, the version
}};

// The fonts of FONT_TABLE in one atlas. Each face is a primary font file with fallback faces
// merged behind it, found at run time. The fonts that draw stored texts follow the texts that
// they are asked to cover: texts with a character not yet in the atlas rebuild it. Fallback faces
// are read only once a character needs them; a character that no face has draws as U+FFFD.
class StatusFonts {
 public:
  StatusFonts();
  ~StatusFonts();
  StatusFonts(const StatusFonts&) = delete;
  StatusFonts& operator=(const StatusFonts&) = delete;

  // Finds the faces and reads the primary ones; `scale` turns points into pixels.
  void load(float scale);
  // Asks for the characters of the stored texts shown now (the fixed ranges count as asked for
  // already); true when one is not in the atlas, which then needs a build.
  bool cover(const std::vector<std::string_view>& texts);
  // Builds `atlas` (the same one every time) with every font of FONT_TABLE: the fixed ranges of
  // the window's own texts, and every character asked for in the stored-text fonts. The fonts
  // stay the same objects from one build to the next.
  void build(ImFontAtlas& atlas);
  ImFont* font(Font f) const;

  struct FaceData;

 private:
  void add_faces(ImFontAtlas& atlas);
  void add_face(ImFontAtlas& atlas, size_t font, const FaceData& face);
  bool misses_asked_character() const;

  float scale_ = 1.0f;
  std::vector<std::unique_ptr<FaceData>> faces_;
  // Indexes into faces_: the primary face, then the fallbacks merged behind it.
  std::vector<size_t> proportional_chain_, monospace_chain_;
  std::vector<bool> added_;          // by face: in the atlas already
  ImFontGlyphRangesBuilder asked_;   // the fixed ranges and the shown texts' characters
  ImVector<ImWchar> stored_ranges_;  // asked_ as ImGui's ranges
  std::vector<int> stored_configs_;  // the atlas's inputs that take stored_ranges_
  std::array<ImFont*, static_cast<size_t>(Font::Count)> fonts_{};
  std::array<const FaceData*, static_cast<size_t>(Font::Count)> primaries_{};
};

}  // namespace pelvorn::status
