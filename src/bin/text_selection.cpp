/*
 * Places a text's characters as ImGui's font draws them, and serves a mouse selection from that
 * layout. place_chars builds the PlacedChar list, in text order with lines that never decrease.
 * caret_at maps a point to a byte offset over that list, and selection_boxes turns two offsets
 * into highlight rectangles. TextSelection::selected clamps both of its ends to the stored text.
 */
#include "bin/text_selection.h"

#include <algorithm>
#include <cmath>

namespace pelvorn::status {

std::vector<PlacedChar> place_chars(const ImFont& font, float size, std::string_view text,
                                    float wrap_width) {
  std::vector<PlacedChar> chars;
  // Glyph advances are stored at the font's own size, so this ratio converts them to `size`
  // pixels.
  const float scale = size / font.FontSize;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* s = begin;
  const char* wrap_at = nullptr;
  float x = 0;
  int line = 0;
  while (s < end) {
    if (wrap_width > 0) {
      if (!wrap_at) {
        // The wrap point is found once per line, against the width left on that line.
        wrap_at = font.CalcWordWrapPositionA(scale, s, end, wrap_width - x);
        if (wrap_at == s) ++wrap_at;  // too narrow for anything: one character a line
      }
      if (s >= wrap_at) {
        x = 0;
        ++line;
        wrap_at = nullptr;
        // A wrap skips the blanks that follow it, and one line feed.
        while (s < end && (*s == ' ' || *s == '\t')) ++s;
        if (s < end && *s == '\n') ++s;
        continue;
      }
    }
    const char* at = s;
    unsigned int c = static_cast<unsigned char>(*s);
    if (c < 0x80) {
      ++s;
    } else {
      s += ImTextCharFromUtf8(&c, s, end);
      // A decoded zero ends the walk.
      if (c == 0) break;
    }
    if (c == '\n') {
      x = 0;
      ++line;
      continue;
    }
    if (c == '\r') continue;
    const ImFontGlyph* glyph = font.FindGlyph(static_cast<ImWchar>(c));
    // Characters without a glyph take no place and get no width.
    if (!glyph) continue;
    float width = glyph->AdvanceX * scale;
    chars.push_back({size_t(at - begin), size_t(s - begin), x, width, line});
    x += width;
  }
  return chars;
}

size_t caret_at(const std::vector<PlacedChar>& chars, size_t text_size, float line_height,
                ImVec2 point) {
  if (chars.empty() || point.y < 0) return 0;
  int line = static_cast<int>(std::floor(point.y / line_height));
  if (line > chars.back().line) return text_size;
  for (const PlacedChar& c : chars) {
    if (c.line < line) continue;
    // A point on a line without characters gives the start of the next drawn character.
    if (c.line > line) return c.begin;  // a line without characters
    if (point.x < c.x + c.width / 2) return c.begin;
  }
  return text_size;
}

std::vector<ImRect> selection_boxes(const std::vector<PlacedChar>& chars, float line_height,
                                    size_t from, size_t to) {
  if (from > to) std::swap(from, to);
  std::vector<ImRect> boxes;
  int line = -1;
  for (const PlacedChar& c : chars) {
    // Only characters lying wholly inside the range count, and an empty range gives no boxes.
    if (c.begin < from || c.end > to) continue;
    float top = c.line * line_height;
    if (c.line != line) {
      boxes.emplace_back(c.x, top, c.x + c.width, top + line_height);
      line = c.line;
    } else {
      boxes.back().Max.x = c.x + c.width;
    }
  }
  return boxes;
}

std::string_view TextSelection::selected() const {
  // Ends beyond the stored text are clamped to its size, so the result is then an empty or shorter
  // view and never throws.
  size_t from = std::min({anchor, caret, text.size()});
  size_t to = std::min(std::max(anchor, caret), text.size());
  return std::string_view(text).substr(from, to - from);
}

}  // namespace pelvorn::status
