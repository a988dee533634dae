/*
 * Turns what the overlay's widgets report into changes on the viewer. Input enters through
 * dispatch_to_overlay, which runs it through the overlay's widget tree and then calls
 * drain_overlay_events; that takes the pending list and hands it to handle_viewer_ui_event, which
 * picks a handler by event type. The handlers for the bottom bar, info panel, dock splits and page
 * scroll bars work on the shared ViewerModel and keep drag and preview state in its `bars` between
 * events. The keyboard menu and menu replies are turned into input events and take the same path.
 * Two small helpers check and build the web map address.
 */
#include "app/ui/viewer/panels/ui_events.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/core/base/app_log.h"
#include "app/core/base/app_messages.h"
#include "app/core/book/turning.h"
#include "app/core/book/webtoon_strip.h"
#include "app/core/loading/loader.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/notices.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/files/files.h"
#include "app/ui/viewer/files/trash.h"
#include "app/ui/viewer/overlay/bottom_bar.h"
#include "app/ui/viewer/overlay/overlay.h"
#include "app/ui/viewer/pages/flow.h"
#include "app/ui/viewer/pages/open.h"
#include "app/ui/viewer/pages/preupload.h"
#include "app/ui/viewer/pages/strip.h"
#include "app/ui/viewer/panels/console_dock.h"
#include "app/ui/viewer/panels/info_panel.h"
#include "kit/core/host_services.h"
#include "kit/core/ui_input.h"
#include "kit/ui/dock/area.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/frames.h"
#include "kit/ui/widgets/scroll.h"
#include "kit/win/logic/clipboard_codec.h"
#include "kit/win/logic/ime_rules.h"
#include "kit/win/logic/menu_news.h"
#include "kit/win/logic/placement.h"

namespace velk::app {

namespace {

// ---- the bottom bar ----

void turn_by_arrow(ViewerCore& viewer, uint8_t code) {
  ViewerModel& m = viewer.model();
  int64_t step = code == kBarLeft ? -1 : 1;
  // Right to left, the left arrow goes on in the book: kBarLeft gives -1, which becomes +1 here.
  if (m.book.view.layout == kLayoutRightToLeft) step = -step;
  if (!viewer.strip_layout()) {
    turn_page(viewer, step);
    return;
  }
  // Taken before step may become 0, so a jump back to the top of the same page still counts as a
  // backward move.
  const bool forward = step > 0;
  // In the strip, going back from inside a page first returns to that page's top. On page 5 at
  // offset 300 the target is 5; at offset 0 it is 4.
  if (step < 0 && m.zoom.strip_offset > 0.5f) step = 0;
  const int64_t target = int64_t(m.book.current) + step;
  if (target >= 0 && uint64_t(target) < m.book.pages.size()) {
    m.book.moved_forward = forward;
    webtoon_go_to_page(viewer, uint64_t(target));
    return;
  }
  // Reached with the target outside the book: true means past the last page, false means before
  // the first.
  viewer.turn_past_end(target >= 0);
}

// Maps a button's code to a viewer command. The single and webtoon buttons do nothing when their
// layout is already on, and unknown codes are ignored.
void bar_button(ViewerCore& viewer, uint8_t code) {
  const ViewerModel& m = viewer.model();
  const uint8_t layout = m.book.view.layout;
  const auto run = [&](CommandId id) { viewer_execute_command(viewer, id); };
  switch (code) {
    case kBarSingle:
      if (layout != kLayoutSingle) run(CommandId::Single);
      break;
    // A second press while pages are paired sends RightToLeft instead of Double, so one button
    // serves both commands.
    case kBarDouble: run(layout_pairs_pages(layout) ? CommandId::RightToLeft : CommandId::Double); break;
    case kBarWebtoon:
      if (layout != kLayoutWebtoon) run(CommandId::Webtoon);
      break;
    case kBarLeft:
    case kBarRight: turn_by_arrow(viewer, code); break;
    case kBarZoomOut: run(CommandId::ZoomOut); break;
    // Swaps between two fits: from FitMode::Window it asks for Original, from any other fit for
    // FitWindow.
    case kBarZoom: run(m.book.fit.fit == FitMode::Window ? CommandId::Original : CommandId::FitWindow); break;
    case kBarZoomIn: run(CommandId::ZoomIn); break;
    case kBarRotate: run(CommandId::RotateCw); break;
    case kBarFullScreen: run(CommandId::Fullscreen); break;
    case kBarPalette: run(CommandId::Palette); break;
    default: break;
  }
}

// Ends the preview and lands on the spread's first page. The preview is dropped even when the
// index is past the last spread, in which case the page stays as it is.
void go_to_spread(ViewerCore& viewer, uint64_t index) {
  viewer.model().bars.preview_slot.reset();
  const BarSpreads s = bar_spreads(viewer);
  if (index < s.spreads.size()) viewer.go_to_page(s.spreads[index].first);
}

// Marks the spread as previewed and gets a thumbnail for each of its pages: one already made, one
// made from a decoded page in the cache, or one requested from the loader.
void preview_spread(ViewerCore& viewer, uint64_t index) {
  ViewerModel& m = viewer.model();
  m.bars.preview_slot = index;
  const BarSpreads s = bar_spreads(viewer);
  std::vector<PageSource> pages;
  // A spread covers first up to but not including end. An index past the last spread leaves
  // `pages` empty.
  if (index < s.spreads.size())
    for (uint64_t i = s.spreads[index].first; i < s.spreads[index].end && i < m.book.pages.size(); ++i)
      pages.push_back(m.book.pages[i]);
  std::vector<PageSource>& pending = m.book.thumbnail_requests;
  // Requests for pages outside this spread are forgotten, so the list does not grow while the
  // slider moves. With `pages` empty, none_of is true for every entry and the whole list is
  // cleared.
  std::erase_if(pending, [&](const PageSource& p) {
    return std::none_of(pages.begin(), pages.end(), [&](const PageSource& q) { return page_source_eq(p, q); });
  });
  const PreviewSize size =
      preview_target_size(viewer.viewer_view_size().width, viewer.host().dpi(), m.settings().ui_scale);
  for (const PageSource& page : pages) {
    if (m.book.thumbnails.contains(page)) continue;
    // A page already decoded needs no loader job. The cache entry can also hold something other
    // than an image; such a page goes on to the request below.
    const auto cached = m.book.cache.decoded_pages.find(page);
    if (cached != m.book.cache.decoded_pages.end()) {
      if (const auto* image = std::get_if<std::shared_ptr<const image::DecodedImage>>(&cached->second)) {
        viewer_make_thumbnail(viewer, page, DecodedPage{*image, nullptr});
        continue;
      }
    }
    // A page still waiting from an earlier event is not submitted a second time.
    if (std::any_of(pending.begin(), pending.end(), [&](const PageSource& p) { return page_source_eq(p, page); }))
      continue;
    // Recorded before the queue is checked, so the page counts as requested even when there is no
    // loader queue to take the job.
    pending.push_back(page);
    if (!m.book.cache.loader_queue) continue;
    LoaderJob job;
    job.source = page;
    job.view_width = size.width;
    job.view_height = size.height;
    job.generation = kThumbnailGeneration;
    loader_submit(*m.book.cache.loader_queue, std::move(job));
  }
}

// Form 0 previews the spread at the position, form 2 is a button press, and form 3 ends the
// slider's use: with a position it goes there, without one it just drops the preview. Form 0
// without a position leaves the current preview alone.
void bottom_bar_event(ViewerCore& viewer, const OverlayBottomBarEvent& e) {
  switch (e.form) {
    case 0:
      if (e.position) preview_spread(viewer, *e.position);
      break;
    case 2: bar_button(viewer, e.code); break;
    case 3:
      if (e.position)
        go_to_spread(viewer, *e.position);
      else
        viewer.model().bars.preview_slot.reset();
      break;
    default: break;
  }
}

// ---- the info panel ----

bool panel_shown(const ViewerCore& viewer) {
  // Callers dereference the panel's content right after this check, so it must cover the content
  // as well as the open flag.
  const ViewerModel& m = viewer.model();
  return m.overlay.info_open && m.zoom.info_panel.content.has_value();
}

// Puts the text on the clipboard as Unicode text. A failure is shown whatever the settings say;
// the `done` notice appears when notice_done is not 0.
void copy_text(ViewerCore& viewer, const std::string& text, std::vector<std::string> done) {
  if (!viewer_file_shell().set_clipboard({ClipBlock{ClipFormat::UnicodeText, kit::clipboard_text_bytes(text)}})) {
    viewer_show_notice_logged(viewer, {std::string(app_msg_text(AppMsg::NoticeCouldNotCopyClipboard)),
                                       std::string(app_msg_text(AppMsg::NoticeAnotherProgramUsingClipboard))});
    return;
  }
  if (viewer.model().settings().notice_done != 0) viewer_show_notice(viewer, std::move(done));
}

// Rows are numbered straight through all sections. With sections of 3 and 4 rows, row 5 becomes 5
// - 3 = 2, the third row of the second section. A row past the end gives none.
std::optional<std::string> row_label(const InfoContent& content, uint64_t row) {
  for (const InfoSection& section : content.sections) {
    if (row < section.rows.size()) return section.rows[row].label;
    row -= section.rows.size();
  }
  return std::nullopt;
}

void open_map(ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  if (!panel_shown(viewer) || !m.zoom.info_panel.content->position) return;
  const auto [latitude, longitude] = *m.zoom.info_panel.content->position;
  // None for a position outside the valid range; the request then ends without a notice.
  const std::optional<std::string> address = web_map_address(kWebMapBase, latitude, longitude);
  if (!address) return;
  const Result<void, std::string> opened = viewer_file_shell().open_web_address(*address);
  if (!opened) {
    log_event(LogLevel::Warning, LogCategory::App, "The web map did not open: " + opened.error());
    viewer_show_notice_logged(viewer, {std::string(app_msg_text(AppMsg::NoticeCouldNotOpenMap))});
  }
}

void info_event(ViewerCore& viewer, const InfoPanelEvent& e) {
  switch (e.action) {
    case InfoPanelActionKind::Close: viewer_close_info_panel(viewer); break;
    case InfoPanelActionKind::CopyAll: {
      // Events are performed from a queue, so the panel's state is checked now and not taken from
      // when the button was pressed.
      if (!panel_shown(viewer)) break;
      if (const std::optional<std::string> text = info_copy_all(viewer))
        copy_text(viewer, *text, {std::string(app_msg_text(AppMsg::NoticeImageInfoCopied))});
      break;
    }
    case InfoPanelActionKind::CopyRow: {
      if (!panel_shown(viewer)) break;
      const std::optional<std::string> label = row_label(*viewer.model().zoom.info_panel.content, e.row);
      const std::optional<std::string> text = info_copy_row(viewer, e.row);
      // The label is needed for the notice and the text for the clipboard; a row that lacks either
      // is not copied.
      if (!label || !text) break;
      copy_text(viewer, *text, {app_text_with_args(AppMsg::NoticeValueCopied, {kit::MessageArg{"label", *label}})});
      break;
    }
    case InfoPanelActionKind::ToggleRowForm: toggle_info_row_form(viewer, e.row); break;
    case InfoPanelActionKind::OpenMap: open_map(viewer); break;
  }
}

// ---- the dock ----

float child_minimum(const kit::DockNode& node, const std::vector<kit::DockPanel>& panels) {
  // A subtree with the central area needs 120. Any other needs the largest min_size among its
  // panels: a group with minimums of 80 and 150 needs 150. Names that match no panel add nothing.
  if (kit::dock_node_has_central(node)) return 120;
  float most = 0;
  if (node.kind == kit::DockNodeKind::Group)
    for (const std::string& name : node.panels)
      if (const kit::DockPanel* p = kit::find_panel_by_name(panels, name)) most = std::max(most, p->min_size);
  for (const kit::DockNode& child : node.children) most = std::max(most, child_minimum(child, panels));
  return most;
}

// Phase 0 starts a split drag, 1 moves it and 2 ends it. The overlay and its window are used
// unchecked here; handle_viewer_ui_event tests both before calling.
void dock_event(ViewerCore& viewer, const OverlayDockEvent& e) {
  ViewerModel& m = viewer.model();
  ViewerOverlay& o = *m.overlay_tree;
  kit::DockArea& area = o.dock;
  switch (e.phase) {
    // The tree as it was when the drag began; each move is worked out from this copy.
    case 0: m.bars.split_drag = area.layout.tree; break;
    case 1: {
      if (!m.bars.split_drag) break;
      // Starting again from the copy makes e.delta a distance from the drag's start. Without this,
      // successive moves would add up.
      area.layout.tree = *m.bars.split_drag;
      const auto bound = std::find_if(area.bindings.begin(), area.bindings.end(),
                                      [&](const auto& b) { return b.first == e.path; });
      if (bound == area.bindings.end()) break;
      kit::DockNode* split = &area.layout.tree;
      bool found = true;
      // Each step of the path is a child index. An empty path means the root, and a step into a
      // node that is not a split, or past its children, gives up the move.
      for (const uint64_t step : e.path) {
        if (split->kind != kit::DockNodeKind::Split || step >= split->children.size()) {
          found = false;
          break;
        }
        split = &split->children[step];
      }
      // Divider i lies between children i and i + 1, so the last child has no divider after it.
      if (found && split->kind == kit::DockNodeKind::Split && e.divider + 1 < split->children.size()) {
        const kit::Rect r = kit::node_at(o.window->tree, bound->second).rect;
        const float length = split->axis == kit::DockAxis::Row ? r.width : r.height;
        const std::vector<float> sizes = kit::distribute_dock_split(split->children, length);
        const size_t i = e.divider;
        // The limits keep both neighbours at their minimum. With sizes 300 and 500 and minimums
        // 120 and 150, lo is -180 and hi is 350, so a delta of 400 becomes 350 and the sizes 650
        // and 150.
        const float lo = child_minimum(split->children[i], area.panels) - sizes[i];
        const float hi = sizes[i + 1] - child_minimum(split->children[i + 1], area.panels);
        // When the two minimums do not fit together, lo exceeds hi, for which std::clamp is
        // undefined; the divider then stays where it is.
        const float applied = lo <= hi ? std::clamp(e.delta, lo, hi) : 0.0f;
        // All children get their distributed sizes first, so the delta is applied to values in the
        // same unit. What one neighbour gains the other loses, and the sum is unchanged.
        for (size_t k = 0; k < split->children.size() && k < sizes.size(); ++k) split->children[k].size = sizes[k];
        split->children[i].size += applied;
        split->children[i + 1].size -= applied;
      }
      kit::dock_area_sync(area, *o.window);
      break;
    }
    case 2: m.bars.split_drag.reset(); break;
    default: return;
  }
  // The layout is saved once, when the drag ends.
  viewer_dock_changed(viewer, e.phase == 2);
}

// ---- the page scroll bars ----

void scroll_event(ViewerCore& viewer, const OverlayScrollEvent& e) {
  ViewerModel& m = viewer.model();
  const bool vertical = e.axis != 0;
  const PageSize area = viewer.viewer_view_size();
  // In the strip, e.offset is a fraction of the whole strip's length; in the paged branch below it
  // is a distance in the page rectangles' units.
  if (vertical && viewer.strip_layout()) {
    const StripLayout layout = strip_layout_now(viewer);
    const StripPosition top{0, 0};
    const float d = strip_distance(layout, top, strip_end_position(layout));
    const float total = d + float(area.height);
    if (!(total > 0)) return;
    const float visible = float(area.height) / total;
    // The bar's offset ends at 1 - visible, so it is stretched to 0..1. With d = 3000 and a view
    // 1000 high, visible is 0.25, and an offset of 0.375 gives t = 0.5, 1500 below the top. The
    // small floor avoids dividing by zero when everything fits.
    const float t = std::clamp(e.offset / std::max(1 - visible, 0.000001f), 0.0f, 1.0f);
    const StripPosition next = strip_advance(layout, top, t * d);
    const StripPosition now{m.book.current, m.zoom.strip_offset};
    if (next.page == now.page && next.offset == now.offset) return;
    // The direction comes from the page numbers when the page changes, otherwise from the offset
    // within the page.
    m.book.moved_forward = next.page != now.page ? next.page > now.page : next.offset > now.offset;
    m.book.current = next.page;
    m.zoom.strip_offset = next.offset;
    // Called after the new position is stored, since loads are planned from the viewer's own
    // state.
    viewer.plan_strip_loads();
    viewer.refresh_strip_batched();
    return;
  }
  const std::vector<PageRect> rects = strip_scroll_metrics(viewer);
  if (rects.empty()) return;
  float edge = std::numeric_limits<float>::infinity();
  for (const PageRect& r : rects) edge = std::min(edge, vertical ? r.y : r.x);
  // Moves the content's near edge to -e.offset. With the edge at -50 and an offset of 200, delta
  // is -150 and the edge ends at -200. Changes under half a unit are ignored.
  const float delta = -e.offset - edge;
  if (std::abs(delta) < 0.5f) return;
  (vertical ? m.book.fit.pan_y : m.book.fit.pan_x) += delta;
  // The clamp comes before the relayout, so the pages are placed with the limited pan.
  viewer_clamp_pan(viewer);
  viewer.relayout();
}

// ---- the overlay offer ----

bool is_control_path(const ViewerOverlay& o, std::optional<kit::NodeId> at) {
  const kit::UiTree& tree = o.window->tree;
  // Climbs from the hit node through its parents, so a label inside a button counts as the button.
  // The overlay's root and the tree's root end the climb without counting, and no hit at all gives
  // false.
  while (at && kit::node_live(tree, *at) && *at != o.root && *at != tree.root) {
    const kit::UiNode& node = kit::node_at(tree, *at);
    if (node.interactive || (node.widget && node.widget->interactive())) return true;
    if (dynamic_cast<const kit::Splitter*>(node.widget.get()) || dynamic_cast<const kit::ToolButton*>(node.widget.get()) ||
        dynamic_cast<const kit::ScrollBarWidget*>(node.widget.get()))
      return true;
    // The panels count as a whole, including the empty space between their controls.
    if (o.bottom_bar && *at == o.bottom_bar->panel) return true;
    if (o.info_panel && *at == *o.info_panel) return true;
    if (o.help_panel && *at == o.help_panel->panel) return true;  // its wheel scrolls the sheet
    at = node.parent;
  }
  return false;
}

// What the overlay's tree asks of the viewer window: its menus and the
// capture of its presses. The overlay is drawn and repainted by the viewer, so it counts as embedded at
// the client area's corner and owns no timer of the window.
class OverlayServices final : public kit::HostServices {
 public:
  // Keeps a plain reference, so the viewer's host must outlive this object.
  explicit OverlayServices(ViewerHost& host) : host_(host) {}
  kit::TypeId type_id() const override { return kit::type_id_of<OverlayServices>(); }
  // Nothing to do here: dispatch_to_overlay reads the window's paint flags after each event and
  // asks the viewer for the redraw.
  void invalidate() override {}
  void set_timer(std::optional<kit::MonoInstant>) override {}
  // The overlay's presses hold the window's capture: a drag released
  // outside the window still ends.
  void set_capture(bool on) override { host_.set_capture(on); }
  void set_text_input(kit::TextInputMode) override {}
  void cancel_composition() override {}
  void set_composition_position(kit::Rect, float) override {}
  void text_input_report(uint32_t, const std::optional<kit::TextInputState>&) override {}
  // Refused here; the info panel's copies go through copy_text and the file shell.
  bool set_clipboard_text(std::string_view) override { return false; }
  std::optional<std::string> get_clipboard_text() override { return std::nullopt; }
  // The position is dropped: the host gets the request, the scale and the serial.
  void show_menu(kit::MenuRequest request, float, float, float scale, uint32_t serial) override {
    host_.show_overlay_menu(std::move(request), scale, serial);
  }
  bool show_tooltip(const kit::Tooltip&, kit::Rect, float, uint32_t) override { return false; }
  void hide_tooltip(uint32_t) override {}
  uint8_t is_window_active() override { return 2; }
  std::optional<kit::Rect> monitor_work_area(float) override { return std::nullopt; }
  bool open_popup(uint32_t, kit::Rect, float) override { return false; }
  void show_popup(uint32_t, kit::DisplayList&&) override {}
  void close_popup(uint32_t) override {}

 private:
  ViewerHost& host_;
};

// The overlay's menus go through the viewer's host; embedded at the client
// area's corner, what its tree wants repainted (a hover, a fade) comes back
// as repaint_wanted.
void ensure_overlay_host(ViewerCore& viewer, kit::UiWindow& window) {
  // Runs before every dispatch, but sets the host once and keeps the one already there.
  if (window.host) return;
  window.host = std::make_shared<OverlayServices>(viewer.host());
  window.embedding_origin = std::pair{0.0f, 0.0f};
}

}  // namespace

// The overlay's window must exist; it is dereferenced without a check.
bool overlay_control_at(const ViewerOverlay& overlay, float x, float y) {
  return is_control_path(overlay, kit::hit_test_nodes(overlay.window->tree, x, y));
}

bool dispatch_to_overlay(ViewerCore& viewer, kit::InputEvent event, kit::Modifiers modifiers, uint8_t system_key) {
  // Held as a copy of the shared pointer, so the overlay and its window live until the return even
  // if a callback or event replaces the model's overlay.
  const std::shared_ptr<ViewerOverlay> o = viewer.model().overlay_tree;
  kit::TextMeasure* measure = viewer.host().text_measure();
  if (!o || !o->window || !measure) return false;
  kit::UiWindow& window = *o->window;
  ensure_overlay_host(viewer, window);
  kit::DispatchOutcome outcome = kit::dispatch_input(window, measure, std::move(event), modifiers, system_key);
  // The callbacks run before the window is updated and its paint flags are read, so their changes
  // are covered by the same redraw. The events are drained last, which includes any the callbacks
  // added.
  kit::run_emitted_callbacks(outcome.callbacks, window);
  kit::update_ui_window(window);
  if (window.tree.needs_paint || window.repaint_wanted) viewer.request_redraw();
  drain_overlay_events(viewer);
  return outcome.handled;
}

bool viewer_overlay_keyboard_menu(ViewerCore& viewer, uint16_t key) {
  constexpr uint16_t kShiftKey = 0x10, kControlKey = 0x11;
  ViewerHost& host = viewer.host();
  // With Ctrl held neither key asks for the menu.
  if (host.key_down(kControlKey)) return false;
  const bool shift = host.key_down(kShiftKey);
  if (!(key == vk::Apps && !shift) && !(key == vk::F10 && shift)) return false;
  const std::shared_ptr<ViewerOverlay> o = viewer.model().overlay_tree;
  kit::TextMeasure* measure = host.text_measure();
  if (!o || !o->window || !measure || !o->info_panel) return false;
  kit::UiWindow& window = *o->window;
  const std::optional<kit::NodeId> focused = window.tree.focused;
  // Both nodes must be live before the subtree test. Focus elsewhere in the overlay returns false.
  if (!focused || !kit::node_live(window.tree, *focused) || !kit::node_live(window.tree, *o->info_panel) ||
      !kit::in_subtree(window.tree, *focused, *o->info_panel))
    return false;
  // No position: the focused row asks for its menu at its bottom-left corner.
  return dispatch_to_overlay(viewer, kit::InputEvent::of(kit::InputKind::ContextMenu));
}

bool viewer_overlay_menu_news(ViewerCore& viewer, uint64_t wparam, uint64_t lparam) {
  const std::shared_ptr<ViewerOverlay> o = viewer.model().overlay_tree;
  kit::TextMeasure* measure = viewer.host().text_measure();
  if (!o || !o->window || !measure) return false;
  std::optional<kit::InputEvent> event = kit::menu_news_input(*o->window, wparam, lparam);
  if (!event) return false;
  (void)dispatch_to_overlay(viewer, std::move(*event));
  // True even when no widget handled the reply: the message belonged to the overlay and must not
  // go on.
  return true;
}

bool web_map_base_acceptable(std::string_view base) {
  constexpr std::string_view scheme = "https://";
  if (!base.starts_with(scheme) || !base.ends_with('/')) return false;
  // For the bare scheme the length wraps round, but substr cuts it to the end of the string; the
  // result is empty and the next line refuses it.
  const std::string_view host = base.substr(scheme.size(), base.size() - scheme.size() - 1);
  if (host.empty() || host.front() == '.' || host.front() == '-') return false;
  // A colon, an at sign or a further slash fails here, which rules out a port, a user name and a
  // path.
  return std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
  });
}

std::optional<std::string> web_map_address(std::string_view base, double latitude, double longitude) {
  if (!web_map_base_acceptable(base)) return std::nullopt;
  // NaN must be tested for separately, since its comparisons with 90 and 180 are false and would
  // let it pass.
  if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::abs(latitude) > 90 || std::abs(longitude) > 180)
    return std::nullopt;
  // The longest query has 29 characters, with latitude -90 and longitude -180, so 96 bytes hold it
  // with its terminator.
  char query[96];
  std::snprintf(query, sizeof query, "maps?q=%.6f,%.6f", latitude, longitude);
  return std::string(base) + query;
}

Value128 info_event_value(const InfoPanelEvent& event) { return {uint64_t(event.action), event.row}; }

std::optional<InfoPanelEvent> info_event_of(const Value128& value) {
  // Takes OpenMap as the highest action; one added after it would be refused until this bound is
  // moved. The row is not checked here.
  if (value[0] > uint64_t(InfoPanelActionKind::OpenMap)) return std::nullopt;
  return InfoPanelEvent{InfoPanelActionKind(value[0]), value[1]};
}

PreviewSize preview_target_size(uint32_t page_width, uint32_t dpi, uint32_t ui_scale) {
  // The base box is 96 x 132 at 96 dpi. A bar dpi of 144 gives s = 1.5 and a box of 144 x 198.
  const double s = double(bar_dpi(page_width, dpi, ui_scale)) / 96.0;
  return {uint32_t(std::lround(96 * s)), uint32_t(std::lround(132 * s))};
}

// Performs the events in list order, except that scrolls are put aside and done after the others.
void handle_viewer_ui_event(ViewerCore& viewer, std::vector<OverlayEvent> events) {
  std::vector<OverlayScrollEvent> scrolls;
  bool bar_event = false;
  for (OverlayEvent& event : events) {
    if (const auto* e = std::get_if<OverlayButtonEvent>(&event)) {
      // The code is checked against the number of commands before it is cast; larger codes are
      // dropped.
      if (e->code < kCommandCount) viewer_execute_command(viewer, CommandId(e->code));
    } else if (std::holds_alternative<OverlayUndoEvent>(event)) {
      viewer_undo_trash(viewer);
    } else if (const auto* s = std::get_if<OverlayScrollEvent>(&event)) {
      scrolls.push_back(*s);
    } else if (const auto* b = std::get_if<OverlayBottomBarEvent>(&event)) {
      bar_event = true;
      bottom_bar_event(viewer, *b);
    } else if (const auto* i = std::get_if<OverlayInfoEvent>(&event)) {
      if (const std::optional<InfoPanelEvent> info = info_event_of(i->value)) info_event(viewer, *info);
    } else if (const auto* d = std::get_if<OverlayDockEvent>(&event)) {
      // Looked up again for each event, because an earlier one in the list may have changed the
      // model's overlay.
      const std::shared_ptr<ViewerOverlay>& o = viewer.model().overlay_tree;
      if (o && o->window) dock_event(viewer, *d);
    }
  }
  for (const OverlayScrollEvent& s : scrolls) scroll_event(viewer, s);
  // Once for the whole list, however many bar events it held.
  if (bar_event) update_status_bar(viewer);
}

void drain_overlay_events(ViewerCore& viewer) {
  const std::shared_ptr<ViewerOverlay> o = viewer.model().overlay_tree;
  if (!o || o->events->empty()) return;
  // The list is emptied before the events are performed, so nothing is done twice if a handler
  // drains again, and events added meanwhile go to the fresh list.
  std::vector<OverlayEvent> events = std::exchange(*o->events, {});
  handle_viewer_ui_event(viewer, std::move(events));
}

}  // namespace velk::app
