// Before windows.h: the widget headers name a member that rpcndr.h defines away.
#include "app/win/console_window.h"

#include "app/win/viewer_console_win.h"

#include <utility>

#include "app/core/win/system_paths_win32.h"
#include "app/ui/console/console_view.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/frame/frame.h"
#include "app/ui/viewer/input/motion.h"
#include "app/ui/viewer/overlay/overlay.h"
#include "app/ui/viewer/panels/console_dock.h"
#include "app/win/viewer_window.h"
#include "kit/core/ui_tree.h"
#include "kit/core/ui_update.h"
#include "kit/core/utf.h"
#include "kit/win/popup.h"
#include "kit/win/window_host_services.h"

namespace velk::app {

namespace {

// An absent rectangle stays absent, so the dock code can tell "no rectangle" from one of zero
// size.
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
  // The view is captured by reference and moved inside the callback: with_viewer_core takes a
  // std::function, and a callable that owned the view would have to be copyable. If the callback
  // does not run, the view stays in this parameter and ends with it.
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
  // The factories come through a callback so that they are asked for when a console window opens,
  // not when the port is installed. The same sink is handed to every window opened through this
  // port.
  ViewerConsoleWindows(HWND viewer, std::function<std::shared_ptr<kit::DrawCache>()> cache)
      : viewer_(viewer), cache_(std::move(cache)), sink_(std::make_shared<ViewerConsoleSink>()) {}

  bool window_open() const override { return console_window_record().present; }
  std::optional<ConsoleWindowRect> window_rect() const override {
    const ConsoleWindowRecord& record = console_window_record();
    RECT r{};
    if (!record.present || !GetWindowRect(record.window, &r)) return std::nullopt;
    // GetWindowRect gives edges, the port wants a size: edges 100, 50, 900, 650 become x 100, y
    // 50, width 800, height 600.
    return ConsoleWindowRect{r.left, r.top, r.right - r.left, r.bottom - r.top};
  }
  void raise() override {
    const ConsoleWindowRecord& record = console_window_record();
    if (!record.present) return;
    // SetForegroundWindow alone would leave a minimized window minimized, so it is restored first.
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
    // Null both when no callback was given and when the callback has no factories to give, so the
    // console window must cope without a shared cache.
    options.cache = cache_ ? cache_() : nullptr;
    open_console_window(std::move(view), options, sink_);
  }
  // Ownership of the view passes back to the caller, which can dock it again; the rectangle tells
  // where the window stood.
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

}  // namespace

// The port keeps the callback, and whatever it captured, until remove_viewer_console resets the
// seams.
void install_viewer_console(HWND viewer, std::function<std::shared_ptr<kit::DrawCache>()> cache) {
  console_dock_seams().windows = std::make_shared<ViewerConsoleWindows>(viewer, std::move(cache));
}

void remove_viewer_console() {
  (void)close_console_window();
  // Comes after the close, so the port is still installed while the console window goes down. The
  // returned view is discarded: nothing is docked at this point.
  console_dock_seams() = ConsoleDockSeams{};
}

}  // namespace velk::app
