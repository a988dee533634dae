// Before windows.h: the widget headers name a member that rpcndr.h defines away.
#include "app/win/console_window.h"

#include "app/win/viewer_console_win.h"

#include <utility>

#include "app/core/win/system_paths_win32.h"
#include "app/ui/console/console_view.h"
#include "app/ui/viewer/viewer_console_dock.h"
#include "app/ui/viewer/viewer_core.h"
#include "app/ui/viewer/viewer_frame.h"
#include "app/ui/viewer/viewer_motion.h"
#include "app/ui/viewer/viewer_overlay.h"
#include "app/win/viewer_window.h"
#include "kit/core/ui_tree.h"
#include "kit/core/ui_update.h"
#include "kit/core/utf.h"
#include "kit/win/popup.h"
#include "kit/win/window_host_services.h"

namespace velk::app {

namespace {

std::optional<ConsoleWindowRect> rect_of(const std::optional<kit::PlacedRect>& r) {
  if (!r) return std::nullopt;
  return ConsoleWindowRect{r->x, r->y, r->width, r->height};
}

// Each task runs on the viewer only when its window exists and is free;
// the deferred work follows (`with_viewer_core`).
class ViewerConsoleSink final : public ConsoleTaskSink {
 public:
  void drag(POINT point, bool released) override {
    with_viewer_core([&](ViewerCore& v) { dock_console_at_point(v, ConsoleDrag{point.x, point.y, released}); });
  }
  void give_back(ConsoleViewPtr view, std::optional<kit::PlacedRect> rect) override {
    // A viewer already gone drops the view with the task.
    with_viewer_core([&](ViewerCore& v) { dock_console_at_point(v, ConsoleReturn{std::move(view), rect_of(rect)}); });
  }
  void dock() override { with_viewer_core([](ViewerCore& v) { dock_console_back(v); }); }
  void run_command(CommandId command) override {
    with_viewer_core([command](ViewerCore& v) { run_console_command(v, command); });
  }
  void store_milliseconds(bool shown) override {
    with_viewer_core([shown](ViewerCore& v) { store_console_milliseconds(v, shown); });
  }
};

class ViewerConsoleWindows final : public ConsoleWindowPort {
 public:
  ViewerConsoleWindows(HWND viewer, std::function<std::shared_ptr<kit::DrawCache>()> cache)
      : viewer_(viewer), cache_(std::move(cache)), sink_(std::make_shared<ViewerConsoleSink>()) {}

  bool window_open() const override { return console_window_record().present; }
  std::optional<ConsoleWindowRect> window_rect() const override {
    const ConsoleWindowRecord& record = console_window_record();
    RECT r{};
    if (!record.present || !GetWindowRect(record.window, &r)) return std::nullopt;
    return ConsoleWindowRect{r.left, r.top, r.right - r.left, r.bottom - r.top};
  }
  void raise() override {
    const ConsoleWindowRecord& record = console_window_record();
    if (!record.present) return;
    ShowWindow(record.window, SW_RESTORE);
    SetForegroundWindow(record.window);
  }
  void open(ConsoleViewPtr view, const ConsoleWindowRequest& request) override {
    ConsoleWindowOptions options;
    options.log_file = utf16_to_utf8(windows_path_of(request.log_file));
    options.viewer = viewer_;
    if (request.rect) {
      const ConsoleWindowRect& r = *request.rect;
      options.remembered = kit::WindowPlacement{r[0], r[1], r[2], r[3], false};
    }
    options.viewer_dpi = request.viewer_dpi;
    options.ui_percent = request.ui_percent;
    options.activate = request.activate;
    options.cache = cache_ ? cache_() : nullptr;
    open_console_window(std::move(view), options, sink_);
  }
  ClosedConsoleWindow close() override {
    ClosedConsole closed = close_console_window();
    return ClosedConsoleWindow{std::move(closed.view), rect_of(closed.rect)};
  }
  void save_text(const std::string& text, uintptr_t owner_window) override {
    save_console_text(text, reinterpret_cast<HWND>(owner_window));
  }
  // What the view held from the console window (its tooltip, popups and
  // text input) is released at the next step.
  void adopt_docked(ConsoleView& view) override {
    kit::detach_ui_window(view.window, std::make_shared<kit::WindowHostServices>(viewer_));
  }

 private:
  HWND viewer_;
  std::function<std::shared_ptr<kit::DrawCache>()> cache_;
  std::shared_ptr<ViewerConsoleSink> sink_;
};

LPARAM packed(int32_t x, int32_t y) { return LPARAM(uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16)); }

// No overlay tree: the context click is asked of the console alone.
class AbsentTree final : public RoutedTree {
 public:
  bool present() const override { return false; }
  bool keyboard_inside() const override { return false; }
  bool contains(int32_t, int32_t) const override { return false; }
  bool hits_control(int32_t, int32_t) const override { return false; }
  std::optional<int64_t> step(uint32_t, uint64_t, int64_t) override { return std::nullopt; }
  void release_keyboard() override {}
  void repaint() override {}
};

}  // namespace

// The docked view's UI window as the routing sees it: present while the
// panel is shown with the view in it, its rectangle the panel's in client
// pixels.
class DockedConsoleRouting::Tree final : public RoutedTree {
 public:
  Tree(HWND hwnd, ViewerCore& core, std::function<kit::TextMeasure*()> measure)
      : hwnd_(hwnd), core_(core), measure_(std::move(measure)) {}

  kit::UiWindow* window() const {
    ViewerModel& m = core_.model();
    return m.console && m.pointer.console_tree == &m.console->window ? &m.console->window : nullptr;
  }
  bool present() const override { return window() && panel() && measure_(); }
  bool keyboard_inside() const override {
    const kit::UiWindow* w = window();
    return w && (w->tree.focused.has_value() || !w->popups.empty());
  }
  bool contains(int32_t x, int32_t y) const override {
    const kit::UiWindow* w = window();
    if (!w) return false;
    if (w->tree.captured) return true;  // a drag begun inside follows the pointer out
    const std::optional<kit::Rect> r = panel();
    if (!r) return false;
    const float s = overlay_scale(), px = float(x) / s, py = float(y) / s;
    return px >= r->x && px < r->x + r->width && py >= r->y && py < r->y + r->height;
  }
  bool hits_control(int32_t x, int32_t y) const override {
    const kit::UiWindow* w = window();
    if (!w) return false;
    const float s = w->ui_scale > 0 ? w->ui_scale : 1.0f;
    const auto origin = w->embedding_origin.value_or(std::pair{0.0f, 0.0f});
    const std::optional<kit::NodeId> hit = kit::hit_test_nodes(w->tree, float(x) / s - origin.first,
                                                               float(y) / s - origin.second);
    return hit && *hit != w->tree.root && *hit != core_.model().console->ids.top;
  }
  std::optional<int64_t> step(uint32_t message, uint64_t wparam, int64_t lparam) override {
    kit::UiWindow* w = window();
    kit::TextMeasure* measure = measure_();
    if (!w || !measure) return std::nullopt;
    LPARAM l = LPARAM(lparam);
    if (message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL) {
      // The routing hands the wheel on at its client point; the tree reads screen points.
      POINT p{int16_t(uint16_t(lparam & 0xFFFF)), int16_t(uint16_t((lparam >> 16) & 0xFFFF))};
      ClientToScreen(hwnd_, &p);
      l = packed(p.x, p.y);
    }
    kit::EmbeddedStep taken = kit::ui_handle_embedded_message(*w, input_, measure, hwnd_, message, WPARAM(wparam), l);
    kit::run_emitted_callbacks(taken.callbacks, *w);
    // The view's update step and its events; they may move the view away.
    step_console_panel(core_);
    repaint();
    schedule_ui_timer(core_);
    if (!taken.answer) return std::nullopt;
    return int64_t(*taken.answer);
  }
  void release_keyboard() override {
    kit::UiWindow* w = window();
    kit::TextMeasure* measure = measure_();
    if (!w || !measure) return;
    (void)kit::ui_handle_embedded_message(*w, input_, measure, hwnd_, WM_KILLFOCUS, 0, 0);
    kit::record_focus_change(w->tree, kit::change_focus(w->tree, std::nullopt));
    kit::update_ui_window(*w);
    w->tree.needs_paint = 1;
  }
  void repaint() override {
    kit::UiWindow* w = window();
    if (w && (w->tree.needs_paint || w->repaint_wanted)) {
      w->repaint_wanted = 0;
      core_.request_redraw();
    }
  }

 private:
  std::optional<kit::Rect> panel() const { return find_console_panel(core_); }
  float overlay_scale() const {
    const auto& o = core_.model().overlay_tree;
    const float s = o && o->window ? o->window->ui_scale : 1.0f;
    return s > 0 ? s : 1.0f;
  }

  HWND hwnd_;
  ViewerCore& core_;
  std::function<kit::TextMeasure*()> measure_;
  kit::UiWindowInput input_;
};

DockedConsoleRouting::DockedConsoleRouting(HWND viewer, ViewerCore& core, std::function<kit::TextMeasure*()> measure)
    : viewer_(viewer), tree_(std::make_unique<Tree>(viewer, core, std::move(measure))) {
  window_.screen_to_client = [viewer](int32_t x, int32_t y) {
    POINT p{x, y};
    ScreenToClient(viewer, &p);
    return std::pair<int32_t, int32_t>{p.x, p.y};
  };
  window_.track_leave = [viewer] {
    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, viewer, 0};
    return TrackMouseEvent(&track) != FALSE;
  };
}

DockedConsoleRouting::~DockedConsoleRouting() = default;

std::optional<LRESULT> DockedConsoleRouting::route(UINT message, WPARAM wparam, LPARAM lparam) {
  using kit::PopupMessageKind;
  const PopupMessageKind kind = kit::popup_message_kind(message, lparam);
  if (kind == PopupMessageKind::Other) return std::nullopt;
  Tree& tree = *tree_;
  if (!tree.present()) {
    tree.hover = tree.leave_armed = false;
    tree.capture = {false, false};
    return std::nullopt;
  }
  const bool held = tree.keyboard_inside();
  if (kind == PopupMessageKind::Keyboard && !held) return std::nullopt;
  const RouteAnswer answer = route_console_message(tree, window_, kind, message, uint64_t(wparam), int64_t(lparam));
  switch (kind) {
    case PopupMessageKind::Dismiss: return std::nullopt;  // the viewer sees capture and focus losses too
    case PopupMessageKind::News:
      if (answer.handled) return LRESULT(answer.result);
      return std::nullopt;
    case PopupMessageKind::Keyboard: {
      if (message == WM_KEYUP || message == WM_SYSKEYUP) return std::nullopt;  // the viewer's held keys
      if (answer.handled) return LRESULT(answer.result);
      if (message != WM_KEYDOWN) return message == WM_CHAR ? std::optional<LRESULT>(0) : std::nullopt;
      const kit::Modifiers m = kit::modifier_key_state();
      switch (docked_console_unanswered_key(m.ctrl, m.shift, m.alt, uint16_t(wparam))) {
        case UnansweredKey::Viewer: return std::nullopt;
        case UnansweredKey::Release:
          tree.release_keyboard();
          tree.repaint();
          return 0;
        case UnansweredKey::Swallow: return 0;
      }
      return 0;
    }
    default: break;
  }
  if (!answer.handled) {
    if (kind == PopupMessageKind::Press && held) {
      tree.release_keyboard();
      tree.repaint();
    }
    return std::nullopt;
  }
  if (message == WM_RBUTTONUP && tree.present()) {
    // The right click's context menu, as DefWindowProc would ask for it.
    POINT screen{int16_t(LOWORD(lparam)), int16_t(HIWORD(lparam))};
    ClientToScreen(viewer_, &screen);
    AbsentTree overlay;
    (void)route_context_click(overlay, tree, std::pair{int32_t(int16_t(LOWORD(lparam))), int32_t(int16_t(HIWORD(lparam)))},
                              std::pair{int32_t(screen.x), int32_t(screen.y)});
  }
  return LRESULT(answer.result);
}

void install_viewer_console(HWND viewer, std::function<std::shared_ptr<kit::DrawCache>()> cache) {
  console_dock_seams().windows = std::make_shared<ViewerConsoleWindows>(viewer, std::move(cache));
}

void remove_viewer_console() {
  (void)close_console_window();
  console_dock_seams() = ConsoleDockSeams{};
}

}  // namespace velk::app
