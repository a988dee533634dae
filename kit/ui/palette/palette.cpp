/*
 * Turns a query into a list of rows with one highlighted, sizes the window to fit, and lets the
 * user's input lead to at most one run or dismiss of the provider. The widgets only post messages
 * or move the highlight; the listeners that attach_palette_handlers registers then act on the
 * session. Session and list widget share one PaletteModel, and palette_row_height serves drawing,
 * hit-testing, scrolling and sizing alike, so the four agree on where a row lies. Once the session
 * is closing, further choices and dismissals no longer reach the provider, and the platform window
 * is destroyed later from a deferred task.
 */
#include "kit/ui/palette/palette.h"

#include <algorithm>
#include <cmath>

#include "kit/core/event_handlers.h"
#include "kit/core/ui_tree.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/keycaps.h"
#include "kit/ui/text.h"
#include "kit/ui/theme.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/frames.h"
#include "kit/ui/widgets/text_input.h"

namespace velk::kit {
namespace {

constexpr float kItemHeight = 40;
constexpr float kListPadding = 14;  // the scroll view's content padding
// Caps the summed row heights before padding: eleven items take 440 and fit, while twelve take 480
// and are cut to 452, so the rest has to scroll.
constexpr float kMaxRows = 452;
constexpr uint16_t kKeyEscape = 0x1B;

// Takes y from the list's top. A row owns its top edge but not its bottom one: with a header first
// (22 high) and an item below, y = 21 is row 0 and y = 22 is row 1. Headers and notes are returned
// too, so the caller must check whether the row can be highlighted.
std::optional<size_t> row_at(const PaletteModel& model, float y) {
  if (y < 0) return std::nullopt;
  float top = 0;
  for (size_t i = 0; i < model.rows.size(); ++i) {
    const float h = palette_row_height(model.rows, i);
    if (y < top + h) return i;
    top += h;
  }
  return std::nullopt;
}

float row_top(const std::vector<PaletteRow>& rows, size_t index) {
  float top = 0;
  for (size_t i = 0; i < index && i < rows.size(); ++i) top += palette_row_height(rows, i);
  return top;
}

// The indexes come out in ascending order. Keyboard moves step through positions in this vector,
// which is how the highlight jumps over headers, notes and inactive rows.
std::vector<size_t> hoverable_rows(const PaletteModel& model) {
  std::vector<size_t> out;
  for (size_t i = 0; i < model.rows.size(); ++i) {
    if (palette_row_hoverable(model.rows[i])) out.push_back(i);
  }
  return out;
}

void invalidate(PaletteSession& p) {
  if (p.host) p.host->invalidate();
}

// The row must exist, because its height is looked up by index without a check. The rectangle is
// in the list's own coordinates.
void hover_and_reveal(PaletteSession& p, size_t row) {
  p.model->hovered = row;
  UiTree& tree = p.window->tree;
  scroll_into_view(tree, p.list, {0, row_top(p.model->rows, row), 1, palette_row_height(p.model->rows, row)}, 0);
  invalidate(p);
}

// The window goes after the listener that closes it has returned: the host
// still holds the window's cell while the listener runs.
void close_window(PaletteSession& p) {
  // Set even when there is no host, so that later choices are refused; destroy_posted separately
  // keeps the destroy task from being posted twice.
  p.closing = true;
  if (p.destroy_posted || !p.host) return;
  p.destroy_posted = true;
  // A weak reference lets the host go away before the task runs; the task then does nothing.
  std::weak_ptr<PaletteWindowHost> host = p.host;
  p.host->post_deferred_task([host] {
    if (auto h = host.lock()) h->destroy();
  });
}

ThemeColor role_color(const ThemeColors& t, uint8_t role) {
  switch (role) {
    case 1: return t[ThemeRole::TextSecondary];
    case 2: return t[ThemeRole::Accent];
    case 3: return t[ThemeRole::Warning];
    case 4: return t[ThemeRole::Error];
    default: return t[ThemeRole::Text];
  }
}

void text_in(DrawContext& c, std::string_view text, float size, Rect r, ThemeColor color, float alpha,
             TextAlign align = TextAlign::Left) {
  draw_text(TextBlock{.text = text, .line_limit = 1, .font = FontSpec{.size = size}, .align = align}, c, r,
            color.color, color.alpha * alpha);
}

// Draws the chips right to left from `right`; answers the leftmost edge.
float draw_chips(DrawContext& c, const std::vector<PaletteChip>& chips, float right, float top, float height,
                 float alpha) {
  const ThemeColors& t = theme_colors();
  const bool light = light_theme();
  TextMeasure& m = c.measure();
  float x = right;
  // Counting down leaves chips[0] leftmost, and the gap of 10 precedes every chip but the last.
  // With right = 616 and two chips 30 wide, the last starts at 586 and the first at 546, which is
  // returned.
  for (size_t n = chips.size(); n-- > 0;) {
    const PaletteChip& chip = chips[n];
    if (n + 1 < chips.size()) x -= 10;
    if (chip.kind == 0) {
      const float w = measure_chord_keycaps(m, chip.chord);
      x -= w;
      draw_key_chord(c, chip.chord, x, top + (height - 22) / 2, t);
    } else if (chip.kind == 1) {
      const float w = m.text_width(chip.text, FontSpec{.size = 12});
      x -= w;
      text_in(c, chip.text, 12, {x, top, w + 1, height}, t[ThemeRole::TextSecondary], alpha);
    } else {
      const float w = m.text_width(chip.text, FontSpec{.size = 12}) + 14;
      x -= w;
      ThemeColor fill = t[ThemeRole::TagBg], ink = t[ThemeRole::TagText];
      if (chip.style == 1) {
        fill = {light ? 0xFBF0D0u : 0x3A3115u, 1};
        ink = {light ? 0x6E5100u : 0xF3CF72u, 1};
      }
      const Rect pill{x, top + (height - 18) / 2, w, 18};
      draw_fill(c, pill, 9, fill.color, fill.alpha * alpha);
      text_in(c, chip.text, 12, pill, ink, alpha, TextAlign::Center);
    }
  }
  return x;
}

}  // namespace

bool palette_row_hoverable(const PaletteRow& row) { return row.kind == 0 || row.kind == 1; }

// The index must be in range. A header below other rows is 8 taller than one at the top, which
// gives space above its text; the paint puts the text in the lowest 22.
float palette_row_height(const std::vector<PaletteRow>& rows, size_t index) {
  if (rows[index].kind == 2) return index == 0 ? 22 : 30;
  return kItemHeight;
}

float palette_list_height(const std::vector<PaletteRow>& rows) {
  if (rows.empty()) return 64;
  float sum = 0;
  for (size_t i = 0; i < rows.size(); ++i) sum += palette_row_height(rows, i);
  // The 28 is kListPadding above and below the rows. Three items give 120 + 28 = 148. The empty
  // case returns 64 with the padding already included.
  return std::min(sum, kMaxRows) + 28;
}

void palette_query_changed(PaletteSession& p, const std::string& query) {
  std::vector<PaletteRow> rows = p.provider->rows(query);
  // Read before the rows are moved away. The default text is used only when the provider returns
  // no value; an empty string from it is kept.
  p.model->empty_text = rows.empty() ? p.provider->empty_text(query).value_or(p.default_empty_text) : std::string();
  p.model->rows = std::move(rows);
  // The old index may lie past the end of the new rows, so the highlight restarts at the first row
  // that can take it, or stays unset if there is none.
  p.model->hovered.reset();
  for (size_t i = 0; i < p.model->rows.size(); ++i) {
    if (palette_row_hoverable(p.model->rows[i])) {
      p.model->hovered = i;
      break;
    }
  }
  const float e = palette_list_height(p.model->rows);
  UiTree& tree = p.window->tree;
  NodeStyle style = node_at(tree, p.scroll_view).style.value_or(NodeStyle{});
  style.width = {SizeKind::Fill, 1};
  style.height = {SizeKind::Fixed, e};
  node_at(tree, p.scroll_view).style = style;
  mark_node_dirty(tree, p.scroll_view);
  mark_node_dirty(tree, p.list);
  set_scroll_offset(tree, p.viewport, 0, 0);
  const float height = e + kPaletteChrome;
  // The root is sized in DIPs and the host in device pixels. Three items give 148 + 98 = 246 high;
  // at a scale of 1.5 the host gets 960 by 369.
  set_node_rect(tree, tree.root, {0, 0, kPaletteWidth, height});
  if (p.host) {
    const float scale = p.window->ui_scale;
    p.host->resize(static_cast<int32_t>(std::lround(kPaletteWidth * scale)),
                   static_cast<int32_t>(std::lround(height * scale)));
    p.host->invalidate();
  }
}

void palette_navigate(PaletteSession& p, const PaletteNav& nav) {
  PaletteModel& model = *p.model;
  if (nav.kind == 2) {
    palette_dismiss(p);
    return;
  }
  const std::vector<size_t> hoverable = hoverable_rows(model);
  if (hoverable.empty()) return;
  if (nav.kind == 0) {
    size_t position = 0;
    if (model.hovered) {
      const auto it = std::find(hoverable.begin(), hoverable.end(), *model.hovered);
      if (it != hoverable.end()) position = static_cast<size_t>(it - hoverable.begin());
    }
    // Signed arithmetic lets a step up from position 0 become -1 and be clamped instead of
    // wrapping. With hoverable rows {1, 2, 4} and row 2 highlighted, one step down gives row 4,
    // and another stays there.
    const auto next = std::clamp<int64_t>(static_cast<int64_t>(position) + nav.count, 0,
                                          static_cast<int64_t>(hoverable.size()) - 1);
    hover_and_reveal(p, hoverable[static_cast<size_t>(next)]);
    return;
  }
  std::vector<PageRow> rows;
  for (size_t i : hoverable) {
    const float top = row_top(model.rows, i);
    // kItemHeight is exact here, since only headers have another height and they are not in the
    // hoverable list.
    rows.push_back({i, top, top + kItemHeight});
  }
  const size_t current = model.hovered.value_or(hoverable.front());
  const UiNode& viewport = node_at(p.window->tree, p.viewport);
  // Converts the visible band to list coordinates, where the first row starts at 0 although the
  // content has padding above it: a scroll offset of 100 gives a band top of 86.
  const float band_top = viewport.scroll_y - kListPadding;
  const PageStep step = page_step_row(rows, current, nav.count, band_top, band_top + viewport.rect.height);
  if (step.found) hover_and_reveal(p, static_cast<size_t>(step.id));
}

void palette_row_chosen(PaletteSession& p, uint64_t index) {
  // The index arrives in a message, so it is checked against the rows as they are now.
  if (p.closing || index >= p.model->rows.size()) return;
  const PaletteRow& row = p.model->rows[index];
  // Rows of kind 0 can be highlighted but do nothing when chosen.
  if (row.kind != 1) return;
  const uint64_t id = row.item_id;
  // Closing comes first, so a choice or dismissal made from within run finds the session already
  // closing and cannot reach the provider again.
  close_window(p);
  p.provider->run(id);
}

void palette_submit(PaletteSession& p) {
  if (p.model->hovered) palette_row_chosen(p, *p.model->hovered);
}

void palette_dismiss(PaletteSession& p) {
  if (!p.closing) {
    close_window(p);
    p.provider->dismiss();
  }
  // After a normal first call this returns early, because the destroy task is already posted.
  close_window(p);
}

void attach_palette_handlers(std::shared_ptr<PaletteSession> palette, NodeId root, NodeId query) {
  UiWindow& window = *palette->window;
  // The listeners do not keep the session alive; once its owner drops it, their messages are
  // ignored.
  const std::weak_ptr<PaletteSession> weak = palette;
  const auto with = [weak](auto fn) {
    return [weak, fn](UiWindow&, NodeId, auto& message) {
      if (auto p = weak.lock()) fn(*p, message);
    };
  };
  on_message<PaletteNav>(window, root, with([](PaletteSession& p, PaletteNav& m) { palette_navigate(p, m); }));
  on_message<PaletteRowChosen>(window, palette->list,
                               with([](PaletteSession& p, PaletteRowChosen& m) { palette_row_chosen(p, m.index); }));
  on_message<TextChanged>(window, query,
                          with([](PaletteSession& p, TextChanged& m) { palette_query_changed(p, std::string(m.text.view())); }));
  on_message<TextSubmitted>(window, query, with([](PaletteSession& p, TextSubmitted&) { palette_submit(p); }));
  on_message<Clicked>(window, palette->escape_hint, with([](PaletteSession& p, Clicked&) { palette_dismiss(p); }));
}

bool PaletteRoot::event(const WidgetEvent& e, NodeContext& context) {
  if (e.kind != WidgetEventKind::Key || !e.down) return false;
  const KeyChord& k = e.chord;
  // Chords with a modifier are left unhandled, so only the bare keys navigate.
  if (k.ctrl || k.shift || k.alt || k.cmd) return false;
  PaletteNav nav;
  switch (k.key) {
    case kKeyEscape: nav = {2, 0}; break;
    case kKeyPageUp: nav = {1, -1}; break;
    case kKeyPageDown: nav = {1, 1}; break;
    case kKeyUp: nav = {0, -1}; break;
    case kKeyDown: nav = {0, 1}; break;
    default: return false;
  }
  context.context.messages.push_back({Payload::of(nav), context.node});
  return true;
}

void PaletteRoot::paint(DrawContext& c, const Rect& r, const PaintState&) { paint_panel(c, r); }

// The full height, without the cap; the scroll view's fixed height does the limiting. Without rows
// it is 0.
Size PaletteList::measure(bool has_width, float width, TextMeasure&) {
  float h = 0;
  for (size_t i = 0; i < model->rows.size(); ++i) h += palette_row_height(model->rows, i);
  return {has_width ? width : kPaletteWidth, h};
}

bool PaletteList::event(const WidgetEvent& e, NodeContext& context) {
  PaletteModel& m = *model;
  const Rect& r = context.rect;
  const bool inside = e.x >= r.x && e.x < r.x + r.width && e.y >= r.y && e.y < r.y + r.height;
  const std::optional<size_t> row = inside ? row_at(m, e.y - r.y) : std::nullopt;
  const bool hoverable = row && palette_row_hoverable(m.rows[*row]);
  switch (e.kind) {
    case WidgetEventKind::PointerDown:
      if (e.button != 0) return true;
      // Saved before the highlight moves to the pressed row, so that a release elsewhere or a lost
      // capture can put it back.
      press_snapshot = m.hovered;
      if (hoverable) m.hovered = row;
      context.context.redraw = true;
      return true;
    case WidgetEventKind::PointerMove:
      // Over a header or outside the list the last highlight stays.
      if (hoverable && m.hovered != row) {
        m.hovered = row;
        context.context.redraw = true;
      }
      return true;
    case WidgetEventKind::PointerUp:
      if (e.button != 0) return true;
      // The row under the pointer at release is chosen, even if the press began on another. If row
      // 1 was highlighted, row 3 is pressed and the release falls on a header, nothing is chosen
      // and row 1 is highlighted again.
      if (hoverable) {
        context.context.messages.push_back({Payload::of(PaletteRowChosen{*row}), context.node});
      } else {
        m.hovered = press_snapshot;
        context.context.redraw = true;
      }
      return true;
    case WidgetEventKind::Click:
      return true;
    case WidgetEventKind::CaptureLost:
      m.hovered = press_snapshot;
      context.context.redraw = true;
      return false;
    default:
      return false;
  }
}

void PaletteList::paint(DrawContext& c, const Rect& r, const PaintState&) {
  const ThemeColors& t = theme_colors();
  const PaletteModel& m = *model;
  const ThemeColor muted = t[ThemeRole::TextSecondary];
  if (m.rows.empty()) {
    // The list has no height of its own here, so the text is centred in the whole 64-high area,
    // which starts one padding above the list.
    text_in(c, m.empty_text, 14, {r.x, r.y - kListPadding, r.width, 64}, muted, 1, TextAlign::Center);
    return;
  }
  float y = r.y;
  for (size_t i = 0; i < m.rows.size(); ++i) {
    const PaletteRow& row = m.rows[i];
    const float h = palette_row_height(m.rows, i);
    if (row.kind == 2) {
      text_in(c, row.title, 12, {r.x + 24, y + h - 22, r.width - 48, 22}, muted, 1);
    } else if (row.kind >= 4) {
      // Kind 3 falls through to the branch below and is drawn like an item, though
      // palette_row_hoverable refuses it the highlight.
      text_in(c, row.title, 14, {r.x + 24, y, r.width - 48, h}, muted, 1);
    } else {
      if (m.hovered == i) {
        const ThemeColor hl = t[ThemeRole::HoverBg];
        draw_fill(c, {r.x + 14, y + 2, r.width - 28, h - 4}, 6, hl.color, hl.alpha);
      }
      const float a = row.dimmed ? 0.6f : 1;
      float title_left = r.x + 24;
      if (row.leading) {
        text_in(c, *row.leading, 12, {r.x + 24, y, 84, h}, muted, a);
        title_left = r.x + 112;
      }
      float title_right = r.x + r.width - 30;
      // The title stops 16 short of the leftmost chip. In a list 640 wide at x = 0, a single chip
      // 50 wide starts at 566 and the title ends at 550; the clamp below keeps the width from
      // going negative when chips take all the room.
      if (!row.chips.empty()) title_right = draw_chips(c, row.chips, r.x + r.width - 24, y, h, a) - 16;
      text_in(c, row.title, 14, {title_left, y, std::max(title_right - title_left, 0.0f), h}, role_color(t, row.color_role),
              a);
    }
    y += h;
  }
}

}  // namespace velk::kit
