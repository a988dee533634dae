/*
 * Connects the command executor and the keyboard and gesture logic to a concrete viewer. An
 * adapter answers their questions from the viewer's model and host, and passes their actions on to
 * the viewer's free functions. The functions at the end build such an adapter on the stack for one
 * call, hand it to the shared logic and return the result. State that must survive between calls,
 * such as held keys and the Shift tap, lives in the model and is reached through references.
 */
#include "app/ui/viewer/input/commands.h"

#include <algorithm>
#include <limits>

#include "app/core/base/app_messages.h"
#include "app/core/book/turning.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/files/drop.h"
#include "app/ui/viewer/files/files.h"
#include "app/ui/viewer/files/trash.h"
#include "app/ui/viewer/frame/frame.h"
#include "app/ui/viewer/frame/settings.h"
#include "app/ui/viewer/frame/window_flags.h"
#include "app/ui/viewer/input/input.h"
#include "app/ui/viewer/input/zoom.h"
#include "app/ui/viewer/overlay/overlay_modes.h"
#include "app/ui/viewer/overlay/palette.h"
#include "app/ui/viewer/pages/animation.h"
#include "app/ui/viewer/pages/flow.h"
#include "app/ui/viewer/pages/neighbours.h"
#include "app/ui/viewer/pages/page_area.h"
#include "app/ui/viewer/pages/records.h"
#include "app/ui/viewer/pages/services.h"
#include "app/ui/viewer/pages/strip.h"
#include "app/ui/viewer/panels/console_dock.h"
#include "app/ui/viewer/panels/info_panel.h"
#include "app/ui/viewer/panels/ui_events.h"

namespace velk::app {

namespace {

// Many overrides share their name with a free function, so the calls are written with `app::`;
// without it the name would find the member, not the free function. The adapter holds references
// only, so the viewer must outlive it.
class CoreCommandViewer final : public KeyViewer {
 public:
  explicit CoreCommandViewer(ViewerCore& core) : core_(core), m_(core.model()) {}

  uint64_t page_count() const override { return core_.page_count(); }
  uint64_t current_page() const override { return core_.current_page(); }
  uint8_t view_layout() const override { return m_.book.view.layout; }
  bool view_cover() const override { return m_.book.view.cover; }
  uint8_t double_direction() const override { return m_.flow.double_direction; }
  ViewFit view_fit() const override { return core_.view_fit(); }
  Orientation view_orientation() const override { return m_.book.orientation; }
  bool info_panel_open() const override { return m_.overlay.info_open; }
  bool fullscreen() const override { return m_.frame.full_screen; }
  bool window_zoomed() const override { return core_.host().zoomed(); }
  uint8_t overlay_mode() const override { return m_.overlay.mode; }
  void set_overlay_mode(uint8_t mode) override { m_.overlay.mode = mode; }
  const SettingsRecord& settings() const override { return m_.settings(); }
  uint32_t dpi() const override { return core_.host().dpi(); }
  uint64_t spread_first_page() const override {
    // Zero stands in when there are no spreads, and an index past the end falls back to the last
    // one: with 3 spreads and a current index of 5, spread 2 is used.
    const ViewerSpreads s = core_.viewer_spreads();
    return s.spreads.empty() ? 0 : s.spreads[std::min(s.current, s.spreads.size() - 1)].first;
  }
  bool page_in_archive(uint64_t page) const override {
    // The range is tested first, because indexing past the end of the page list would be
    // undefined.
    return page < m_.book.pages.size() && std::holds_alternative<ArchivePage>(m_.book.pages[page]);
  }
  std::vector<ShownPageRect> viewer_page_rects() const override { return app::viewer_page_rects(core_); }
  // Looks in the cache and never starts a load. Null covers a page out of range, a page not
  // cached, and a cache entry that holds something other than an image, so callers must be ready
  // for null.
  std::shared_ptr<const image::DecodedImage> cached_image(uint64_t page) const override {
    if (page >= m_.book.pages.size()) return nullptr;
    const auto& cached = m_.book.cache.decoded_pages;
    const auto it = cached.find(m_.book.pages[page]);
    if (it == cached.end()) return nullptr;
    const auto* image = std::get_if<std::shared_ptr<const image::DecodedImage>>(&it->second);
    return image ? *image : nullptr;
  }
  void set_page_choice(PendingPageChoice choice) override {
    // The choice and its pending mark are set together: the mouse handlers test the mark, while
    // open_page_chooser tests the choice itself. The hover mark is cleared so that nothing from an
    // earlier choice carries over.
    m_.overlay.page_choice = std::move(choice);
    m_.overlay.choice_pending = true;
    m_.overlay.menu_hover_mark = false;
  }

  void turn_page(int32_t delta) override { app::turn_page(core_, delta); }
  void viewer_pan(int32_t x, int32_t y, int32_t edge) override { app::viewer_pan(core_, float(x), float(y), edge); }
  void viewer_go_to_page(uint64_t page) override { core_.go_to_page(page); }
  void shift_pairing(int32_t delta) override { app::shift_pairing(core_, delta); }
  void viewer_open_neighbour_book(int32_t direction, bool at_end) override {
    // The direction is narrowed to 8 bits, so it has to be a small step such as 1 or -1.
    app::viewer_open_neighbour_book(core_, int8_t(direction), at_end);
  }
  void viewer_open_last_read() override { app::viewer_open_last_read(core_); }
  void viewer_set_view_mode(bool cover, uint8_t mode) override { app::viewer_set_view_mode(core_, cover, mode); }
  void viewer_toggle_right_to_left() override { app::viewer_toggle_right_to_left(core_); }
  // A keyboard or menu zoom has no pointer position to keep still, hence the empty anchor; the
  // mouse wheel passes one.
  void viewer_zoom_step(int32_t delta) override { app::viewer_zoom_step(core_, delta, std::nullopt); }
  // The number is cast without a check, so the caller must pass a valid FitMode value.
  void viewer_set_fit_mode(uint8_t mode) override { app::viewer_set_fit_mode(core_, FitMode(mode)); }
  void viewer_toggle_zoom_lock() override { app::viewer_toggle_zoom_lock(core_); }
  void viewer_toggle_position_lock() override { app::viewer_toggle_position_lock(core_); }
  void viewer_set_orientation(Orientation o) override { app::viewer_set_orientation(core_, o); }
  void send_animation_control(AnimationControl code) override { app::send_animation_control(core_, code); }
  void viewer_change_speed(uint8_t code) override { app::viewer_change_speed(core_, code); }

  void viewer_toggle_fullscreen() override { core_.host().toggle_full_screen(); }
  void show_window_maximized(bool maximize) override { core_.host().show_maximized(maximize); }
  void viewer_close_info_panel() override { app::viewer_close_info_panel(core_); }
  // Posted rather than carried out here, so the running command can return before the window
  // handles the close.
  void post_close_message() override { core_.host().post(kWmClose, 0, 0); }
  void request_restart() override { app::request_restart(core_); }
  void show_viewer_menu() override { app::show_viewer_menu(core_); }
  void paste_from_clipboard() override { app::paste_from_clipboard(core_); }
  void update_viewer_overlay() override { app::update_viewer_overlay(core_); }
  void open_command_palette(std::string_view filter) override { app::open_command_palette(core_, filter); }
  void open_settings_window() override { app::open_settings_window(core_); }
  void viewer_toggle_console() override { app::viewer_toggle_console(core_); }
  void viewer_toggle_console_dock() override { app::viewer_toggle_console_dock(core_); }
  void copy_view_to_clipboard() override { app::copy_view_to_clipboard(core_); }
  void open_file_dialog(bool folder) override { app::open_file_dialog(core_, folder); }
  void viewer_toggle_info_panel() override { app::viewer_toggle_info_panel(core_); }
  void viewer_random_page() override { app::viewer_random_page(core_); }
  void viewer_toggle_topmost() override { app::viewer_toggle_topmost(core_); }
  void viewer_step_ui_scale(int32_t delta) override { app::viewer_step_ui_scale(core_, delta); }
  void viewer_set_ui_scale(uint32_t percent) override { app::viewer_set_ui_scale(core_, percent); }
  void run_file_command(CommandId command, std::vector<uint64_t> pages, bool chosen) override {
    // The page list was taken by value and is moved on, which spares a second copy.
    app::run_file_command(core_, command, std::move(pages), chosen);
  }
  // The chooser opens on the centre of the page area.
  void open_page_chooser() override {
    // Without a choice set through set_page_choice there is nothing to choose a page for.
    if (!m_.overlay.page_choice) return;
    // A chooser still open is closed before its handle is replaced by the new one below.
    close_target_chooser(core_);
    const PageAreaRect area = viewer_page_area(core_);
    const auto [cx, cy] = chooser_centre(area.size, area.y);
    // The vertical origin went into chooser_centre, so only x still needs the area's offset;
    // adding area.y here would count it twice.
    const int32_t x = area.x + cx, y = cy;
    m_.overlay.chooser_open = core_.host().open_chooser(x, y, build_page_choices(core_));
  }
  void update_target_highlights() override { app::update_target_highlights(core_); }

  std::optional<ClientPoint> cursor_client_point() const override {
    const auto p = core_.host().cursor_client_point();
    if (!p) return std::nullopt;
    return ClientPoint{p->first, p->second};
  }
  bool point_on_help_panel(ClientPoint p) const override { return viewer_help_panel_hit(core_, p.x, p.y); }
  bool page_choice_pending() const override { return m_.overlay.page_choice.has_value(); }
  double now_seconds() const override {
    // Time since the viewer's start mark, in seconds: a clock at 5 s with a start at 2 s gives 3.
    // The start is capped by the clock because the values are unsigned and a later start would
    // otherwise wrap round.
    return double(core_.host().now_ns() - std::min(core_.host().now_ns(), m_.saved.start_ns)) / 1e9;
  }
  // Handed out as a reference so that the tilt logic can write the time of its last step back into
  // the model, where the next adapter finds it.
  double& last_tilt_time() override { return m_.input.last_tilt_time; }
  bool key_down(uint16_t key) const override { return core_.host().key_down(key); }
  void end_shift_tap() override {
    // Both halves of the Shift tap go together: the armed mark and the time of the last release.
    // Leaving the time behind could let a later tap pair with one from before the interruption.
    m_.input.shift_alone = false;
    m_.input.shift_release_ns.reset();
  }
  HeldKeys& held_keys() override { return m_.input.held_keys; }
  bool apply_chord_highlight(const HeldChord& chord) override { return viewer_light_help_rows(core_, chord); }
  void request_redraw() override { core_.request_redraw(); }
  int32_t title_band() const override { return core_.title_band(); }
  PageSize viewer_view_size() const override { return core_.viewer_view_size(); }

  uint64_t input_time_ns() const override { return core_.host().input_time_ns(); }
  bool& shift_armed() override { return m_.input.shift_alone; }
  std::optional<uint64_t>& shift_release_ns() override { return m_.input.shift_release_ns; }
  bool target_chooser_key(uint16_t key) override { return app::target_chooser_key(core_, key); }
  bool bookmark_undo() override { return app::viewer_undo_bookmark(core_); }
  bool viewer_undo_trash() override { return app::viewer_undo_trash(core_); }
  // Narrower than strip_layout alone: an empty book in strip layout is not treated as a strip,
  // since there is no page to scroll.
  bool webtoon_view() const override { return core_.strip_layout() && core_.page_count() > 0; }
  float strip_offset() const override { return m_.zoom.strip_offset; }
  void webtoon_scroll_by(float pixels) override { app::webtoon_scroll_by(core_, pixels); }
  // Offset 0 is the top of the page, so a jump by command does not keep the previous offset.
  void webtoon_go_to_page(uint64_t page) override { app::webtoon_go_to_page(core_, page, 0); }
  void webtoon_reanchor() override { app::webtoon_reanchor(core_); }
  void set_moved_forward(bool forward) override { m_.book.moved_forward = forward; }
  void viewer_turn_past_end(bool forward) override { app::viewer_turn_past_end(core_, forward); }
  std::optional<uint8_t> current_notice_kind() const override { return core_.notice_kind(); }
  bool key_held_now(uint16_t key) const override { return core_.host().key_held_now(key); }

 private:
  ViewerCore& core_;
  ViewerModel& m_;
};

}  // namespace

// For callers that keep the adapter beyond one call. It still refers to the viewer and must be
// destroyed before it.
std::unique_ptr<InputViewer> command_viewer(ViewerCore& viewer) { return std::make_unique<CoreCommandViewer>(viewer); }

void viewer_execute_command(ViewerCore& viewer, CommandId command) {
  // The adapter is cheap to make, holding two references, and the command acts on the model
  // directly, so nothing has to be copied back afterwards.
  CoreCommandViewer v(viewer);
  execute_command(v, command);
}

void viewer_run_mouse_gesture(ViewerCore& viewer, MouseGesture gesture) {
  CoreCommandViewer v(viewer);
  run_mouse_button_command(v, gesture);
}

void viewer_run_tilt(ViewerCore& viewer, int16_t delta) {
  CoreCommandViewer v(viewer);
  run_tilt_command(v, delta);
}

bool viewer_on_alt_key_down(ViewerCore& viewer, uint16_t key) {
  CoreCommandViewer v(viewer);
  return on_alt_key_down(v, key);
}

bool viewer_on_key_down(ViewerCore& viewer, uint16_t key, bool repeat) {
  // The overlay's keyboard menu gets the first look at a fresh press. Auto-repeats skip it, so a
  // held key cannot open the menu again and again.
  if (!repeat && viewer_overlay_keyboard_menu(viewer, key)) return true;
  CoreCommandViewer v(viewer);
  // Not a recursive call: the argument is the adapter, so overload resolution picks the shared key
  // logic instead of this function.
  return viewer_on_key_down(v, key, repeat);
}

void viewer_on_key_up(ViewerCore& viewer) {
  CoreCommandViewer v(viewer);
  // As with key down, the adapter's type selects the shared overload.
  viewer_on_key_up(v);
}

void viewer_on_modifier_released(ViewerCore& viewer) {
  CoreCommandViewer v(viewer);
  on_modifier_released(v);
}

std::optional<uint64_t> viewer_page_at_point(ViewerCore& viewer, int32_t x, int32_t y) {
  CoreCommandViewer v(viewer);
  // The hit test works on the page rectangles that the adapter reports, and an empty result means
  // that no page lies at the point.
  return page_at_point(v, x, y);
}

bool viewer_edge_zone_hit(ViewerCore& viewer, int32_t x, int32_t y) {
  CoreCommandViewer v(viewer);
  return edge_zone_hit(v, x, y);
}

}  // namespace velk::app
