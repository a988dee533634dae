/*
 * Keeps a tree of UI nodes over the page view: the dock area, page scroll bars, notice plates,
 * problem plate, start panel and file name. layout_overlay_tree drives it: it turns the inputs
 * into scales and metrics, builds the tree when there is none or the effective DPI has changed,
 * updates the parts in place and lays the tree out last. ViewerOverlay holds the state between
 * passes, and its stored copies of texts, sizes and settings decide what gets remade. Node rects
 * are in UI units, client pixels divided by the scale s.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/ui/viewer/core/model.h"
#include "app/ui/viewer/overlay/overlay.h"
#include "app/ui/window_builders.h"
#include "kit/core/ui_layout.h"
#include "kit/ui/label.h"
#include "kit/ui/widgets/anim.h"
#include "kit/ui/widgets/boxes.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/scroll.h"

namespace velk::app {

using kit::NodeId;
using kit::Rect;
using kit::UiTree;
using kit::UiWindow;

namespace {

constexpr float kPlateRadius = 7, kPlateAlpha = 0.86f, kPlatePadH = 16, kPlatePadV = 9, kPlateText = 18,
                kPlateLine = 24;
constexpr float kNameRadius = 6, kNameAlpha = 0.72f, kNamePadH = 10, kNamePadV = 0, kNameText = 12, kNameLine = 26;
// Seconds the bars stay up in the auto setting after a scroll; a further scroll moves the deadline
// on.
constexpr double kBarsShowSeconds = 1.2;


// With passes_pointer the box itself stops taking hits, so a box that covers a large area does not
// swallow clicks meant for what lies under it.
NodeId add_box(UiTree& tree, NodeId parent, std::optional<kit::ContainerLayout> layout, bool passes_pointer) {
  const NodeId id = kit::add_empty_child(tree, parent);
  kit::UiNode& node = kit::node_at(tree, id);
  node.layout = layout;
  if (passes_pointer) node.hit_self = 0;
  return id;
}

// Writes the style straight into the node, so the node has to be marked dirty by hand for the next
// layout to pick it up.
void fill_style(UiTree& tree, NodeId id) {
  kit::node_at(tree, id).style = kit::NodeStyle{.width = {kit::SizeKind::Fill, 1}, .height = {kit::SizeKind::Fill, 1}};
  kit::mark_node_dirty(tree, id);
}

constexpr kit::ContainerLayout kStackStretch{.align_items = kit::Align::Stretch, .direction = kit::Direction::Stack};
constexpr kit::ContainerLayout kColumnStretch{.align_items = kit::Align::Stretch, .direction = kit::Direction::Column};

bool same_items(const std::vector<StartScreenButton>& a, const std::vector<StartScreenButton>& b) { return a == b; }

// Shows just the first of the item's shortcuts; an item without any gets a row with no key caps.
kit::CommandRow command_row(const StartScreenButton& item, std::optional<bool> light_roles) {
  kit::CommandRow row;
  row.label = item.label;
  row.light_roles = light_roles;
  if (!item.shortcuts.empty())
    row.chord = kit::KeyCaps{item.shortcuts.front().parts, item.shortcuts.front().press_twice};
  row.text_style.size = 14;
  return row;
}

// The panel node and its rows under `parent`; each row's press becomes a
// command event when `events` is given.
NodeId add_start_panel(UiWindow& window, NodeId parent, std::span<const StartScreenButton> items, size_t count,
                       const OverlayEvents* events, std::optional<bool> light_roles = std::nullopt) {
  const NodeId panel = kit::add_fit_child(window, parent).id;
  kit::node_at(window.tree, panel).layout = kColumnStretch;
  // Caps the panel at five rows and guards against a count beyond the list: count 8 with 6 items
  // gives 5, count 8 with 3 items gives 3.
  const size_t n = std::min<size_t>({count, items.size(), 5});
  for (size_t i = 0; i < n; ++i) {
    const NodeId row = kit::add_widget_child(window, panel, command_row(items[i], light_roles)).id;
    // The command travels as one byte, so its value has to fit in 0 to 255.
    if (events) bind_overlay_button(window, row, *events, uint8_t(items[i].command));
  }
  return panel;
}

// Client pixels to UI units: 1500 px at s = 1.5 is 1000 units. s must not be zero;
// layout_overlay_tree leaves early when the effective DPI is 0, before any build.
float page_dip(uint32_t px, float s) { return float(px) / s; }

void set_rect_if_changed(UiTree& tree, NodeId id, Rect r) { kit::set_node_rect(tree, id, r); }

}  // namespace

// Forgets the cached measures and layout stamp of every live node and asks for layout, bounds and
// paint again. Needed after fields such as a node's layout are written directly, since the stored
// results would otherwise still describe the old values.
void clear_overlay_measures(UiTree& tree) {
  for (UiTree::Slot& slot : tree.arena) {
    // The arena can hold slots without a node; these have nothing to clear.
    if (!slot.node) continue;
    slot.node->measure_cache.entries.clear();
    slot.node->layout_stamp.reset();
  }
  tree.needs_layout = 1;
  tree.bounds_stale = 1;
  tree.needs_paint = 1;
}

// Gives null both when there is no overlay object and when it exists but its window has not been
// built, so a non-null result can be used with its window at once.
ViewerOverlay* built_overlay(ViewerModel& m) {
  return m.overlay_tree && m.overlay_tree->window ? m.overlay_tree.get() : nullptr;
}

// ---- scale numbers ----

uint32_t overlay_effective_dpi(uint32_t dpi, uint32_t ui_scale) {
  // A DPI under 96 counts as 96, and the product is taken in 64 bits so it cannot wrap before the
  // clamp. The division drops the fraction: 144 DPI at 125 percent gives 180. A ui_scale of 0
  // gives 0, which layout_overlay_tree takes as nothing to lay out.
  const uint64_t e = uint64_t(std::max<uint32_t>(dpi, 96)) * ui_scale / 100;
  return uint32_t(std::min<uint64_t>(e, std::numeric_limits<uint32_t>::max()));
}

// The band's height in client pixels, 40 at 96 DPI and 60 at 144. It takes the plain DPI, not the
// effective one, so the UI scale does not change it. Full screen and a hovering title bar reserve
// no space.
int32_t overlay_title_band(uint32_t dpi, bool full_screen, bool hover_title_bar) {
  if (full_screen || hover_title_bar) return 0;
  const double band = std::round(double(dpi) * 40.0 / 96.0);
  if (!(band > 0)) return 0;
  return int32_t(std::min(band, double(std::numeric_limits<int32_t>::max())));
}

// ---- scroll metrics ----

bool same_scroll_metrics(const ScrollMetrics& a, const ScrollMetrics& b) {
  // Offset, range and viewport count only on an axis that needs a bar. page_scroll_metrics fills
  // in the viewport even where all fits, so comparing it there would report a change on each
  // resize with no bar to update.
  if (a.h_needed != b.h_needed || a.v_needed != b.v_needed) return false;
  if (a.h_needed && (a.h_offset != b.h_offset || a.h_range != b.h_range || a.h_viewport != b.h_viewport)) return false;
  if (a.v_needed && (a.v_offset != b.v_offset || a.v_range != b.v_range || a.v_viewport != b.v_viewport)) return false;
  return true;
}

// Horizontal values, and vertical ones without a strip, are in the pixels of the rects. With a
// strip the vertical values are fractions of its total length: total 4000, position 500 and h 1000
// give viewport 0.25, offset 0.125 and range 0.75. Code that reads the vertical values must keep
// the two cases apart.
ScrollMetrics page_scroll_metrics(std::span<const PageRect> rects, float w, float h, std::optional<StripExtent> strip) {
  ScrollMetrics m;
  // A NaN never wins: each comparison keeps the value held.
  float left = std::numeric_limits<float>::infinity(), top = left;
  float right = -left, bottom = -left;
  for (const PageRect& r : rects) {
    if (r.x < left) left = r.x;
    if (r.y < top) top = r.y;
    if (r.x + r.width > right) right = r.x + r.width;
    if (r.y + r.height > bottom) bottom = r.y + r.height;
  }
  m.h_viewport = w;
  if (!rects.empty()) {
    const float content = right - left;
    // Half a pixel of slack keeps rounding from calling up a bar. Rects from x = -100 to 900 in a
    // width of 800 give content 1000, offset 100 and range 200. If no rect had usable numbers,
    // content is minus infinity and no bar is needed.
    if (content > w + 0.5f) {
      m.h_needed = true;
      m.h_offset = -left;
      m.h_range = content - w;
    }
  }
  // A strip with a positive length settles the vertical axis alone and returns early, so the
  // rects, which may cover just the shown part, do not override it. The test on total also keeps
  // the divisions below from dividing by zero.
  if (strip && strip->total > 0) {
    const float visible = h / strip->total;
    m.v_viewport = visible;
    if (visible < 0.999f) {
      m.v_needed = true;
      m.v_offset = strip->position / strip->total;
      m.v_range = 1 - visible;
    }
    return m;
  }
  m.v_viewport = h;
  if (!rects.empty()) {
    const float content = bottom - top;
    if (content > h + 0.5f) {
      m.v_needed = true;
      m.v_offset = -top;
      m.v_range = content - h;
    }
  }
  return m;
}

namespace {

// The bars' part of the pass: store the metrics, show, hide and fade.
bool apply_scroll_metrics(ViewerOverlay& o, const ScrollMetrics& now, uint8_t setting, kit::MonoInstant at) {
  UiWindow& window = *o.window;
  PageScrollState& st = o.scroll;
  // A reference to the stored metrics, not a copy: the comparisons with the new values must come
  // before st.metrics is overwritten.
  const ScrollMetrics& was = st.metrics;
  // An axis counts as scrolled only if it needed a bar before and still does, so opening a book or
  // a resize that first brings up a bar does not flash it.
  const bool scrolled = (was.h_needed && now.h_needed && was.h_offset != now.h_offset) ||
                        (was.v_needed && now.v_needed && was.v_offset != now.v_offset);
  // A freshly built overlay has no stored setting, so its first pass goes through even when the
  // metrics equal the defaults.
  if (st.setting && *st.setting == setting && same_scroll_metrics(was, now)) return false;
  window.repaint_wanted = 1;
  st.metrics = now;
  kit::ScrollBarHost* host = kit::node_widget_mut<kit::ScrollBarHost>(window, o.page_scroll);
  // A changed setting starts over: full opacity for the always setting, zero for the others, and
  // no timers left from the old one. This comes before the show step below, so a scroll in the
  // same pass can still bring the bars up.
  if (!st.setting || *st.setting != setting) {
    st.setting = setting;
    host->opacity = setting == kScrollbarsAlways ? 1.0f : 0.0f;
    host->shown = false;
    host->auto_hide = setting == kScrollbarsAuto;
    host->hide_deadline.reset();
    host->fade_clock.reset();
  }
  const bool show_now = setting == kScrollbarsAuto && scrolled;
  if (show_now) {
    host->shown = true;
    host->hide_deadline = kit::instant_after(at, kBarsShowSeconds);
    // A fade already running keeps its clock; restarting it on every scroll step would lose the
    // time it has counted.
    if (!host->fade_clock) host->fade_clock = at;
  }
  const bool h_shown = setting != kScrollbarsOff && now.h_needed && now.h_range > 0;
  const bool v_shown = setting != kScrollbarsOff && now.v_needed && now.v_range > 0;
  const float opacity = host->opacity;
  for (const bool vertical : {false, true}) {
    const NodeId bar = vertical ? host->vertical_bar : host->horizontal_bar;
    const bool shown = vertical ? v_shown : h_shown;
    if (bool(kit::node_at(window.tree, bar).shown) != shown) kit::set_node_visible(window.tree, bar, shown);
    const auto [start, end] = kit::scroll_bar_insets(window, bar, vertical);
    // The bar widget's type is the tree's ScrollBar, which it extends.
    kit::mark_subtree_dirty(window, bar);
    auto* w = static_cast<kit::ScrollBarWidget*>(kit::node_at(window.tree, bar).widget.get());
    const bool needed = vertical ? now.v_needed : now.h_needed;
    w->state.start_inset = start;
    w->state.end_inset = end;
    // An axis without a bar gets zeros, so values from an earlier, larger page do not linger in
    // the widget.
    w->state.offset = needed ? (vertical ? now.v_offset : now.h_offset) : 0;
    w->state.range = needed ? (vertical ? now.v_range : now.h_range) : 0;
    w->state.viewport = needed ? (vertical ? now.v_viewport : now.h_viewport) : 0;
    w->state.both = h_shown && v_shown;
    w->opacity = opacity;
  }
  st.h_shown = h_shown;
  st.v_shown = v_shown;
  // The search keeps the scroll node from entering the tick list twice while scrolls follow one
  // another.
  if (show_now && std::find(window.tick_list.begin(), window.tick_list.end(), o.page_scroll) == window.tick_list.end())
    window.tick_list.push_back(o.page_scroll);
  return true;
}

// Builds a new window with its fixed nodes, lays it out once and then replaces o as a whole. Only
// the events and the build count are taken over from the old o, so the plates, labels and start
// panel are remade by the later steps of layout_overlay_tree. The caller must have moved the dock
// layout out of o beforehand, since it arrives as a separate value.
void build_overlay(ViewerOverlay& o, const OverlayInputs& in, uint32_t e, float s, kit::DockLayout layout,
                   kit::TextMeasure& measure) {
  UiWindow window(e);
  window.ui_scale = s;
  UiTree& tree = window.tree;
  const float W = page_dip(in.client_width, s), H = page_dip(in.client_height, s);

  const NodeId root = add_box(tree, tree.root, std::nullopt, false);
  kit::node_at(tree, root).style =
      kit::NodeStyle{.width = {kit::SizeKind::Fixed, W}, .height = {kit::SizeKind::Fixed, H}};
  kit::set_node_rect(tree, root, Rect{0, 0, W, H});

  const NodeId dock_host = add_box(tree, root, kStackStretch, true);
  const NodeId dock_area = add_box(tree, dock_host, kStackStretch, true);
  fill_style(tree, dock_area);
  bind_dock_splitter(window, dock_area, o.events);
  const NodeId central = add_box(tree, dock_area, kStackStretch, true);
  fill_style(tree, central);
  const NodeId hint = kit::add_widget_with_rect(tree, dock_area, Rect{}, kit::DropHighlight{});
  kit::node_at(tree, hint).layout = kit::ContainerLayout{
      .align_items = kit::Align::Center, .justify = kit::Align::Center, .direction = kit::Direction::Column};
  if (!in.dock_texts[2].empty()) {
    const std::string text[] = {in.dock_texts[2]};
    add_text_panel(window, hint, 7, kPlateAlpha, text, 14, 14, 6, 20);
  }
  // The drop hint starts hidden and lets the pointer through, so it cannot catch the drag it is
  // drawn for.
  kit::set_node_visible(tree, hint, false);
  kit::make_pointer_transparent(tree, hint);
  const NodeId console_host = kit::add_widget_with_rect(tree, dock_area, Rect{}, kit::OverlayPanel{});
  kit::node_at(tree, console_host).layout = kColumnStretch;
  kit::node_at(tree, console_host).hit_self = 0;
  fill_style(tree, console_host);
  // Hidden at first; the host and its content node are handed to the dock below as the console
  // panel's node and content.
  kit::set_node_visible(tree, console_host, false);
  const NodeId console_content = add_box(tree, console_host, kColumnStretch, true);
  fill_style(tree, console_content);

  kit::ScrollBarHost bars;
  bars.contrast = true;          // over content: a dark groove, a white thumb
  bars.always_expanded = true;   // always the full thickness
  // The same rule as in apply_scroll_metrics, so the bars have the right opacity from the first
  // layout on.
  bars.opacity = in.scrollbars == kScrollbarsAlways ? 1.0f : 0.0f;
  bars.auto_hide = in.scrollbars == kScrollbarsAuto;
  const NodeId page_scroll = kit::add_widget_with_rect(tree, root, Rect{}, std::move(bars));
  bind_overlay_scroll_bar(window, page_scroll, o.events);

  // The columns cover the page area: the pointer passes them to the bars
  // and the page below.
  const NodeId notice_column = add_box(tree, root, kit::ContainerLayout{}, true);
  const NodeId file_name_corner =
      add_box(tree, root, kit::ContainerLayout{.align_items = kit::Align::Start, .direction = kit::Direction::Column},
              true);
  const NodeId problem_column = add_box(
      tree, root,
      kit::ContainerLayout{
          .align_items = kit::Align::Center, .justify = kit::Align::Center, .direction = kit::Direction::Column},
      true);

  kit::DockArea dock;
  dock.layout = std::move(layout);
  kit::DockPanel console = console_dock_panel_spec(in.console_title);
  console.node = console_host;
  console.content = console_content;
  dock.panels.push_back(std::move(console));
  dock.area = dock_area;
  dock.central = central;
  dock.preview = hint;

  kit::set_node_rect(tree, tree.root, Rect{0, 0, W, H});
  kit::layout_ui_window(window, measure);

  // Every other slot starts empty; the old window (if any) goes with its nodes.
  o = ViewerOverlay{.window = std::move(window),
                    .built_at_dpi = e,
                    .root = root,
                    .dock_host = dock_host,
                    .dock_area = dock_area,
                    .central_area = central,
                    .dock_drop_hint = hint,
                    .console_host = console_host,
                    .console_content = console_content,
                    .page_scroll = page_scroll,
                    .notice_column = notice_column,
                    .problem_column = problem_column,
                    .file_name_corner = file_name_corner,
                    .dock = std::move(dock),
                    .events = o.events,
                    .builds = o.builds + 1};
}

NodeId add_plate(UiWindow& window, NodeId parent, std::span<const std::string> lines, bool file_name) {
  return file_name ? add_text_panel(window, parent, kNameRadius, kNameAlpha, lines, kNameText, kNamePadH, kNamePadV,
                                    kNameLine)
                   : add_text_panel(window, parent, kPlateRadius, kPlateAlpha, lines, kPlateText, kPlatePadH,
                                    kPlatePadV, kPlateLine);
}

// Removes the panel when there is no model, no buttons or the fade has reached zero. Otherwise the
// rows are remade only when the items or the light settings change, while place, scale and opacity
// are updated on the existing node, so a fade does not rebuild the rows.
void place_start_panel(ViewerOverlay& o, const OverlayInputs& in, uint32_t e, float s, float T, float wp, float hp) {
  UiWindow& window = *o.window;
  const StartScreenModel* model = in.start_screen;
  const bool wanted = model && !model->buttons.empty() && in.start_fade > 0;
  if (!wanted) {
    if (o.start_panel) kit::remove_ui_node(window, o.start_panel->node);
    o.start_panel.reset();
    return;
  }
  // The node's own scale comes on top of the window's s = e / 96, so the panel ends up at scale /
  // 96 whatever the UI scale is: model scale 144 with e = 192 gives r = 0.75, and 0.75 * 2 = 1.5.
  const float r = float(model->scale) / float(e);
  const float w = model->width, h = model->height;
  // Centred by the scaled size r * w, while the rect keeps the unscaled w and h because the scale
  // is applied through the node. With s = 1, r = 1.5, w = 400 and a page width of 1200, x is (1200
  // - 600) / 2 = 300.
  const Rect rect{std::round((wp / s - r * w) / 2), std::round(T / s + (hp / s - r * h) / 2), w, h};
  if (!o.start_panel || !same_items(o.start_panel->items, model->buttons) ||
      o.start_panel->light_theme != model->light_theme || o.start_panel->light_roles != model->light_roles) {
    if (o.start_panel) kit::remove_ui_node(window, o.start_panel->node);
    const NodeId panel =
        add_start_panel(window, o.root, model->buttons, model->buttons.size(), &o.events, model->light_roles);
    o.start_panel = OverlayStartPanel{panel, model->buttons, model->light_theme, model->light_roles};
  }
  const NodeId panel = o.start_panel->node;
  kit::set_node_rect(window.tree, panel, rect);
  kit::UiNode& node = kit::node_at(window.tree, panel);
  // Scale and opacity are written directly, so the flags are raised by hand; a new scale also
  // changes the bounds, a new opacity only the picture.
  if (node.scale != r) {
    node.scale = r;
    window.tree.needs_paint = 1;
    window.tree.bounds_stale = 1;
  }
  if (node.opacity != in.start_fade) {
    node.opacity = in.start_fade;
    window.tree.needs_paint = 1;
  }
  clear_overlay_measures(window.tree);
}

}  // namespace

// Eases from the resting padding to one that clears the bottom bar, in client pixels. With s = 1
// and a 60 px bar, a is 24 and b is 68; progress 0.5 eases to 0.5 and gives 46. The maximum keeps
// a low bar from pulling the notices down: without a bar b is 8 and the padding stays 24.
float notice_bottom_padding_px(float s, uint32_t bottom_bar_px, float bars_progress) {
  const float a = std::round(24 * s);
  const float b = float(bottom_bar_px) + std::round(8 * s);
  const float t = std::clamp(bars_progress, 0.0f, 1.0f);
  return a + (std::max(a, b) - a) * t * t * (3 - 2 * t);
}

// Takes the padding in UI units, so pixel values must be divided by s first. The window must
// already be built. The column packs its plates at the lower end, so the padding lifts them from
// the bottom.
void place_notice_column(ViewerOverlay& o, float bottom_padding) {
  UiTree& tree = o.window->tree;
  kit::node_at(tree, o.notice_column).layout = kit::ContainerLayout{.padding = {0, 0, 0, bottom_padding},
                                                                    .gap = 8,
                                                                    .align_items = kit::Align::Center,
                                                                    .justify = kit::Align::End,
                                                                    .direction = kit::Direction::Column};
  clear_overlay_measures(tree);
}

// Leaves node and content unset; build_overlay fills them in before the panel joins the dock.
kit::DockPanel console_dock_panel_spec(std::string title) {
  kit::DockPanel p;
  p.id = "console";
  p.title = std::move(title);
  p.min_size = 140;
  p.default_size = 280;
  p.flags = {1, 1, 1};  // may float, and the two flags the dock reads
  p.allowed_sides = 2;  // the bottom edge
  return p;
}

// Builds the panel in a window of its own at 96 DPI. No events are passed, so its rows send no
// commands. The measured size goes to both the root and the panel before the layout runs.
StartScreenPanelWindow build_start_screen_panel(std::span<const StartScreenButton> items, size_t count,
                                                kit::TextMeasure& measure) {
  StartScreenPanelWindow out{UiWindow(96), {}, {}};
  out.panel = add_start_panel(out.window, out.window.tree.root, items, count, nullptr);
  // The root places nothing: the panel takes its own preferred size.
  out.size = kit::measure_node(out.window.tree, out.panel, measure);
  kit::set_node_rect(out.window.tree, out.window.tree.root, Rect{0, 0, out.size.width, out.size.height});
  kit::set_node_rect(out.window.tree, out.panel, Rect{0, 0, out.size.width, out.size.height});
  kit::layout_ui_window(out.window, measure);
  return out;
}

// Leaves before touching o when the client area or effective DPI is zero or there is no measurer;
// pass.ran is set only at the end, once the layout is done.
OverlayPass layout_overlay_tree(ViewerOverlay& o, const OverlayInputs& in, kit::TextMeasure& measure) {
  OverlayPass pass;
  // 1. Window metrics.
  const uint32_t W = in.client_width, H = in.client_height;
  const uint32_t e = overlay_effective_dpi(in.dpi, in.ui_scale);
  // s includes the UI scale but T does not: at 96 DPI and 150 percent, s is 1.5 while the band
  // stays 40 px, about 26.7 units.
  const float s = float(e) / 96.0f;
  const float T = float(overlay_title_band(in.dpi, in.full_screen, in.hover_title_bar));
  // 2. Scroll metrics.
  const ScrollMetrics metrics =
      in.book_open ? page_scroll_metrics(in.shown_rects, float(in.page_width), float(in.page_height),
                                         in.webtoon ? in.strip : std::nullopt)
                   : ScrollMetrics{};
  // 3, 4. Notices and the file name, once the fonts are ready.
  std::vector<std::vector<std::string>> notices;
  std::optional<std::string> file_name;
  if (in.fonts_ready) {
    // The problem lines go either here or, when problems_in_view is set, to the plate over the
    // pages further down, so they do not appear twice.
    if (in.problem_lines && !in.problems_in_view) notices.push_back(*in.problem_lines);
    if (in.notice) notices.push_back(*in.notice);
    file_name = in.file_name;
  }
  // 5, 6. Nothing changes for a zero client area or without a measurer.
  if (W == 0 || H == 0 || e == 0 || !in.measurer) return pass;
  // 7, 8. Build for a new effective DPI, keeping the dock layout.
  if (!o.window) {
    build_overlay(o, in, e, s, in.saved_dock, measure);
  } else if (o.built_at_dpi != e) {
    // The dock layout is moved out before the old window goes and build_overlay overwrites o.
    // Without this the panel arrangement would be lost on each DPI change; saved_dock serves the
    // first build only.
    kit::DockLayout layout = std::move(o.dock.layout);
    o.window.reset();
    build_overlay(o, in, e, s, std::move(layout), measure);
  }
  UiWindow& window = *o.window;
  UiTree& tree = window.tree;
  // 9. Page area.
  pass.bottom_inset = int32_t(std::max(0.0f, std::max(0.0f, float(H) - T) - float(in.page_height)));
  const float wp = float(in.page_width), hp = float(in.page_height);
  // 10. Overlay root.
  kit::node_at(tree, o.root).style =
      kit::NodeStyle{.width = {kit::SizeKind::Fixed, W / s}, .height = {kit::SizeKind::Fixed, H / s}};
  kit::mark_node_dirty(tree, o.root);
  kit::set_node_rect(tree, tree.root, Rect{0, 0, W / s, H / s});
  kit::set_node_rect(tree, o.root, Rect{0, 0, W / s, H / s});
  // 11. Dock host, below the band and left of the info panel.
  const float dock_w = float(std::max<int64_t>(0, int64_t(W) - in.info_width_px)) / s;
  // Stops at zero when the band is taller than the client area: H = 30 with T = 40 gives 0, not a
  // negative height.
  const float dock_h = std::max(0.0f, float(H) - T) / s;
  const Rect dock_rect{0, T / s, dock_w, dock_h};
  if (!(kit::node_at(tree, o.dock_host).rect == dock_rect)) {
    kit::set_node_rect(tree, o.dock_host, dock_rect);
    clear_overlay_measures(tree);
  }
  // 12. Dock size.
  if (!o.synced_dock_size || *o.synced_dock_size != std::pair{dock_w, dock_h}) {
    // A rebuilt overlay has no stored size, so the dock is synced at least once after each build.
    o.synced_dock_size = std::pair{dock_w, dock_h};
    kit::dock_area_sync(o.dock, window);
  }
  // 13. Page scroll node.
  const Rect page{0, T / s, wp / s, hp / s};
  set_rect_if_changed(tree, o.page_scroll, page);
  if (apply_scroll_metrics(o, metrics, in.scrollbars, in.now)) pass.repaint = true;
  // 14. Notice column.
  set_rect_if_changed(tree, o.notice_column, page);
  place_notice_column(o, notice_bottom_padding_px(s, in.bottom_bar_px, in.bars_progress) / s);
  // 15. Notice plates, made from the last to the first.
  bool same = o.notice_plates.size() == notices.size();
  // The sizes were compared first, so the index stays within both lists.
  for (size_t i = 0; same && i < notices.size(); ++i) same = o.notice_plates[i].lines == notices[i];
  if (!same) {
    for (const OverlayPlate& p : o.notice_plates) kit::remove_ui_node(window, p.node);
    o.notice_plates.clear();
    for (size_t i = notices.size(); i-- > 0;) {
      const NodeId node = add_plate(window, o.notice_column, notices[i], false);
      // Inserting at the front while counting down leaves notice_plates in the order of notices,
      // which the comparison above relies on in the next pass.
      o.notice_plates.insert(o.notice_plates.begin(), OverlayPlate{node, notices[i]});
    }
  }
  clear_overlay_measures(tree);
  // 16. Problem plate over the pages.
  std::optional<std::vector<std::string>> wanted;
  Rect column = page;
  // Takes the first strip problem that has lines and is partly in view, and narrows the column to
  // the visible part so the plate is centred there. A rect from y = -300 with height 1000 in a
  // page height of 800 is cut to 0 to 700.
  if (in.webtoon && in.book_open) {
    for (const StripProblem& p : in.strip_problems) {
      if (!p.lines) continue;
      const float x0 = std::max(p.rect.x, 0.0f), x1 = std::min(p.rect.x + p.rect.width, wp);
      const float y0 = std::max(p.rect.y, 0.0f), y1 = std::min(p.rect.y + p.rect.height, hp);
      // Rects that merely touch the edge are skipped, and the negated form also rejects NaN
      // coordinates.
      if (!(x0 < x1 && y0 < y1)) continue;
      wanted = p.lines;
      column = Rect{x0 / s, T / s + y0 / s, (x1 - x0) / s, (y1 - y0) / s};
      break;
    }
  } else if (in.problems_in_view && in.problem_lines && in.fonts_ready) {
    wanted = in.problem_lines;
  }
  set_rect_if_changed(tree, o.problem_column, column);
  // No plate and none wanted counts as the same; a plate on just one side, or other lines, makes
  // it anew.
  const bool plate_same = o.problem_plate ? (wanted && o.problem_plate->lines == *wanted) : !wanted;
  if (!plate_same) {
    if (o.problem_plate) kit::remove_ui_node(window, o.problem_plate->node);
    o.problem_plate.reset();
    if (wanted) o.problem_plate = OverlayPlate{add_plate(window, o.problem_column, *wanted, false), *wanted};
  }
  clear_overlay_measures(tree);
  // 17. Start screen.
  place_start_panel(o, in, e, s, T, wp, hp);
  // 18. File-name corner.
  set_rect_if_changed(tree, o.file_name_corner, Rect{12, T / s + 12, wp / s - 12, hp / s - 12});
  const bool name_same = o.file_name_label ? (file_name && o.file_name_label->text == *file_name) : !file_name;
  if (!name_same) {
    if (o.file_name_label) kit::remove_ui_node(window, o.file_name_label->node);
    o.file_name_label.reset();
    if (file_name) {
      const std::string lines[] = {*file_name};
      o.file_name_label = OverlayLabel{add_plate(window, o.file_name_corner, lines, true), *file_name};
    }
  }
  clear_overlay_measures(tree);
  // 19. Lay out; the origin stays at the client area's corner.
  kit::layout_ui_window(window, measure);
  pass.ran = true;
  // Adds to a repaint already asked for by the scroll bars and does not clear it.
  if (window.repaint_wanted || tree.needs_paint) pass.repaint = true;
  return pass;
}

}  // namespace velk::app
