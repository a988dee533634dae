/*
 * Builds, fills, shows and fades the bar at the lower edge of the viewer, and decides when the
 * pointer brings it up or lets it go. A refresh runs through update_status_bar: gather_status_bar
 * takes a snapshot of the model, empty while the bar is hidden, and a changed snapshot is written
 * to the widgets by update_bottom_bar. Showing and hiding flip bars.shown and then refresh; the
 * fade moves bars.opacity step by step, and viewer_layout_bars carries opacity, scale and place to
 * the root node. The node tree belongs to the overlay and is shared with the notices, which are
 * lifted by bar_height.
 */
#include "app/ui/viewer/overlay/bottom_bar.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "app/core/base/app_messages.h"
#include "app/core/book/neighbour_books.h"
#include "app/core/command/notice_rules.h"
#include "app/core/process/viewer_messages.h"
#include "app/core/store/record_rows.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/overlay/overlay.h"
#include "app/ui/viewer/pages/flow.h"
#include "app/ui/viewer/pages/services.h"
#include "app/ui/viewer/pages/strip.h"
#include "app/ui/window_widgets.h"
#include "kit/core/ui_input.h"
#include "kit/core/ui_layout.h"
#include "kit/ui/check_box.h"
#include "kit/ui/label.h"
#include "kit/ui/widgets/boxes.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/controls.h"

namespace velk::app {

using kit::NodeId;
using kit::SizeKind;
using kit::UiTree;
using kit::UiWindow;

namespace bottom_bar_detail {

// All in 96-dpi units. The root's 293 is 176 of preview popup, 99 of panel and 18 left over; 117
// is the panel with that 18. The first three scale with the bar's own dpi, the narrowest area with
// the window's.
constexpr float kBarRootHeight = 293, kBarCoverHeight = 117, kHoverZoneHeight = 201, kNarrowestArea = 219;
constexpr float kTooltipDistance = 61;

uint32_t effective_dpi(const ViewerCore& viewer) {
  return overlay_effective_dpi(viewer.host().dpi(), viewer.model().settings().ui_scale);
}

// Can be lower than effective_dpi in a narrow window, so the two are not interchangeable:
// viewer_layout_bars puts their ratio on the root as its scale.
uint32_t bar_dpi_of(const ViewerCore& viewer) {
  return bar_dpi(viewer.viewer_view_size().width, viewer.host().dpi(), viewer.model().settings().ui_scale);
}

// In window pixels; added to the page area's height it gives the y of that area's lower edge in
// client coordinates.
float title_row(const ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  return float(overlay_title_band(viewer.host().dpi(), m.frame.full_screen, m.settings().title_bar == 1));
}

// `first` counts from 0, the text from 1. With first 8, shown 3 and count 10 the end 11 is held to
// 10 and the text is "9-10"; a single page gives just "9".
std::string page_text(uint64_t first, uint64_t shown, uint64_t count) {
  std::string text = std::to_string(first + 1);
  if (shown >= 2) text += "-" + std::to_string(std::min(first + shown, count));
  return text;
}

// The spread holding `page`: the first whose end lies past it, or the last.
uint64_t spread_of(const std::vector<Spread>& spreads, uint64_t page) {
  // Needs the ends in ascending order. For spreads 0-1, 1-3 and 3-5 (end excluded), page 2 skips
  // the end 1 and stops at the end 3, index 1.
  const auto it =
      std::upper_bound(spreads.begin(), spreads.end(), page, [](uint64_t p, const Spread& s) { return p < s.end; });
  const uint64_t i = uint64_t(it - spreads.begin());
  // An empty list also gives 0, so a caller has to check for spreads before it indexes with the
  // result.
  return spreads.empty() ? 0 : std::min<uint64_t>(i, spreads.size() - 1);
}

// The table is read by the enumerator's number, so its order must follow BarItem, and a new item
// needs its entry here.
uint8_t bar_code(BarItem item) {
  static constexpr uint8_t kCodes[] = {kBarSingle, kBarDouble, kBarWebtoon, kBarZoomOut, kBarZoom,
                                       kBarZoomIn, kBarRotate, kBarFullScreen, kBarPalette};
  return kCodes[size_t(item)];
}


kit::NodeStyle fixed(float w, float h) {
  return kit::NodeStyle{.width = {SizeKind::Fixed, w}, .height = {SizeKind::Fixed, h}};
}

// Replaces the whole style; a caller that wants to keep part of the old one reads it first, as
// set_collapse_priority does.
void set_style(UiTree& tree, NodeId id, kit::NodeStyle style) {
  kit::node_at(tree, id).style = style;
  kit::mark_node_dirty(tree, id);
}

// Holds references only and lives for one build_bar call; `nodes` points into the overlay's own
// bottom_bar, which must not be reset meanwhile.
struct BarBuild {
  UiWindow& window;
  BottomBarNodes& nodes;
  const OverlayEvents& events;
};

// A tool button in the controls row, tagged with its code.
NodeId add_bar_button(BarBuild& b, NodeId row, uint8_t code, kit::ToolButton props, float width, float margin,
                      bool collapsible, uint8_t priority) {
  const NodeId id = kit::add_widget_child(b.window, row, std::move(props)).id;
  kit::NodeStyle style = fixed(width, 28);
  style.margin = {margin, 0, 0, 0};
  style.collapsible = collapsible;
  style.collapse_rank = priority;
  set_style(b.window.tree, id, style);
  bind_bottom_bar_button(b.window, id, b.events, code);
  // update_bottom_bar walks this list to set tooltips, states and texts, so a button missing from
  // it would stay as built.
  b.nodes.items.emplace_back(code, id);
  return id;
}

void set_separator_size(UiTree& tree, NodeId id) { set_style(tree, id, fixed(17, 28)); }

// Has to run after set_separator_size, which would wipe the two collapse fields with its fresh
// style.
void set_collapse_priority(UiTree& tree, NodeId id, uint8_t priority) {
  kit::NodeStyle style = kit::node_at(tree, id).style.value_or(kit::NodeStyle{});
  style.collapsible = true;
  style.collapse_rank = priority;
  set_style(tree, id, style);
}

NodeId add_bar_separator(BarBuild& b, NodeId row) {
  const NodeId id = kit::add_widget_child(b.window, row, kit::Divider{}).id;
  set_separator_size(b.window.tree, id);
  return id;
}

kit::ToolButton icon_button(kit::Icon icon) {
  kit::ToolButton t;
  t.icon = icon;
  return t;
}
kit::ToolButton text_button(std::string text, bool muted, bool framed) {
  kit::ToolButton t;
  t.text = std::move(text);
  t.muted = muted;
  t.framed = framed;
  return t;
}

NodeId add_counter_label(UiWindow& window, NodeId parent, uint8_t color) {
  kit::Label label;
  label.font = kit::FontSpec{.size = 14};
  label.line_height = 20;
  label.color = color;
  const NodeId id = kit::add_label_child(window, parent, std::move(label)).id;
  set_style(window.tree, id, kit::NodeStyle{});  // fitted to its text in the row
  return id;
}

void build_bar(ViewerOverlay& o, const StatusBarState& state, float bar_width, uint32_t e) {
  UiWindow& window = *o.window;
  UiTree& tree = window.tree;
  // This drops only the stored ids. The nodes of an earlier bar must already be out of the tree,
  // which update_bottom_bar sees to before it calls here.
  o.bottom_bar = BottomBarNodes{};
  BottomBarNodes& n = *o.bottom_bar;
  // These four values are fixed into the nodes by the build; update_bottom_bar compares them with
  // the next snapshot and builds anew when one differs.
  n.dpi = e;
  n.zoom_width = state.zoom_width;
  n.layout_widths = state.layout_widths;
  n.light = state.light;
  BarBuild b{window, n, o.events};

  n.root = kit::add_empty_child(tree, o.root);
  kit::node_at(tree, n.root).layout =
      kit::ContainerLayout{.align_items = kit::Align::Stretch, .direction = kit::Direction::Column};
  // The root reaches far above the panel, so it takes no hits itself; only its children can make
  // the pointer count as over the bar.
  kit::node_at(tree, n.root).hit_self = 0;
  // The y of 0 is provisional: viewer_layout_bars moves the root to its place, and a later resize
  // changes the width alone.
  kit::set_node_rect(tree, n.root, kit::Rect{0, 0, bar_width, kBarRootHeight});

  n.popup = kit::add_widget_child(window, n.root, PagePreviewBubble{}).id;
  set_style(tree, n.popup, kit::NodeStyle{.width = {SizeKind::Fill, 1}, .height = {SizeKind::Fixed, 176}});
  kit::make_pointer_transparent(tree, n.popup);

  n.panel = kit::add_widget_child(window, n.root, kit::CardFrame{}).id;
  set_style(tree, n.panel,
            kit::NodeStyle{.width = {SizeKind::Fill, 1},
                           .height = {SizeKind::Fixed, 99},
                           .min_size = {244, 0},
                           .max_size = {800, kit::kUnbounded},
                           .margin = {24, 0, 24, 0},
                           .align_self = uint8_t(kit::Align::Center)});
  kit::node_at(tree, n.panel).layout =
      kit::ContainerLayout{.align_items = kit::Align::Stretch, .direction = kit::Direction::Column};

  kit::Slider slider;
  // A starting value; update_bottom_bar writes the real count and position before the first
  // layout.
  slider.count = 1;
  slider.page = 10;
  n.slider = kit::add_widget_child(window, n.panel, std::move(slider)).id;
  kit::NodeStyle slider_style{.width = {SizeKind::Fill, 1}, .height = {SizeKind::Fixed, 18}};
  slider_style.margin = {28, 20, 28, 0};
  set_style(tree, n.slider, slider_style);
  bind_page_slider(window, n.slider, o.events);

  // Heights in the panel add up to 20 of margin, 18 of slider, 15 of margin and 28 of row, 81 in
  // all, which leaves 18 of the panel's 99 below the row.
  const NodeId row = kit::add_empty_child(tree, n.panel);
  kit::node_at(tree, row).layout = kit::ContainerLayout{
      .padding = {16, 0, 16, 0}, .align_items = kit::Align::Center, .direction = kit::Direction::Row};
  kit::NodeStyle row_style{.width = {SizeKind::Fill, 1}, .height = {SizeKind::Fixed, 28}};
  row_style.margin = {0, 15, 0, 0};
  set_style(tree, row, row_style);

  add_bar_button(b, row, kBarLeft, icon_button(kit::Icon::ChevronLeft), 32, 0, false, 0);
  const NodeId counter = kit::add_empty_child(tree, row);
  kit::node_at(tree, counter).layout = kit::ContainerLayout{
      .align_items = kit::Align::Center, .justify = kit::Align::Center, .direction = kit::Direction::Row};
  // A fixed width keeps the buttons after the counter in place while the page numbers change
  // length.
  set_style(tree, counter, fixed(100, 28));
  n.first_label = add_counter_label(window, counter, 0);
  n.second_label = add_counter_label(window, counter, 1);
  add_bar_button(b, row, kBarRight, icon_button(kit::Icon::ChevronRight), 32, 0, false, 0);
  set_collapse_priority(tree, add_bar_separator(b, row), 5);
  const AppMsg layout_msgs[] = {AppMsg::BarOne, AppMsg::BarTwo, AppMsg::BarWebtoon};
  // The loop index is also the button's code, so kBarSingle, kBarDouble and kBarWebtoon have to be
  // 0, 1 and 2 in this order; layout_index relies on the same numbers.
  for (uint8_t i = 0; i < 3; ++i) {
    add_bar_button(b, row, i, text_button(std::string(app_msg_text(layout_msgs[i])), true, false),
                   state.layout_widths[i], 2, true, 5);
  }
  // Takes the width left in the row and so pushes the zoom group and what follows to the right
  // end.
  const NodeId spacer = kit::add_empty_child(tree, row);
  set_style(tree, spacer, kit::NodeStyle{.width = {SizeKind::Fill, 1}, .height = {SizeKind::Fixed, 0}});
  kit::node_at(tree, spacer).hit_self = 0;
  add_bar_button(b, row, kBarZoomOut, icon_button(kit::Icon::Minus), 30, 0, true, 4);
  add_bar_button(b, row, kBarZoom, text_button(state.zoom_label, false, true), state.zoom_width, 4, true, 2);
  add_bar_button(b, row, kBarZoomIn, icon_button(kit::Icon::Plus), 30, 4, true, 4);
  set_collapse_priority(tree, add_bar_separator(b, row), 2);
  add_bar_button(b, row, kBarRotate, icon_button(kit::Icon::RotateClockwise), 32, 0, true, 3);
  add_bar_button(b, row, kBarFullScreen, icon_button(kit::Icon::Enlarge), 32, 8, true, 1);
  add_bar_button(b, row, kBarPalette, icon_button(kit::Icon::Console), 32, 8, false, 0);
}

// Equal text returns early, so a refresh that leaves the counter alone does not mark its node
// dirty.
void set_label_text(UiWindow& window, NodeId id, const std::string& text) {
  kit::Label* label = kit::node_widget_mut<kit::Label>(window, id);
  if (label->text == text) return;
  label->text = text;
  kit::mark_node_dirty(window.tree, id);
}

void repaint(ViewerCore& viewer) { viewer.request_redraw(); }

}  // namespace bottom_bar_detail

// The dpi the bar is drawn at: the overlay's, lowered when the page area could not hold the bar.
// The 292 is the panel's least width of 244 with its two margins of 24. A page area 219 pixels
// wide gives 219 * 96 / 292 = 72, so the bar shrinks to three quarters of its 96-dpi size.
uint32_t bar_dpi(uint32_t page_width, uint32_t dpi, uint32_t ui_scale) {
  const uint64_t by_width = uint64_t(page_width) * 96 / 292;
  const uint64_t e = std::min<uint64_t>(by_width, overlay_effective_dpi(dpi, ui_scale));
  // A width below 4 pixels divides down to 0; at least 1 keeps the scale that update_status_bar
  // divides by above zero.
  return uint32_t(std::max<uint64_t>(e, 1));
}

// The steps of the slider. In the strip layout each page is a step of its own, whatever the view
// shows at once; elsewhere they are the viewer's spreads. Without pages in the strip layout it
// falls through to the viewer's spreads as well.
BarSpreads bar_spreads(const ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  BarSpreads out;
  const uint64_t count = m.book.pages.size();
  if (viewer.strip_layout() && count > 0) {
    out.spreads.reserve(count);
    for (uint64_t i = 0; i < count; ++i) out.spreads.push_back({i, i + 1});
    out.current = std::min(m.book.current, count - 1);
    return out;
  }
  out.spreads = viewer.viewer_spreads().spreads;
  out.current = bottom_bar_detail::spread_of(out.spreads, m.book.current);
  return out;
}

// Whether an arrow is enabled. A neighbouring spread in the book settles it; failing that, random
// order with at least two spreads, and last the setting for the end of the book.
bool can_turn_page(const ViewerCore& viewer, bool forward) {
  const ViewerModel& m = viewer.model();
  const BarSpreads s = bar_spreads(viewer);
  const uint64_t count = s.spreads.size();
  // With 3 spreads and the current at 2, forward tests 3 < 3 and fails, so the rules below decide.
  // The backward test needs the count too, since an empty list has current 0.
  if (forward ? s.current + 1 < count : (count > 0 && s.current != 0)) return true;
  if (m.settings().random != 0 && count >= 2) return true;
  switch (m.settings().book_end) {
    case kBookEndNext:
    case kBookEndAsk: {
      // The index is used on the next line, so an empty book or a stale page must leave here.
      if (m.book.current >= m.book.pages.size()) return false;
      const std::string container = page_container_path(m.book.pages[m.book.current]);
      const NeighbourLookup found = lookup_neighbour(m.flow.neighbour_listing, container, forward ? 1 : -1);
      // Any state other than None enables the arrow, not only one particular result.
      return found.state != NeighbourLookup::State::None;
    }
    case kBookEndWrap: return count >= 2;
    default: return false;
  }
}

// Top and height of the bar's root in client pixels. At 96 dpi, with a page area 900 high and a
// title band of 30, the height is 293 and the top 900 + 30 - 293 = 637.
std::pair<float, float> bar_zone_metrics(const ViewerCore& viewer) {
  const float e = float(bottom_bar_detail::bar_dpi_of(viewer));
  const float height = std::round(e / 96 * bottom_bar_detail::kBarRootHeight);
  const float top = float(viewer.viewer_view_size().height) + bottom_bar_detail::title_row(viewer) - height;
  return {top, height};
}

// Whether the bar may come up at all; it does not look at the pointer or at whether the bar is
// shown already.
bool bars_allowed(const ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  // A dpi below 96 counts as 96, and the user's interface scale plays no part. At 144 dpi the page
  // area needs 144 * 219 / 96 = 328.5 pixels.
  const double narrowest =
      double(std::max<uint32_t>(viewer.host().dpi(), 96)) * bottom_bar_detail::kNarrowestArea / 96.0;
  return m.settings().bottom_bar != kBottomBarOff && double(viewer.viewer_view_size().width) >= narrowest &&
         m.overlay.mode == kNoOverlayMode && !m.book.pages.empty() && !m.trash.undo;
}

bool in_bars_hover_zone(const ViewerCore& viewer, int32_t x, int32_t y) {
  const PageSize area = viewer.viewer_view_size();
  const float title = bottom_bar_detail::title_row(viewer);
  const float e = float(bottom_bar_detail::bar_dpi_of(viewer));
  const float top = float(area.height) + title - bottom_bar_detail::kHoverZoneHeight * e / 96;
  // The second test matters in a low window, where the zone's top would otherwise climb into the
  // title band.
  return float(y) >= top && float(y) >= title && x < int64_t(area.width);
}

// Returns nothing in two cases, with no text measure and with the bar hidden; update_status_bar
// takes either as the bar going away.
std::optional<StatusBarState> gather_status_bar(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  kit::TextMeasure* measure = viewer.host().text_measure();
  if (!measure) return std::nullopt;
  StatusBarState st;
  const kit::FontSpec at14{.size = 14}, at12{.size = 12};
  // The zoom button gets the width of its widest expected label, not of the current one, so
  // zooming neither shifts the row nor forces a rebuild.
  float widest = measure->text_width("1600%", at14);
  for (const AppMsg id : {AppMsg::NoticeFitWindow, AppMsg::NoticeFitWidth, AppMsg::NoticeFitHeight})
    widest = std::max(widest, measure->text_width(app_msg_text(id), at14));
  st.zoom_width = std::max(widest, 48.0f) + 20;
  const AppMsg layouts[] = {AppMsg::BarOne, AppMsg::BarTwo, AppMsg::BarWebtoon};
  // Text width plus 24, but at least 52: a text 20 wide gives 52, one 40 wide gives 64.
  for (size_t i = 0; i < 3; ++i)
    st.layout_widths[i] = std::max(measure->text_width(app_msg_text(layouts[i]), at12) + 24, 52.0f);
  if (!m.bars.shown) return std::nullopt;

  const bool webtoon = viewer.strip_layout() && !m.book.pages.empty();
  const BarSpreads s = bar_spreads(viewer);
  st.page_count = m.book.pages.size();
  st.spread_count = s.spreads.size();
  st.current_spread = s.current;
  if (webtoon) {
    // The starting values let the first visible page win both comparisons. Pages 3, 4 and 5 in
    // view give first 3 and end 6, so 3 pages shown.
    uint64_t first = std::numeric_limits<uint64_t>::max(), end = 0;
    for (const StripPage& p : strip_visible(viewer)) {
      first = std::min(first, p.page);
      end = std::max(end, p.page + 1);
    }
    // A visible page makes the end at least 1, so 0 means none was visible; the current page then
    // stands in, and the max below counts it as one.
    if (end == 0) first = end = m.book.current;
    st.first_page = first;
    st.pages_shown = std::max<uint64_t>(end - first, 1);
  } else if (!s.spreads.empty()) {
    const Spread& cur = s.spreads[s.current];
    st.first_page = cur.first;
    st.pages_shown = cur.end - cur.first;
  } else {
    st.first_page = m.book.current;
    st.pages_shown = 1;
  }
  switch (m.book.fit.fit) {
    case FitMode::Window: st.zoom_label = std::string(app_msg_text(AppMsg::NoticeFitWindow)); break;
    case FitMode::Width: st.zoom_label = std::string(app_msg_text(AppMsg::NoticeFitWidth)); break;
    case FitMode::Height: st.zoom_label = std::string(app_msg_text(AppMsg::NoticeFitHeight)); break;
    // Rounded to a whole percent: a zoom of 0.333 reads "33%".
    case FitMode::Zoom: st.zoom_label = std::to_string(int64_t(std::lround(m.book.fit.zoom * 100))) + "%"; break;
  }
  st.zone_height = uint32_t(std::max(bar_zone_metrics(viewer).second, 0.0f));
  // The slot was stored earlier and the spreads are listed afresh here, so an index past the new
  // end drops the preview.
  if (m.bars.preview_slot && *m.bars.preview_slot < s.spreads.size()) {
    const Spread& p = s.spreads[*m.bars.preview_slot];
    st.preview = StatusBarPreview{*m.bars.preview_slot, p.first, p.end};
    bool missing = false;
    st.preview_thumbnails = cached_page_images(m.book, p.first, p.end, missing);
    // A spread with only some of its pictures cached shows none; the popup still gets its label.
    if (missing) st.preview_thumbnails.clear();
  }
  for (BarButtonCommand& b : bar_button_commands(viewer))
    st.button_items.push_back(
        BarButtonItem{bottom_bar_detail::bar_code(b.item), std::move(b.label), std::move(b.shortcut)});
  if (m.book.resume && !s.spreads.empty()) {
    const uint64_t spread = bottom_bar_detail::spread_of(s.spreads, *m.book.resume);
    // No mark at either end of the slider: of 10 spreads, only 1 to 8 can carry one.
    if (spread != 0 && spread + 1 != s.spreads.size()) st.last_read_mark = spread;
  }
  st.opacity = float(m.settings().bar_opacity) / 100.0f;
  // Left here means back and right means forward, in reading order; update_bottom_bar swaps them
  // for a right-to-left book.
  st.can_go_left = can_turn_page(viewer, false);
  st.can_go_right = can_turn_page(viewer, true);
  st.right_to_left = m.book.view.layout == kLayoutRightToLeft ? 1 : 0;
  st.full_screen = m.frame.full_screen;
  // 0 is single and 2 the strip or webtoon; every other layout, right-to-left included, lights the
  // double button.
  st.layout_index = webtoon || m.book.view.layout == kLayoutWebtoon ? 2
                    : m.book.view.layout == kLayoutSingle           ? 0
                                                                    : 1;
  st.page_area_width = viewer.viewer_view_size().width;
  st.light = m.view.light_theme;
  return st;
}

// Brings the widgets in line with a snapshot. Needs a live o.window; `bar_width` is in the bar's
// 96-dpi units, `bar_scale` is pixels per such unit. The popup comes last because its anchor is
// read from rectangles the layout has just set.
void update_bottom_bar(ViewerOverlay& o, kit::TextMeasure& measure, const StatusBarState& st, float bar_width,
                       uint32_t e, float bar_scale) {
  UiWindow& window = *o.window;
  UiTree& tree = window.tree;
  // 1. Build, or keep and resize.
  const bool same_build = o.bottom_bar && o.bottom_bar->dpi == e && o.bottom_bar->zoom_width == st.zoom_width &&
                          o.bottom_bar->layout_widths == st.layout_widths && o.bottom_bar->light == st.light;
  if (same_build) {
    kit::Rect r = kit::node_at(tree, o.bottom_bar->root).rect;
    if (r.width != bar_width) {
      r.width = bar_width;
      kit::set_node_rect(tree, o.bottom_bar->root, r);
      clear_overlay_measures(tree);
    }
  } else {
    // The root's id is needed to take the old nodes out of the tree, so this has to precede the
    // reset.
    if (o.bottom_bar) kit::remove_ui_node(window, o.bottom_bar->root);
    o.bottom_bar.reset();
    bottom_bar_detail::build_bar(o, st, bar_width, e);
  }
  BottomBarNodes& n = *o.bottom_bar;
  // 2. Panel.
  kit::node_widget_mut<kit::CardFrame>(window, n.panel)->fill_alpha = st.opacity;
  // 3. Slider.
  kit::Slider* slider = kit::node_widget_mut<kit::Slider>(window, n.slider);
  slider->count = st.spread_count;
  slider->position = st.current_spread;
  slider->reversed = st.right_to_left != 0;
  slider->marks.clear();
  if (st.last_read_mark) slider->marks.push_back(*st.last_read_mark);
  // 4. Counter.
  bottom_bar_detail::set_label_text(window, n.first_label,
                                    bottom_bar_detail::page_text(st.first_page, st.pages_shown, st.page_count));
  bottom_bar_detail::set_label_text(window, n.second_label, " / " + std::to_string(st.page_count));
  // 5. Buttons.
  const bool rtl = st.right_to_left != 0;
  for (const auto& [code, node] : n.items) {
    kit::ToolButton* button = kit::node_widget_mut<kit::ToolButton>(window, node);
    // Cleared first, so a button without an entry ends with no tooltip. bar_code has no code for
    // the two arrows, so they are among these.
    button->tip.reset();
    for (const BarButtonItem& item : st.button_items) {
      if (item.code != code) continue;
      kit::Tooltip tip{.text = item.label, .offset = bottom_bar_detail::kTooltipDistance};
      if (item.chord) tip.key_caps = kit::KeyCaps{item.chord->parts, item.chord->press_twice};
      button->tip = std::move(tip);
    }
    switch (code) {
      // Left goes forward in a right-to-left book, so there it depends on can_go_right.
      case kBarLeft: kit::set_node_enabled(tree, node, rtl ? st.can_go_right : st.can_go_left); break;
      case kBarRight: kit::set_node_enabled(tree, node, rtl ? st.can_go_left : st.can_go_right); break;
      case kBarSingle:
      case kBarDouble:
      case kBarWebtoon: button->on = code == st.layout_index; break;
      case kBarZoom:
        // Compared before the assignment, which would hide the difference. Other button changes
        // need only the repaint requested after the loop.
        if (button->text != st.zoom_label) kit::mark_node_dirty(tree, node);
        button->text = st.zoom_label;
        break;
      case kBarFullScreen: button->icon = st.full_screen ? kit::Icon::Reduce : kit::Icon::Enlarge; break;
      default: break;
    }
  }
  tree.needs_paint = 1;
  // 6. Lay the overlay out.
  kit::layout_ui_window(window, measure);
  // 7. The preview popup.
  const kit::Rect sr = kit::node_at(tree, n.slider).rect;
  const kit::Rect panel = kit::node_at(tree, n.panel).rect;
  const kit::Rect root = kit::node_at(tree, n.root).rect;
  // During a drag the popup follows the thumb, not the spread still on view.
  const uint64_t shown = slider->dragging ? slider->drag_position : slider->position;
  // The position as a share of the track: step 2 of 11 gives 2 / 10 = 0.2, or 0.8 once reversed.
  // Fewer than two steps give 0 and avoid dividing by zero.
  float f = slider->count < 2 ? 0 : float(double(shown) / double(slider->count - 1));
  if (slider->reversed) f = 1 - f;
  PagePreviewBubble* popup = kit::node_widget_mut<PagePreviewBubble>(window, n.popup);
  // Rectangles are the parent's; the popup draws in the root's frame.
  popup->anchor_x = root.x + panel.x + sr.x + f * sr.width;
  popup->reverse = slider->reversed;
  popup->pixel_scale = bar_scale;
  popup->images = st.preview_thumbnails;
  popup->label.reset();
  if (st.preview) {
    const StatusBarPreview& p = *st.preview;
    popup->label =
        bottom_bar_detail::page_text(p.first, p.end - p.first, st.page_count) + " / " + std::to_string(st.page_count);
  }
}

// The one path by which a changed model reaches the bar. It compares with the stored snapshot,
// applies the difference, then settles fade and notice height; both fade branches return early
// because viewer_start_bars_fade sees to the repaint.
void update_status_bar(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  BarsState& bars = m.bars;
  std::optional<StatusBarState> next = gather_status_bar(viewer);
  // 12. Nothing changed: only the placement.
  const bool bar_missing = next && m.overlay_tree && m.overlay_tree->window && !m.overlay_tree->bottom_bar;
  // An equal snapshot is not enough when the overlay's tree has no bar in it, since the nodes must
  // then be built again.
  if (next == bars.status && !bar_missing) {
    viewer_layout_bars(viewer);
    return;
  }
  // 13. Apply.
  const uint32_t e = bottom_bar_detail::bar_dpi_of(viewer);
  if (!m.overlay_tree || !m.overlay_tree->window ||
      m.overlay_tree->built_at_dpi != bottom_bar_detail::effective_dpi(viewer))
    layout_viewer_overlay(viewer);
  kit::TextMeasure* measure = viewer.host().text_measure();
  if (next && measure && m.overlay_tree && m.overlay_tree->window) {
    const float scale = float(e) / 96.0f;
    // The width goes in as bar units: 1200 pixels at 144 dpi are 1200 / 1.5 = 800.
    update_bottom_bar(*m.overlay_tree, *measure, *next, float(viewer.viewer_view_size().width) / scale, e, scale);
  }
  // Read before the move below overwrites the old snapshot. The snapshot in turn must be stored
  // before viewer_layout_bars, which looks at it to choose the opacity.
  const bool was_absent = !bars.status;
  bars.status = std::move(next);
  viewer_layout_bars(viewer);
  // 14. Gone: fade out (without the renderer they go at once).
  if (!bars.status && bars.opacity > 0) {
    if (m.workers.renderer) {
      // The nodes keep their last content while they fade, and bar_height stays until
      // viewer_animate_bars finishes, so the notices do not drop at once.
      viewer_start_bars_fade(viewer);
      return;
    }
    bars.opacity = 0;
  }
  // 15. The height the notices are lifted by.
  const uint32_t height = bars.status ? uint32_t(std::lround(float(e) / 96 * bottom_bar_detail::kBarCoverHeight)) : 0;
  if (height != bars.bar_height) {
    bars.bar_height = height;
    layout_viewer_overlay(viewer);
  }
  // 16. Come: fade in; else repaint.
  if (was_absent && bars.status) {
    viewer_start_bars_fade(viewer);
    return;
  }
  bottom_bar_detail::repaint(viewer);
}

void ViewerCore::update_status_bar() { app::update_status_bar(*this); }

// Goes by the hover the tree recorded at its last input, then climbs the parents to the bar's
// root; pointer_over_shown_bar tests a given point afresh instead.
bool bar_is_hovered(const ViewerOverlay& o) {
  if (!o.window || !o.bottom_bar || !o.window->tree.hovered) return false;
  const UiTree& tree = o.window->tree;
  // A bar faded out is not under the pointer, whatever hover was left.
  if (!kit::node_at(tree, o.bottom_bar->root).shown) return false;
  std::optional<NodeId> at = o.window->tree.hovered;
  // The recorded node may have been removed by a rebuild since, so each step checks that it is
  // still live.
  while (at && kit::node_live(tree, *at)) {
    if (*at == o.bottom_bar->root) return true;
    at = kit::node_at(tree, *at).parent;
  }
  return false;
}

// Asks the host for the cursor's place now, so it works without a recent mouse move; no point
// counts as not over the bar.
bool viewer_hover_ui(const ViewerCore& viewer) {
  const std::optional<std::pair<int32_t, int32_t>> p = viewer.host().cursor_client_point();
  return p && pointer_over_shown_bar(viewer, p->first, p->second);
}

bool pointer_over_shown_bar(const ViewerCore& viewer, int32_t x, int32_t y) {
  const ViewerModel& m = viewer.model();
  if (!m.bars.shown) return false;
  const ViewerOverlay* o = m.overlay_tree.get();
  if (!o || !o->window || !o->bottom_bar) return false;
  // Client pixels are divided by the window's scale to get tree units; a scale not above 0 is
  // taken as 1.
  const float s = o->window->ui_scale > 0 ? o->window->ui_scale : 1;
  const UiTree& tree = o->window->tree;
  std::optional<NodeId> at = kit::hit_test_nodes(tree, float(x) / s, float(y) / s);
  while (at && kit::node_live(tree, *at)) {
    if (*at == o->bottom_bar->root) return true;
    at = kit::node_at(tree, *at).parent;
  }
  return false;
}

namespace {

}  // namespace

// The flag has to be set before the refresh, since gather_status_bar returns nothing while it is
// false. Moves within the zone come here again and set the timer anew.
void viewer_show_bars(ViewerCore& viewer) {
  viewer.model().bars.shown = true;
  viewer.host().set_timer(kBarsTimer, kBarsTimerMs);
  update_status_bar(viewer);
}

// For pointer moves. Over the bar nothing happens, in the zone the bar is shown or kept, and
// anywhere else, or once it is no longer allowed, it is hidden.
void viewer_show_bars_on_hover(ViewerCore& viewer, int32_t x, int32_t y) {
  ViewerModel& m = viewer.model();
  if (bars_allowed(viewer)) {
    if (m.overlay_tree && bar_is_hovered(*m.overlay_tree)) return;
    if (in_bars_hover_zone(viewer, x, y)) {
      // In click mode hovering only keeps a bar that is already up; viewer_show_bars_on_click has
      // to open it.
      if (m.settings().bottom_bar == kBottomBarClick && !m.bars.shown) return;
      viewer_show_bars(viewer);
      return;
    }
  }
  if (m.bars.shown) viewer_hide_bars(viewer);
}

// True only when this click opened the bar; in other modes, outside the zone or with the bar
// already up it changes nothing.
bool viewer_show_bars_on_click(ViewerCore& viewer, int32_t x, int32_t y) {
  ViewerModel& m = viewer.model();
  if (m.settings().bottom_bar != kBottomBarClick || m.bars.shown || !bars_allowed(viewer) ||
      !in_bars_hover_zone(viewer, x, y))
    return false;
  viewer_show_bars(viewer);
  return true;
}

void viewer_on_bars_timer(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  // An open preview keeps the bar, and so does the pointer by either hover test. These returns
  // leave the timer set; only viewer_hide_bars kills it.
  if (m.bars.preview_slot) return;
  if (m.overlay_tree && bar_is_hovered(*m.overlay_tree)) return;
  if (viewer_hover_ui(viewer)) return;
  viewer_hide_bars(viewer);
}

void viewer_hide_bars(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  // Cleared before the refresh at the end, which then gets no snapshot and starts the fade out.
  m.bars.shown = false;
  // The widgets get a leave event and the hover is dropped by hand, so no button stays lit and
  // bar_is_hovered does not hold on to a bar that is going.
  if (ViewerOverlay* o = m.overlay_tree.get(); o && o->window && viewer.host().text_measure() &&
                                                o->window->tree.pointer_inside) {
    kit::UiWindow& window = *o->window;
    (void)kit::dispatch_input(window, viewer.host().text_measure(), kit::InputEvent::of(kit::InputKind::PointerLeave),
                              kit::Modifiers{}, 0);
    window.tree.pointer_inside = false;
    window.tree.hovered.reset();
    if (window.tree.needs_paint || window.repaint_wanted) viewer.request_redraw();
  }
  viewer.host().kill_timer(kBarsTimer);
  update_status_bar(viewer);
}

void viewer_start_bars_fade(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  BarsState& bars = m.bars;
  // Without a renderer there are no frames to fade over, so opacity and notice height jump to
  // their final values.
  if (!m.workers.renderer) {
    bars.opacity = bars.shown ? 1.0f : 0.0f;
    bars.fade_stamp_ns.reset();
    if (!bars.shown && bars.bar_height != 0) {
      bars.bar_height = 0;
      layout_viewer_overlay(viewer);
    }
    viewer_layout_bars(viewer);
    bottom_bar_detail::repaint(viewer);
    return;
  }
  // A running fade keeps its stamp, so a change of direction halfway goes on from the current
  // opacity instead of starting over.
  if (!bars.fade_stamp_ns) {
    bars.fade_stamp_ns = viewer.host().now_ns();
    bottom_bar_detail::repaint(viewer);
  }
  viewer_animate_bars(viewer);
}

// One step of the fade. False means no fade is running; the step that completes it still returns
// true.
bool viewer_animate_bars(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  BarsState& bars = m.bars;
  if (!bars.fade_stamp_ns) return false;
  const uint64_t now = viewer.host().now_ns();
  // The min keeps the unsigned difference at 0 if the clock reads earlier than the stamp.
  // 16,000,000 ns become 0.016 seconds.
  const BarsStep step = step_bars(bars.opacity, double(now - std::min(now, *bars.fade_stamp_ns)) / 1e9, bars.shown);
  bars.opacity = step.progress;
  bars.fade_stamp_ns = now;
  // The height is cleared before the notices are placed below, so the last step already puts them
  // at their lowered position.
  if (step.done) {
    bars.fade_stamp_ns.reset();
    if (!bars.shown && bars.bar_height != 0) {
      bars.bar_height = 0;
      layout_viewer_overlay(viewer);
    }
  }
  if (m.overlay.notice && m.overlay_tree && m.overlay_tree->window) {
    const float s = float(bottom_bar_detail::effective_dpi(viewer)) / 96.0f;
    // Runs at each step, so a notice moves along with the bar's opacity; the division turns pixels
    // into overlay units.
    place_notice_column(*m.overlay_tree, notice_bottom_padding_px(s, bars.bar_height, bars.opacity) / s);
  }
  viewer_layout_bars(viewer);
  bottom_bar_detail::repaint(viewer);
  return true;
}

// Puts place, scale and opacity on the bar's root, then lays the tree out. It goes on without a
// bar too, since the overlay may hold other nodes to lay out.
void viewer_layout_bars(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  ViewerOverlay* o = m.overlay_tree.get();
  if (!o || !o->window) return;
  UiWindow& window = *o->window;
  UiTree& tree = window.tree;
  kit::TextMeasure* measure = viewer.host().text_measure();
  if (o->bottom_bar) {
    const BarsState& bars = m.bars;
    // With neither a fade nor a snapshot the bar is gone, though its nodes may still be in the
    // tree, so it counts as transparent.
    const float opacity = bars.fade_stamp_ns || bars.status ? bars.opacity : 0.0f;
    const float s = float(bottom_bar_detail::effective_dpi(viewer)) / 96.0f;
    const uint32_t e = bottom_bar_detail::bar_dpi_of(viewer);
    const NodeId root = o->bottom_bar->root;
    kit::Rect r = kit::node_at(tree, root).rect;
    const kit::Rect was = r;
    r.x = 0;
    r.y = std::round(bar_zone_metrics(viewer).first / s);
    kit::UiNode& node = kit::node_at(tree, root);
    // The tree is scaled by the overlay's dpi already, so the root carries only the ratio: a bar
    // at 72 dpi in a 96-dpi overlay gets 0.75.
    const float scale = (float(e) / 96.0f) / s;
    const bool moved = !(r == was) || node.scale != scale || node.opacity != opacity ||
                       bool(node.shown) != (opacity > 0) || tree.needs_layout;
    // Nothing of the root changed: the tree stays as it was laid out.
    if (!moved) return;
    kit::set_node_rect(tree, root, r);
    if (node.scale != scale) {
      node.scale = scale;
      tree.needs_layout = 1;
      tree.needs_paint = 1;
    }
    if (node.opacity != opacity) {
      node.opacity = opacity;
      tree.needs_paint = 1;
    }
    // At opacity 0 the root is hidden as well, which is what bar_is_hovered checks to disregard
    // leftover hover.
    if (bool(node.shown) != (opacity > 0)) kit::set_node_visible(tree, root, opacity > 0);
    clear_overlay_measures(tree);
  }
  if (measure) kit::layout_ui_window(window, *measure);
  if (tree.needs_paint || window.repaint_wanted) viewer.request_redraw();
}

}  // namespace velk::app
