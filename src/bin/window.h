// The status window's content, drawn anew in every frame from the current snapshot: header,
// cards, info panel with the help links, the queue and job lists, the error line and the footer.
// Sizes are in points; the layout places every item itself, so that spaces, centring within rows
// and the frames around content come out as designed rather than as ImGui's defaults.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "bin/probe.h"
#include "bin/status_app.h"
#include "bin/text_selection.h"
#include "bin/theme.h"
#include "imgui.h"

namespace pelvorn::status {

// What the drawing needs of the toolkit besides ImGui's own context: the loaded fonts and the
// display's scale from points to pixels.
struct StatusUi {
  StatusFonts fonts;
  float scale = 1.0f;
  // The latest repaint request: the frame loop runs the next frame no later than this.
  std::optional<MonotonicInstant> repaint_at;
  // The snapshot (by its last_refresh) whose texts the fonts were last asked to cover.
  std::optional<MonotonicInstant> fonts_cover_refresh;
  ScrollAnimation scroll;
  TextSelection selection;
  // Per frame: how many labels of each text have been drawn (a label's identity is its text and
  // its place among those), whether the selected one was among them, and whether the mouse
  // pressed on one.
  std::unordered_map<ImGuiID, int> label_counts;
  bool selection_drawn = false;
  bool label_pressed = false;
  float pt(float points) const { return points * scale; }
};

// A top-down region: items stacked from the top, each at its left edge, the item spacing after
// each.
struct Block {
  float left = 0, right = 0;
  float top = 0;
  float y = 0;       // top of the next item
  float bottom = 0;  // lowest edge of what has been placed
  float extent = 0;  // rightmost edge of what has been placed (left or less while empty)
  float width() const { return right - left; }
};

// A horizontal row: items left to right, each centred vertically in the row.
struct Row {
  float left = 0, right = 0, top = 0;
};

// What the user asked for in a frame, for the caller to carry out after drawing.
enum class UserAction { None, Refresh };

UserAction draw_status_window(StatusApp& app, StatusUi& ui, Block& region);

// Asks the fonts to cover every character of the snapshot's texts that the window shows; true
// when one is not in the atlas, which must then be built again before the snapshot is drawn.
bool cover_shown_texts(StatusFonts& fonts, const StatusSnapshot& snapshot);

// Each row function returns the size that its row occupied: the row's whole width when it ends in
// a right-to-left region, else up to its last item.
ImVec2 draw_header(StatusUi& ui, Row row);
ImVec2 draw_section_header(StatusUi& ui, Row row, std::string_view title,
                           std::string_view subtitle);
void draw_status_card(StatusUi& ui, Block& column, std::string_view label, std::string_view title,
                      std::string_view detail, bool ok);
ImVec2 draw_card_status_line(StatusUi& ui, Row row, bool ok, std::string_view label);
ImVec2 draw_queue_row(StatusUi& ui, Row row, std::string_view queue_name);
ImVec2 draw_job_row(StatusUi& ui, Row row, const JobRecordView& job);
ImVec2 draw_help_links(StatusUi& ui, Row row);
ImVec2 draw_footer(StatusUi& ui, Row row, StatusApp& app, UserAction& action);

// A footer button's look, not yet placed.
struct FooterButton {
  std::string text;
  Font text_font = Font::Pt11;
  Rgba text_color;
  Rgba fill;
  Rgba stroke;
  float stroke_width = 1.0f;
  float rounding = 7.0f;
  ImVec2 min_size{112.0f, 30.0f};
};
FooterButton make_footer_button(std::string_view text);

}  // namespace pelvorn::status
