// <windows.h> first: the palette header takes back the name COLOR_BACKGROUND.
#include <windows.h>
#include <shellapi.h>

#include "bin/window.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <string>

#include "bin/settings.h"
#include "bin/texts.h"
#include "common/state_layout.h"
#include "common/time_stamp.h"
#include "common/utf.h"
#include "imgui_internal.h"

namespace pelvorn::status {
namespace {

// A label of the design marked strong has a colour of its own, and that colour is what is drawn:
// strong labels take the regular face like every other.
struct Label {
  std::string_view text;
  Rgba color;
  Font font = Font::Body;
};

ImFont* font_of(const StatusUi& ui, const Label& l) { return ui.fonts.font(l.font); }

// wrap_width <= 0: one line, however long.
ImVec2 measure(const StatusUi& ui, const Label& l, float wrap_width = 0) {
  ImFont* font = font_of(ui, l);
  return font->CalcTextSizeA(font->FontSize, FLT_MAX, wrap_width > 0 ? wrap_width : 0.0f,
                             l.text.data(), l.text.data() + l.text.size());
}

// A label's identity in this frame: its text, and how many labels of the same text came before.
// (Made outside ImGui's ID stack, so it is kept alive by hand: ImGui drops an active item whose
// identity no one asked for in a frame.)
ImGuiID label_id(StatusUi& ui, std::string_view text) {
  ImGuiID base = ImHashStr(text.data(), text.size(), 0);
  int nth = ui.label_counts[base]++;
  ImGuiID id = ImHashData(&nth, sizeof nth, base);
  ImGui::KeepAliveID(id);
  return id;
}

// Drawn as ImGui's text item draws it (the same size and place, so that the scroll area knows
// the content's extent), and selectable: a drag across the text selects it, the selected
// characters stand on COLOR_SELECTION, and the frame's end copies them on Ctrl+C. An unselected
// label looks exactly like a plain text item. Returns the text's size, as measure() gives it.
ImVec2 draw_label(StatusUi& ui, ImVec2 pos, const Label& l, float wrap_width = 0) {
  ImFont* font = font_of(ui, l);
  const char* begin = l.text.data();
  const char* end = begin + l.text.size();
  if (wrap_width <= 0) wrap_width = 0;
  const ImVec2 text_size = measure(ui, l, wrap_width);
  ImVec2 size(IM_FLOOR(text_size.x + 0.99999f), text_size.y);
  ImGuiID id = label_id(ui, l.text);
  TextSelection& selection = ui.selection;
  if (selection.label == id) {
    ui.selection_drawn = true;
    selection.text.assign(l.text);
  }
  ImGui::SetCursorScreenPos(pos);
  ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  ImGui::ItemSize(size);
  if (!ImGui::ItemAdd(bb, id, nullptr, ImGuiItemFlags_NoNav)) return text_size;  // clipped

  bool hovered = false, held = false;
  bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_PressedOnClick);
  if (hovered || held) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
  // The font draws from the whole pixel at or left of and above the position.
  ImVec2 origin(IM_FLOOR(pos.x), IM_FLOOR(pos.y));
  // The caret follows the mouse while the button is held, and once more in the frame of the
  // release, which may bring the last movement with it.
  std::vector<PlacedChar> chars;
  if (pressed || (selection.label == id && selection.dragging)) {
    chars = place_chars(*font, font->FontSize, l.text, wrap_width);
    ImVec2 mouse = ImGui::GetIO().MousePos;
    size_t caret = caret_at(chars, l.text.size(), font->FontSize,
                            ImVec2(mouse.x - origin.x, mouse.y - origin.y));
    if (pressed) {
      selection = TextSelection{id, caret, caret, std::string(l.text)};
      ui.selection_drawn = ui.label_pressed = true;
    }
    selection.caret = caret;
    selection.dragging = held;
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (selection.label == id && !selection.empty()) {
    if (chars.empty()) chars = place_chars(*font, font->FontSize, l.text, wrap_width);
    for (const ImRect& box :
         selection_boxes(chars, font->FontSize, selection.anchor, selection.caret))
      dl->AddRectFilled(ImVec2(origin.x + box.Min.x, origin.y + box.Min.y),
                        ImVec2(origin.x + box.Max.x, origin.y + box.Max.y),
                        to_imgui_color(COLOR_SELECTION));
  }
  dl->AddText(font, font->FontSize, pos, to_imgui_color(l.color), begin, end, wrap_width);
  return text_size;
}

// After the content: the selection goes when its label has gone or a click fell outside every
// label, and Ctrl+C copies it.
void finish_selection(StatusUi& ui) {
  if (!ui.selection_drawn || (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !ui.label_pressed))
    ui.selection = TextSelection{};
  ImGuiIO& io = ImGui::GetIO();
  if (!ui.selection.empty() && io.KeyCtrl && !io.KeyShift && !io.KeyAlt &&
      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_C), false))
    ImGui::SetClipboardText(std::string(ui.selection.selected()).c_str());
  ui.label_counts.clear();
  ui.selection_drawn = ui.label_pressed = false;
}

float spacing(const StatusUi& ui) { return ui.pt(ITEM_SPACING); }

// An item of `size` at the region's cursor, against its left edge.
void place(const StatusUi& ui, Block& b, ImVec2 size) {
  b.bottom = std::max(b.bottom, b.y + size.y);
  b.extent = std::max(b.extent, b.left + size.x);
  b.y = b.y + size.y + spacing(ui);
}

void add_space(const StatusUi& ui, Block& b, float points) { b.y += ui.pt(points); }

// A label in a top-down region: breaks into lines at the region's width.
void add_label(StatusUi& ui, Block& b, const Label& l) {
  place(ui, b, draw_label(ui, ImVec2(b.left, b.y), l, b.width()));
}

Block block_at(float left, float right, float top) { return Block{left, right, top, top, top}; }

Row row_in(const Block& b) { return Row{b.left, b.right, b.y}; }

// Top of an item of `height` centred in a row of `row_height`.
float centred(const Row& r, float row_height, float height) {
  return r.top + (row_height - height) / 2;
}

struct FrameStyle {
  Rgba stroke;
  Rgba fill;
  float margin;  // points, all four sides
  float rounding;
  float min_content_height = 0;
  // The box spans the region's width whatever its content occupies.
  bool fills_width = false;
};

constexpr FrameStyle INFO_PANEL_FRAME{COLOR_INFO_STROKE, COLOR_INFO_FILL, 15, 12};
constexpr FrameStyle LIST_FRAME{COLOR_CARD_STROKE, COLOR_CARD_FILL, 12, 12};
constexpr FrameStyle CARD_FRAME{COLOR_CARD_STROKE, COLOR_CARD_FILL, 14, 12, 84, true};

// A filled, outlined box around content whose size is known only after drawing it: the content
// goes to a foreground channel and the box is painted behind it when it closes. The content may
// use the region's whole width (a long text wraps there), but the box ends past what the content
// occupies: a short text gets a narrow box, a row that runs to the region's end a full one.
class FramedBox {
 public:
  FramedBox(const StatusUi& ui, Block& outer, const FrameStyle& style)
      : ui_(ui), outer_(outer), style_(style), draw_list_(ImGui::GetWindowDrawList()) {
    splitter_.Split(draw_list_, 2);
    splitter_.SetCurrentChannel(draw_list_, 1);
    float m = ui.pt(style.margin);
    content_ = block_at(outer.left + m, outer.right - m, outer.y + m);
  }
  Block& content() { return content_; }
  void close() {
    float m = ui_.pt(style_.margin);
    float content_height =
        std::max(content_.bottom - content_.top, ui_.pt(style_.min_content_height));
    // On whole pixels, so that the right-hand stroke is as sharp as the left-hand one, and never
    // past the region (content that reaches the region's end gives exactly the region's width).
    float right =
        style_.fills_width
            ? outer_.right
            : std::min(outer_.right, std::ceil(std::max(content_.extent, content_.left) + m));
    ImVec2 min(outer_.left, outer_.y);
    ImVec2 max(right, outer_.y + content_height + 2 * m);
    splitter_.SetCurrentChannel(draw_list_, 0);
    float rounding = ui_.pt(style_.rounding);
    draw_list_->AddRectFilled(min, max, to_imgui_color(style_.fill), rounding);
    draw_list_->AddRect(min, max, to_imgui_color(style_.stroke), rounding, 0, ui_.pt(1));
    splitter_.Merge(draw_list_);
    // Make the box's whole extent part of the scrolled content.
    ImGui::SetCursorScreenPos(min);
    ImGui::Dummy(ImVec2(max.x - min.x, max.y - min.y));
    place(ui_, outer_, ImVec2(max.x - min.x, max.y - min.y));
  }

 private:
  const StatusUi& ui_;
  Block& outer_;
  FrameStyle style_;
  ImDrawList* draw_list_;
  ImDrawListSplitter splitter_;
  Block content_;
};

// A separator line 1 point wide in the separator stroke, covering whole pixel rows or columns:
// a filled rectangle on the pixel grid, where a line through a pixel's edge would blend into two.
void draw_separator_line(const StatusUi& ui, ImVec2 from, ImVec2 to) {
  ImVec2 min(std::floor(from.x), std::floor(from.y));
  float width = std::max(1.0f, std::round(ui.pt(1)));
  ImVec2 max = from.y == to.y ? ImVec2(std::floor(to.x), min.y + width)
                              : ImVec2(min.x + width, std::floor(to.y));
  ImGui::GetWindowDrawList()->AddRectFilled(min, max, to_imgui_color(COLOR_CARD_STROKE));
}

// The standard separator between list rows: a strip 6 points high across the region with a
// 1-point line through its middle.
void add_separator(const StatusUi& ui, Block& b) {
  float h = ui.pt(6);
  float mid = b.y + h / 2;
  draw_separator_line(ui, ImVec2(b.left, mid), ImVec2(b.right, mid));
  ImGui::SetCursorScreenPos(ImVec2(b.left, b.y));
  ImGui::Dummy(ImVec2(b.width(), h));
  place(ui, b, ImVec2(b.width(), h));
}

void open_in_browser(const char* url) {
  std::u16string wide = to_wide_nul(url);
  ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t*>(wide.c_str()), nullptr, nullptr,
                SW_SHOWNORMAL);
}

// A link: plain text in the hyperlink colour, underlined under the mouse; true when activated.
bool hyperlink(const StatusUi& ui, ImVec2 pos, const Label& l) {
  ImVec2 size = measure(ui, l);
  ImGui::SetCursorScreenPos(pos);
  ImGui::PushID(l.text.data(), l.text.data() + l.text.size());
  bool activated = ImGui::InvisibleButton("link", size);
  ImGui::PopID();
  ImFont* font = font_of(ui, l);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddText(font, font->FontSize, pos, to_imgui_color(l.color), l.text.data(),
              l.text.data() + l.text.size());
  if (ImGui::IsItemHovered()) {
    float y = pos.y + size.y - ui.pt(1);
    dl->AddLine(ImVec2(pos.x, y), ImVec2(pos.x + size.x, y), to_imgui_color(l.color), ui.pt(1));
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  return activated;
}

ImVec2 footer_button_size(const StatusUi& ui, const FooterButton& b) {
  ImVec2 text = measure(ui, Label{b.text, b.text_color, b.text_font});
  ImVec2 padding = ImGui::GetStyle().FramePadding;
  return ImVec2(std::max(ui.pt(b.min_size.x), text.x + 2 * padding.x),
                std::max(ui.pt(b.min_size.y), text.y + 2 * padding.y));
}

// The fill and stroke are the button's own in every state: hovering or pressing changes nothing.
bool place_footer_button(const StatusUi& ui, ImVec2 pos, const FooterButton& b) {
  ImVec2 size = footer_button_size(ui, b);
  ImGui::SetCursorScreenPos(pos);
  ImGui::PushFont(ui.fonts.font(b.text_font));
  ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_color(b.text_color));
  for (ImGuiCol c : {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive})
    ImGui::PushStyleColor(c, to_imgui_color(b.fill));
  ImGui::PushStyleColor(ImGuiCol_Border, to_imgui_color(b.stroke));
  ImGui::PushStyleColor(ImGuiCol_BorderShadow, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, ui.pt(b.stroke_width));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, ui.pt(b.rounding));
  bool activated = ImGui::Button(b.text.c_str(), size);
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(6);
  ImGui::PopFont();
  return activated;
}

void draw_list_frame(StatusUi& ui, Block& outer, size_t count, std::string_view empty_text,
                     ImVec2 (*draw_row)(StatusUi&, Row, size_t, const StatusSnapshot&),
                     const StatusSnapshot& snapshot) {
  FramedBox box(ui, outer, LIST_FRAME);
  Block& list = box.content();
  if (count == 0) {
    add_label(ui, list, Label{empty_text, COLOR_TEXT_MUTED});
  } else {
    for (size_t i = 0; i < count; ++i) {
      if (i > 0) add_separator(ui, list);
      place(ui, list, draw_row(ui, row_in(list), i, snapshot));
    }
  }
  box.close();
}

ImVec2 queue_row_at(StatusUi& ui, Row row, size_t i, const StatusSnapshot& s) {
  return draw_queue_row(ui, row, s.queue_names[i]);
}
ImVec2 job_row_at(StatusUi& ui, Row row, size_t i, const StatusSnapshot& s) {
  return draw_job_row(ui, row, s.recent_jobs[i]);
}

void draw_cards_row(StatusUi& ui, Block& content, const StatusSnapshot& snapshot) {
  float gap = spacing(ui);
  float column_width = (content.width() - 2 * gap) / 3;
  std::array<StatusCard, 3> cards = status_cards(snapshot);
  float tallest = 0;
  for (size_t i = 0; i < cards.size(); ++i) {
    float left = content.left + i * (column_width + gap);
    Block column = block_at(left, left + column_width, content.y);
    draw_status_card(ui, column, cards[i].label, cards[i].title, cards[i].detail, cards[i].ok);
    tallest = std::max(tallest, column.bottom - column.top);
  }
  place(ui, content, ImVec2(content.width(), tallest));
}

// ImGui has laid the scroll area out for its offset, the target of any scrolling: the content is
// moved to the offset that the animation shows instead, and the area's content size stays right.
void show_scrolled_to(ImGuiWindow* w, float shown) {
  float d = w->Scroll.y - shown;
  w->Scroll.y = shown;
  for (ImVec2* p : {&w->DC.CursorStartPos, &w->DC.CursorPos, &w->DC.CursorPosPrevLine,
                    &w->DC.CursorMaxPos, &w->DC.IdealMaxPos})
    p->y += d;
  for (ImRect* r : {&w->WorkRect, &w->ParentWorkRect, &w->ContentRegionRect}) {
    r->Min.y += d;
    r->Max.y += d;
  }
}

}  // namespace

FooterButton make_footer_button(std::string_view text) {
  FooterButton b;
  b.text = std::string(text);
  b.text_color = COLOR_TEXT_PRIMARY;
  b.fill = COLOR_CARD_FILL;
  b.stroke = COLOR_CARD_STROKE;
  return b;
}

bool cover_shown_texts(StatusFonts& fonts, const StatusSnapshot& snapshot) {
  std::vector<std::string_view> texts(snapshot.queue_names.begin(), snapshot.queue_names.end());
  for (const JobRecordView& job : snapshot.recent_jobs)
    texts.insert(texts.end(),
                 {job.intent_id, job.state, job.printer, job.os_job_id, job.error_code});
  if (snapshot.error_text) texts.push_back(*snapshot.error_text);
  return fonts.cover(texts);
}

UserAction draw_status_window(StatusApp& app, StatusUi& ui, Block& region) {
  const StatusSnapshot& snapshot = app.snapshot;
  // One vertical scroll area over the whole column, under a fixed identity.
  ImGui::SetCursorScreenPos(ImVec2(region.left, region.y));
  ImGui::BeginChild("status_scroll", ImVec2(region.width(), 0), false, 0);
  ImGuiWindow* scroll_area = ImGui::GetCurrentWindow();
  float target = scroll_area->Scroll.y;
  show_scrolled_to(scroll_area, ui.scroll.follow(target, monotonic_now()));
  ImVec2 origin = ImGui::GetCursorScreenPos();
  float width = ImGui::GetContentRegionAvail().x;
  Block content = block_at(origin.x, origin.x + width, origin.y);

  place(ui, content, draw_header(ui, row_in(content)));
  add_space(ui, content, 18);
  draw_cards_row(ui, content, snapshot);
  add_space(ui, content, 18);

  {
    FramedBox panel(ui, content, INFO_PANEL_FRAME);
    Block& p = panel.content();
    add_label(ui, p, Label{"Printing stays under your control", COLOR_TEXT_PRIMARY});
    add_label(ui, p,
              Label{"Only the signed-in Pelvorn extension can configure, test, submit, or repeat "
                    "a label. This app never receives your Pelvorn password or session token.",
                    COLOR_TEXT_MUTED, Font::Pt12});
    add_space(ui, p, 5);
    place(ui, p, draw_help_links(ui, row_in(p)));
    panel.close();
  }
  add_space(ui, content, 18);

  std::string detected = std::to_string(snapshot.queue_names.size()) + " detected";
  place(ui, content, draw_section_header(ui, row_in(content), "Printer queues", detected));
  add_space(ui, content, 6);
  draw_list_frame(ui, content, snapshot.queue_names.size(),
                  "No operating-system printer queues are available.", queue_row_at, snapshot);
  add_space(ui, content, 18);

  // The host keeps finished attempts for its retention time, which the subtitle states in days.
  constexpr uint64_t DAY_MS = 86'400'000;
  const std::string history =
      "local history \xC2\xB7 " + std::to_string(layout::LEDGER_RETENTION_MS / DAY_MS) + " days";
  place(ui, content, draw_section_header(ui, row_in(content), "Recent tarnlink jobs", history));
  add_space(ui, content, 6);
  draw_list_frame(ui, content, snapshot.recent_jobs.size(),
                  "No labels have been submitted by this installation yet.", job_row_at, snapshot);

  if (snapshot.error_text) {
    add_space(ui, content, 10);
    add_label(ui, content, Label{*snapshot.error_text, COLOR_PROBLEM, Font::Pt11});
  }
  add_space(ui, content, 16);
  UserAction action = UserAction::None;
  place(ui, content, draw_footer(ui, row_in(content), app, action));

  ImGui::SetCursorScreenPos(ImVec2(content.left, content.bottom));
  ImGui::Dummy(ImVec2(0, 0));
  finish_selection(ui);
  ImGui::EndChild();
  // Between frames the offset is the target again, so that the next wheel step, page or drag
  // goes on from where the last one was sent.
  scroll_area->Scroll.y = target;
  return action;
}

ImVec2 draw_header(StatusUi& ui, Row row) {
  static const std::string version_text = std::string("v").append(layout::HOST_VERSION);
  Label version{version_text, COLOR_TEXT_MUTED, Font::Monospace};
  ImVec2 version_size = measure(ui, version);
  Block left = block_at(row.left, row.right - version_size.x - spacing(ui), row.top);
  add_label(ui, left, Label{"PELVORN", COLOR_ACCENT, Font::Pt11});
  add_label(ui, left, Label{"Print Tarnlink", COLOR_TEXT_PRIMARY, Font::Pt29});
  add_label(ui, left,
            Label{"Local print service for authenticated Pelvorn browser sessions.",
                  COLOR_TEXT_MUTED, Font::Body});
  draw_label(ui, ImVec2(row.right - version_size.x, row.top), version);
  return ImVec2(row.right - row.left, std::max(left.bottom - left.top, version_size.y));
}

ImVec2 draw_section_header(StatusUi& ui, Row row, std::string_view title,
                           std::string_view subtitle) {
  Label t{title, COLOR_TEXT_PRIMARY, Font::Pt15};
  Label s{subtitle, COLOR_TEXT_MUTED, Font::Pt11};
  ImVec2 ts = measure(ui, t), ss = measure(ui, s);
  float h = std::max(ts.y, ss.y);
  draw_label(ui, ImVec2(row.left, centred(row, h, ts.y)), t);
  draw_label(ui, ImVec2(row.right - ss.x, centred(row, h, ss.y)), s);
  return ImVec2(row.right - row.left, h);
}

void draw_status_card(StatusUi& ui, Block& column, std::string_view label, std::string_view title,
                      std::string_view detail, bool ok) {
  FramedBox card(ui, column, CARD_FRAME);
  Block& c = card.content();
  place(ui, c, draw_card_status_line(ui, row_in(c), ok, label));
  add_space(ui, c, 4);
  add_label(ui, c, Label{title, COLOR_TEXT_PRIMARY, Font::Pt19});
  add_label(ui, c, Label{detail, COLOR_TEXT_MUTED, Font::Pt11});
  card.close();
}

ImVec2 draw_card_status_line(StatusUi& ui, Row row, bool ok, std::string_view label) {
  Label dot{"\xE2\x97\x8F", ok ? COLOR_OK : COLOR_PROBLEM, Font::Pt15};
  Label text{label, COLOR_TEXT_MUTED, Font::Pt12};
  ImVec2 ds = measure(ui, dot), ts = measure(ui, text);
  float h = std::max(ds.y, ts.y);
  draw_label(ui, ImVec2(row.left, centred(row, h, ds.y)), dot);
  draw_label(ui, ImVec2(row.left + ds.x + spacing(ui), centred(row, h, ts.y)), text);
  return ImVec2(ds.x + spacing(ui) + ts.x, h);
}

ImVec2 draw_queue_row(StatusUi& ui, Row row, std::string_view queue_name) {
  Label dot{"\xE2\x97\x8F", COLOR_OK};
  Label name{queue_name, COLOR_TEXT_PRIMARY};
  Label available{"AVAILABLE", COLOR_OK, Font::Pt10};
  ImVec2 ds = measure(ui, dot), ns = measure(ui, name), as = measure(ui, available);
  float h = std::max({ds.y, ns.y, as.y});
  draw_label(ui, ImVec2(row.left, centred(row, h, ds.y)), dot);
  draw_label(ui, ImVec2(row.left + ds.x + spacing(ui), centred(row, h, ns.y)), name);
  draw_label(ui, ImVec2(row.right - as.x, centred(row, h, as.y)), available);
  return ImVec2(row.right - row.left, h);
}

ImVec2 draw_job_row(StatusUi& ui, Row row, const JobRecordView& job) {
  Label state{job.state, state_color(job.state), Font::Pt10};
  ImVec2 ss = measure(ui, state);
  std::string title = shorten_job_title(job.intent_id);
  std::string meta = job_meta_line(job, now_ms());

  // The block's height decides the row's: measure it before drawing anything.
  float block_right = row.right - ss.x - spacing(ui);
  Label title_label{title, COLOR_TEXT_PRIMARY, Font::Monospace};
  Label meta_label{meta, COLOR_TEXT_MUTED, Font::Pt11};
  Label error_label{job.error_code, COLOR_PROBLEM, Font::Pt10};
  float wrap = block_right - row.left;
  float block_height =
      measure(ui, title_label, wrap).y + spacing(ui) + measure(ui, meta_label, wrap).y;
  if (!job.error_code.empty()) block_height += spacing(ui) + measure(ui, error_label, wrap).y;
  float h = std::max(block_height, ss.y);

  Block block = block_at(row.left, block_right, centred(row, h, block_height));
  add_label(ui, block, title_label);
  add_label(ui, block, meta_label);
  if (!job.error_code.empty()) add_label(ui, block, error_label);
  draw_label(ui, ImVec2(row.right - ss.x, centred(row, h, ss.y)), state);
  return ImVec2(row.right - row.left, h);
}

ImVec2 draw_help_links(StatusUi& ui, Row row) {
  std::string marketplace = std::string("Open ") + MARKETPLACE_NAME;
  Label market{marketplace, HYPERLINK_COLOR};
  Label setup{"Setup and help", HYPERLINK_COLOR};
  Label hint{"Then click the Pelvorn toolbar icon.", COLOR_TEXT_MUTED, Font::Pt11};
  ImVec2 ms = measure(ui, market), ss = measure(ui, setup), hs = measure(ui, hint);
  float h = std::max({ms.y, ss.y, hs.y});
  float x = row.left;
  if (hyperlink(ui, ImVec2(x, centred(row, h, ms.y)), market)) open_in_browser(MARKETPLACE_URL);
  x += ms.x + spacing(ui);
  // A vertical separator 6 points wide with its line through the middle.
  float mid = x + ui.pt(3);
  draw_separator_line(ui, ImVec2(mid, row.top), ImVec2(mid, row.top + h));
  x += ui.pt(6) + spacing(ui);
  if (hyperlink(ui, ImVec2(x, centred(row, h, ss.y)), setup)) open_in_browser(SETUP_HELP_URL);
  x += ss.x + spacing(ui);
  draw_label(ui, ImVec2(x, centred(row, h, hs.y)), hint);
  return ImVec2(x + hs.x - row.left, h);
}

ImVec2 draw_footer(StatusUi& ui, Row row, StatusApp& app, UserAction& action) {
  FooterButton refresh = make_footer_button("Refresh now");
  FooterButton copy = make_footer_button("Copy diagnostics");
  ImVec2 rs = footer_button_size(ui, refresh), cs = footer_button_size(ui, copy);
  Label copied{"Copied", COLOR_OK, Font::Pt11};
  Label notice{FOOTER_NOTICE, COLOR_TEXT_MUTED, Font::Pt10};
  ImVec2 cds = measure(ui, copied), ns = measure(ui, notice);
  float h = std::max({rs.y, cs.y, cds.y, ns.y});

  float x = row.left;
  if (place_footer_button(ui, ImVec2(x, centred(row, h, rs.y)), refresh))
    action = UserAction::Refresh;
  x += rs.x + spacing(ui);
  if (place_footer_button(ui, ImVec2(x, centred(row, h, cs.y)), copy)) {
    std::string text = diagnostics_text(app.snapshot);
    ImGui::SetClipboardText(text.c_str());
    note_copied(app);
  }
  x += cs.x + spacing(ui);
  if (copied_notice_visible(monotonic_now(), app.copied_at))
    draw_label(ui, ImVec2(x, centred(row, h, cds.y)), copied);
  draw_label(ui, ImVec2(row.right - ns.x, centred(row, h, ns.y)), notice);
  return ImVec2(row.right - row.left, h);
}

}  // namespace pelvorn::status
