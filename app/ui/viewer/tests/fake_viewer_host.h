// A host that records what the viewer asks of its window, and a renderer
// that counts uploads and answers a chosen frame result.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/book/webtoon_strip.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/host.h"
#include "app/ui/viewer/core/page_renderer.h"
#include "app/ui/viewer/files/files.h"
#include "app/ui/viewer/frame/settings.h"
#include "app/ui/viewer/overlay/page_chooser.h"
#include "kit/ui/tests/support.h"

namespace velk::app::testing {

class RecordingHost : public ViewerHost {
 public:
  std::vector<SettingsWindowOpen> settings_opened;
  void open_settings_window(const SettingsWindowOpen& open) override { settings_opened.push_back(open); }
  std::vector<uintptr_t> settings_raised;
  void raise_settings_window(uintptr_t handle) override { settings_raised.push_back(handle); }
  // Changed settings: what the viewer set, in order ("register", "revoke:7",
  // "surfaces", "render:1", "hover:1", "icon:0", "light:1", "windows:1",
  // "forget-bar", "hdr:0", "forget-display").
  std::vector<std::string> switches;
  bool hover = false;
  bool title_bar_hover() const override { return hover; }
  void set_title_bar_hover(bool on) override {
    hover = on;
    switches.push_back(std::string("hover:") + (on ? "1" : "0"));
  }
  void set_title_bar_icon(bool on) override { switches.push_back(std::string("icon:") + (on ? "1" : "0")); }
  void set_render_mode(bool software) override {
    switches.push_back(std::string("render:") + (software ? "1" : "0"));
  }
  void release_window_surfaces() override { switches.push_back("surfaces"); }
  uint32_t next_cookie = 7;
  bool refuse_registration = false;
  std::optional<uint32_t> register_delegate_class() override {
    switches.push_back("register");
    if (refuse_registration) return std::nullopt;
    return next_cookie++;
  }
  void revoke_delegate_class(uint32_t cookie) override { switches.push_back("revoke:" + std::to_string(cookie)); }
  void revoke_drop_target() override { switches.push_back("revoke-drop"); }
  // The monitors' work areas; a rectangle snaps to the one it overlaps most,
  // else to the closest, as the system picks the nearest monitor.
  std::vector<kit::ScreenRect> monitors;
  void snap_to_work_area(kit::ScreenRect& rect) override {
    const auto overlap = [&](const kit::ScreenRect& a) {
      const int64_t w = std::min(a.right, rect.right) - std::max(a.left, rect.left);
      const int64_t h = std::min(a.bottom, rect.bottom) - std::max(a.top, rect.top);
      return w > 0 && h > 0 ? w * h : 0;
    };
    const auto distance = [&](const kit::ScreenRect& a) {
      const int64_t dx = std::max<int64_t>({0, a.left - rect.right, rect.left - a.right});
      const int64_t dy = std::max<int64_t>({0, a.top - rect.bottom, rect.top - a.bottom});
      return dx * dx + dy * dy;
    };
    const kit::ScreenRect* nearest = nullptr;
    for (const kit::ScreenRect& m : monitors)
      if (!nearest || overlap(m) > overlap(*nearest) ||
          (overlap(m) == overlap(*nearest) && distance(m) < distance(*nearest)))
        nearest = &m;
    if (nearest) rect = kit::snap_rect_to_area(rect, *nearest, {}, window_dpi);
  }
  bool apps_light = false;
  bool apps_use_light_theme() const override { return apps_light; }
  void set_light_theme(bool light) override { switches.push_back(std::string("light:") + (light ? "1" : "0")); }
  void apply_theme_to_windows(bool light) override {
    switches.push_back(std::string("windows:") + (light ? "1" : "0"));
  }
  void forget_title_bar() override { switches.push_back("forget-bar"); }
  bool hdr_loses_device = false;
  bool set_surface_hdr_allowed(bool allowed) override {
    switches.push_back(std::string("hdr:") + (allowed ? "1" : "0"));
    return hdr_loses_device;
  }
  void forget_display_caches() override { switches.push_back("forget-display"); }
  // The display the window is on, and the permission of each reading.
  DisplayReading display;
  std::vector<bool> display_reads;
  DisplayReading read_display(bool hdr_allowed) override {
    display_reads.push_back(hdr_allowed);
    return display;
  }
  std::map<uint32_t, uint32_t> timers;  // armed: id -> ms
  std::vector<uint32_t> killed;
  int invalidations = 0;
  std::vector<uint32_t> posts;
  bool refuse_posts = false;
  std::vector<std::function<void()>> deferred;
  uint32_t width = 1000, height = 840, window_dpi = 96;
  std::string title;
  int title_bar_paints = 0;
  int background_fills = 0;
  int quits = 0;
  bool hidden = false;
  uint64_t now = 1'000'000'000;
  std::optional<uint64_t> input_time;  // when the message handled was made; else now

  std::vector<std::pair<uint32_t, uint32_t>> armed;  // every set_timer, in order
  void set_timer(uint32_t id, uint32_t ms) override {
    timers[id] = ms;
    armed.emplace_back(id, ms);
  }
  void kill_timer(uint32_t id) override {
    timers.erase(id);
    killed.push_back(id);
  }
  void invalidate() override { ++invalidations; }
  bool post(uint32_t message, uint64_t, int64_t) override {
    if (refuse_posts) return false;
    posts.push_back(message);
    return true;
  }
  void post_deferred(std::function<void()> task) override { deferred.push_back(std::move(task)); }
  uint32_t client_width() const override { return width; }
  uint32_t client_height() const override { return height; }
  uint32_t dpi() const override { return window_dpi; }
  std::vector<bool> captures;
  void set_capture(bool on) override { captures.push_back(on); }
  std::vector<ViewerCursor> cursors;
  void set_cursor(ViewerCursor cursor) override { cursors.push_back(cursor); }
  void set_title(std::string_view t) override { title = std::string(t); }
  void paint_title_bar(bool) override { ++title_bar_paints; }
  void fill_background() override { ++background_fills; }
  void play_page_sound() override { ++sounds; }
  int sounds = 0;
  bool fonts_ready = true;
  bool text_warmed_up() const override { return fonts_ready; }
  int warmups = 0;
  void start_text_warmup() override { ++warmups; }
  kit::test::TableMeasure table_measure;
  bool has_measure = true;
  kit::TextMeasure* text_measure() override { return has_measure ? &table_measure : nullptr; }
  std::string full_path(std::string_view path) const override {
    return !path.empty() && path.front() != '/' ? "/cwd/" + std::string(path) : std::string(path);
  }
  bool file_dialog_open = false;
  int file_dialog_closes = 0;
  bool close_file_dialog() override {
    if (!file_dialog_open) return false;
    ++file_dialog_closes;
    return true;
  }
  bool bring_to_front() override { return true; }
  struct OverlayMenu {
    kit::MenuRequest request;
    float scale = 1;
    uint32_t serial = 0;
  };
  std::vector<OverlayMenu> overlay_menus;
  void show_overlay_menu(kit::MenuRequest request, float scale, uint32_t serial) override {
    overlay_menus.push_back({std::move(request), scale, serial});
  }
  std::vector<std::pair<int32_t, int32_t>> chooser_points;
  void chooser_follow(int32_t x, int32_t y) override { chooser_points.emplace_back(x, y); }
  std::optional<WindowPlacement> placement;
  std::optional<WindowPlacement> window_placement() const override { return placement; }
  void hide() override { hidden = true; }
  void quit(int) override { ++quits; }
  int restarts = 0;
  void restart_device_maker() override {
    ++restarts;
    invalidate();
  }
  int full_screen_toggles = 0;
  std::vector<bool> maximize_calls;
  bool is_zoomed = false;
  std::optional<std::pair<int32_t, int32_t>> cursor;
  struct ChooserOpen {
    int32_t x, y;
    std::string title;
  };
  std::vector<ChooserOpen> choosers;
  bool chooser_made = true;
  void toggle_full_screen() override { ++full_screen_toggles; }
  void show_maximized(bool maximize) override { maximize_calls.push_back(maximize); }
  bool zoomed() const override { return is_zoomed; }
  std::optional<std::pair<int32_t, int32_t>> cursor_client_point() const override { return cursor; }
  bool open_chooser(int32_t x, int32_t y, const PageChoiceView& view) override {
    choosers.push_back({x, y, view.title});
    chooser_views.push_back(view);
    return chooser_made;
  }
  std::vector<PageChoiceView> chooser_views;  // every view opened or updated, in order
  int chooser_closes = 0;
  void update_chooser(const PageChoiceView& view) override { chooser_views.push_back(view); }
  void close_chooser() override { ++chooser_closes; }
  // The palette: the windows asked for (the provider kept while "open"),
  // the area, and the answers posted with their parameters.
  struct PalettePost {
    uintptr_t window;
    uint32_t message;
    uint64_t wparam;
    int64_t lparam;
  };
  static std::vector<PalettePost>& palette_posts() {
    static std::vector<PalettePost> posts;
    return posts;
  }
  static bool record_params(uintptr_t window, uint32_t message, uint64_t wparam, int64_t lparam) {
    palette_posts().push_back({window, message, wparam, lparam});
    return true;
  }
  bool palette_made = true;
  bool area_known = true;
  std::vector<PaletteWindowRequest> palette_requests;
  std::unique_ptr<kit::PaletteProvider> palette;
  std::optional<std::pair<uint32_t, uint32_t>> client_area() const override {
    if (!area_known) return std::nullopt;
    return std::pair<uint32_t, uint32_t>{width, height};
  }
  // The client area's corner on the screen. Unset, client points go to the
  // screen at (+100, +50) and screen points count as client points (the
  // wheel tests pass client points).
  std::optional<std::pair<int32_t, int32_t>> screen_corner;
  std::pair<int32_t, int32_t> client_to_screen(int32_t x, int32_t y) const override {
    const auto [cx, cy] = screen_corner.value_or(std::pair{100, 50});
    return {x + cx, y + cy};
  }
  std::pair<int32_t, int32_t> screen_to_client(int32_t x, int32_t y) const override {
    if (!screen_corner) return {x, y};
    return {x - screen_corner->first, y - screen_corner->second};
  }
  // Leave tracking asked for, with its flags; refused unless `tracks_leave`.
  std::vector<uint32_t> leave_tracking;
  bool tracks_leave = false;
  bool track_mouse_leave(uint32_t flags) override {
    leave_tracking.push_back(flags);
    return tracks_leave;
  }
  uint32_t menu_news = 0, popup_news = 0;
  std::pair<uint32_t, uint32_t> news_messages() const override { return {menu_news, popup_news}; }
  PostParamsFn post_params_fn() const override { return record_params; }
  bool open_palette_window(PaletteWindowRequest request, std::unique_ptr<kit::PaletteProvider> provider) override {
    palette_requests.push_back(std::move(request));
    if (!palette_made) return false;
    palette = std::move(provider);
    return true;
  }
  uint64_t now_ns() const override { return now; }
  uint64_t input_time_ns() const override { return input_time.value_or(now); }
  uint64_t unix_ms = 1'700'000'000'000;
  uint64_t unix_time_ms() const override { return unix_ms; }
  std::vector<uint16_t> held_keys;  // virtual keys held down
  bool key_down(uint16_t key) const override {
    for (const uint16_t k : held_keys)
      if (k == key) return true;
    return false;
  }

  // Window flags, the monitor and the window's rectangle, the open dialog.
  struct Flags {
    bool topmost = false, keep_awake = false, border = false;
  };
  std::vector<Flags> flags;
  bool border_refused = false;
  bool apply_window_flags(bool topmost, bool keep_awake, bool border) override {
    flags.push_back({topmost, keep_awake, border});
    return !border_refused;
  }
  std::optional<kit::ScreenRect> work_area;
  std::optional<kit::ScreenRect> window;
  std::vector<kit::PlacedRect> moves;
  std::optional<kit::ScreenRect> monitor_work_area() const override { return work_area; }
  std::optional<kit::ScreenRect> window_rect() const override { return window; }
  void move_window(const kit::PlacedRect& rect) override { moves.push_back(rect); }
  std::optional<std::string> dialog_answer;
  std::vector<std::optional<std::string>> dialog_starts;
  std::optional<std::string> run_open_dialog(bool, const std::optional<std::string>& start) override {
    dialog_starts.push_back(start);
    return dialog_answer;
  }
};

// A renderer that draws nothing, is never lost and answers no presents: the
// base of the tests' renderers, which override what they watch.
class QuietRenderer : public PageRenderer {
 public:
  int32_t upload_pages(std::span<const std::shared_ptr<const image::DecodedImage>>,
                       std::span<const image::ColorTransformRef>, bool) override {
    return 0;
  }
  void set_view(const ViewFit&, Orientation) override {}
  void set_insets(int32_t, int32_t) override {}
  void set_rectangles(std::optional<std::vector<PageRect>>) override {}
  int32_t draw_frame() override { return 0; }
  bool lost() const override { return false; }
  void mark_lost() override {}
  HdrState hdr() const override { return {}; }
  std::optional<uint64_t> present_count() const override { return std::nullopt; }
};

class CountingRenderer final : public QuietRenderer {
 public:
  int uploads = 0;
  int frames = 0;
  int32_t frame_result = 0;
  bool is_lost = false;
  std::optional<uint64_t> presents;

  int32_t upload_result = 0;
  int32_t removed_reason = 0;
  int pieces_cleared = 0;
  bool last_right_to_left = false;
  std::vector<std::shared_ptr<const image::DecodedImage>> last_images;
  int32_t upload_pages(std::span<const std::shared_ptr<const image::DecodedImage>> images,
                       std::span<const image::ColorTransformRef>, bool right_to_left) override {
    ++uploads;
    last_images.assign(images.begin(), images.end());
    last_right_to_left = right_to_left;
    rectangles.reset();  // as the Direct3D renderer: the spread layout again
    return upload_result;
  }
  int32_t device_removed_reason() const override { return removed_reason; }
  void clear_pieces() override { ++pieces_cleared; }
  std::optional<Orientation> orientation;
  void set_view(const ViewFit&, Orientation o) override { orientation = o; }
  std::optional<int32_t> panel_inset;  // the last inset the info panel asked for
  void set_panel_inset(int32_t px) override { panel_inset = px; }
  // The strip's rectangles a frame would draw at; none: the spread layout.
  std::optional<std::vector<PageRect>> rectangles;
  void set_rectangles(std::optional<std::vector<PageRect>> r) override { rectangles = std::move(r); }
  int32_t draw_frame() override {
    ++frames;
    return frame_result;
  }
  bool lost() const override { return is_lost; }
  void mark_lost() override { is_lost = true; }
  std::optional<std::pair<uint32_t, uint8_t>> background;
  void set_background(uint32_t colour, uint8_t transparency) override { background = {colour, transparency}; }
  HdrState hdr() const override { return {}; }
  std::optional<uint64_t> present_count() const override { return presents; }
};

// A decoded page of w x h, one colour, full size.
inline std::shared_ptr<const image::DecodedImage> solid_page(uint32_t w, uint32_t h, uint8_t alpha = 255,
                                                             image::Orientation orientation = 1) {
  auto image = std::make_shared<image::DecodedImage>();
  image->full_width = image->stored_width = w;
  image->full_height = image->stored_height = h;
  image->pixels.resize(size_t(w) * h * 4);
  for (size_t i = 0; i < image->pixels.size(); i += 4) {
    image->pixels[i] = uint8_t(alpha / 2);
    image->pixels[i + 1] = 0;
    image->pixels[i + 2] = 0;
    image->pixels[i + 3] = alpha;
  }
  image->opaque = alpha == 255;
  image->pending_orientation = orientation;
  return image;
}

// The webtoon strip's position as the viewer keeps it: the current page and
// the offset below its top.
inline StripPosition strip_position(const ViewerModel& m) { return {m.book.current, m.zoom.strip_offset}; }
inline void set_strip_position(ViewerModel& m, StripPosition p) {
  m.book.current = p.page;
  m.zoom.strip_offset = p.offset;
}

inline std::vector<PageSource> numbered_pages(size_t n) {
  std::vector<PageSource> pages;
  for (size_t i = 0; i < n; ++i) pages.push_back(FilePage{"/book/" + std::to_string(i + 1) + ".png"});
  return pages;
}

// A book of n decoded 30 x 40 pages in `layout` (0 two pages, 1 right to
// left, 2 single), without a cover page.
inline ViewerModel decoded_book(size_t n, uint8_t layout) {
  ViewerModel m;
  m.book.pages = numbered_pages(n);
  m.book.view.layout = layout;
  m.book.view.cover = false;
  for (const PageSource& p : m.book.pages) {
    m.book.cache.decoded_pages[p] = solid_page(30, 40);
    m.book.cache.known_page_sizes[p] = PageSize{30, 40};
  }
  return m;
}

// The point (x, y) in a node's own coordinates, in the overlay's client
// pixels at 96 dpi: the places, scrolling and scales of the node and its
// parents applied as the hit test undoes them.
inline std::pair<int32_t, int32_t> client_point(const kit::UiTree& tree, kit::NodeId id, float x, float y) {
  const kit::UiNode* node = &kit::node_at(tree, id);
  x *= node->scale;
  y *= node->scale;
  while (true) {
    x += node->rect.x;
    y += node->rect.y;
    if (!node->parent) break;
    node = &kit::node_at(tree, *node->parent);
    x = node->scale * (x - node->scroll_x);
    y = node->scale * (y - node->scroll_y);
  }
  return {int32_t(std::lround(x)), int32_t(std::lround(y))};
}
inline std::pair<int32_t, int32_t> node_centre(const kit::UiTree& tree, kit::NodeId id) {
  const kit::Rect& r = kit::node_at(tree, id).rect;
  return client_point(tree, id, r.width / 2, r.height / 2);
}
// A client point as a mouse message's lParam.
inline int64_t point_lparam(std::pair<int32_t, int32_t> p) {
  return int64_t(uint16_t(p.first)) | (int64_t(uint16_t(p.second)) << 16);
}

// A file shell that keeps what the clipboard and the browser were given;
// `clipboard_fails` and `web_refuses` make those calls fail.
class RecordingShell final : public FileShell {
 public:
  bool set_clipboard(std::vector<ClipBlock> blocks) override {
    if (clipboard_fails) return false;
    clipboard = std::move(blocks);
    return true;
  }
  bool copy_file_list(const std::vector<std::string>&) override { return false; }
  Result<void, std::string> reveal(std::string_view) override { return {}; }
  Result<void, std::string> start_program(std::string_view, std::string_view) override { return {}; }
  Result<void, std::string> set_wallpaper(std::string_view) override { return {}; }
  std::string system_temp_folder() override { return "/tmp"; }
  bool open_menu(std::vector<kit::MenuEntry>, int32_t, int32_t, float, bool) override { return false; }
  Result<void, std::string> open_web_address(std::string_view address) override {
    opened.emplace_back(address);
    if (web_refuses) return Err(std::string("refused"));
    return {};
  }
  bool clipboard_fails = false;
  bool web_refuses = false;
  std::vector<ClipBlock> clipboard;
  std::vector<std::string> opened;
};

}  // namespace velk::app::testing
