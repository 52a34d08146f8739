// Selecting a label's text with the mouse: where ImGui's font places each character of a text
// (the same walk as ImFont::RenderText, wrapping included), the caret under a point, and the
// boxes that a selection covers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"

namespace pelvorn::status {

// One drawn character: its bytes in the text, its left edge and width from the text's origin,
// and its line.
struct PlacedChar {
  size_t begin = 0, end = 0;
  float x = 0, width = 0;
  int line = 0;
};

// The characters of `text` as `font` at `size` pixels draws them; `wrap_width` > 0 wraps as
// ImGui's text does. Line breaks and the blanks that a wrap skips are not drawn characters.
std::vector<PlacedChar> place_chars(const ImFont& font, float size, std::string_view text,
                                    float wrap_width);

// The byte offset of the caret nearest to `point` (relative to the text's origin): before the
// character whose left half holds it, after the last one of its line; the start above the text
// and the end below it.
size_t caret_at(const std::vector<PlacedChar>& chars, size_t text_size, float line_height,
                ImVec2 point);

// The boxes (relative to the text's origin), one a line, behind the characters that lie between
// the byte offsets `from` and `to`, in either order.
std::vector<ImRect> selection_boxes(const std::vector<PlacedChar>& chars, float line_height,
                                    size_t from, size_t to);

// The label's text that the mouse has selected: which label (its identity in the frame), the
// two ends as byte offsets, and the text, kept for copying.
struct TextSelection {
  ImGuiID label = 0;
  size_t anchor = 0, caret = 0;
  std::string text;
  bool dragging = false;  // the mouse button went down on the label and has not been released
  bool empty() const { return label == 0 || anchor == caret; }
  std::string_view selected() const;
};

}  // namespace pelvorn::status
