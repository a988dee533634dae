// The console window (class "VelkView.Console"): the console view in a
// top-level window of its own, polling the log's ring every 250 ms, carrying
// out the view's copy, save, folder, dock and milliseconds actions, and
// handing the viewer its tasks (drags, the return of the view, commands)
// through a `ConsoleTaskSink`, always after the current message. One console
// window per UI thread.
#pragma once

// Before windows.h: the widget headers name a member that rpcndr.h defines away.
#include "app/ui/console/console_view.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/base/commands.h"
#include "kit/win/draw_cache.h"
#include "kit/win/logic/placement.h"
#include "kit/win/ui_window_step.h"
#include "kit/win/window_host.h"

namespace velk::app {

// What the window asks of the viewer. Each call runs from the UI thread's
// deferred queue, never inside the window's or the viewer's handler; the
// viewer's side does nothing when its window is gone or busy.
class ConsoleTaskSink {
 public:
  virtual ~ConsoleTaskSink() = default;
  // A title-bar drag moved to `point` (screen pixels); `released` at its end.
  virtual void drag(POINT point, bool released) = 0;
  // The window closed by itself: the view goes back to the viewer, with
  // the window's rectangle when it could be read before it went.
  virtual void give_back(ConsoleViewPtr view, std::optional<kit::PlacedRect> rect) = 0;
  // The Dock button: close the window and dock the console.
  virtual void dock() = 0;
  // A key bound to `Console` or `ConsoleDock`, pressed in the window.
  virtual void run_command(CommandId command) = 0;
  virtual void store_milliseconds(bool shown) = 0;
};

// The window's handle as the host object and the viewer see it.
struct ConsoleWindowRecord {
  bool present = false;
  HWND window = nullptr;
};
// The thread's console window record.
ConsoleWindowRecord& console_window_record();

// Carries out the view's actions for the window.
class ConsoleWindowHost {
 public:
  ConsoleWindowHost(std::string log_file, std::shared_ptr<ConsoleWindowRecord> handle,
                    std::shared_ptr<ConsoleTaskSink> sink);
  void invalidate();
  bool copy_text(std::string_view text);
  void open_log_folder();
  void dock();
  void save(std::string text);
  void store_milliseconds(bool shown);

 private:
  std::string log_file_;  // a Windows path
  std::shared_ptr<ConsoleWindowRecord> handle_;
  std::shared_ptr<ConsoleTaskSink> sink_;
};

class ConsoleWindowState final : public kit::WindowHandler {
 public:
  ConsoleWindowState(ConsoleViewPtr view, std::shared_ptr<kit::DrawCache> cache,
                     ConsoleWindowHost host, std::shared_ptr<ConsoleTaskSink> sink);

  kit::TypeId type_id() const override;
  kit::DrawCache& draw_cache() override { return *cache_; }
  uint32_t dpi() override;
  void update() override;
  void paint(kit::DrawContext& context) override;
  std::optional<LRESULT> handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

  // Lets the view apply the events, carries out what it hands on.
  void handle_events(std::vector<ConsoleCommand> events);

  HWND hwnd = nullptr;
  ConsoleViewPtr view;  // none once taken
  bool taken = false;
  bool closing = false;
  bool moving = false;
  ConsoleWindowHost host;
  std::shared_ptr<ConsoleTaskSink> sink;
  kit::UiWindowInput input;

 private:
  std::shared_ptr<kit::DrawCache> cache_;
};

inline constexpr UINT_PTR kConsolePollTimer = 1;
inline constexpr UINT kConsolePollMs = 250;

struct ConsoleWindowOptions {
  std::string log_file;  // velkview.log, a Windows path
  HWND viewer = nullptr;
  std::optional<kit::WindowPlacement> remembered;
  uint32_t viewer_dpi = 96;
  uint32_t ui_percent = 100;
  bool activate = true;
  // Tests: graphics factories with their fonts; none makes the system's.
  std::shared_ptr<kit::DrawCache> cache;
};

// The scale of a window at a DPI and UI percentage: (dpi × percent / 100) / 96.
float console_window_scale(uint32_t dpi, uint32_t ui_percent);

// Creates and shows the window with the view. When the drawing factories
// cannot be made, the view goes back through the sink and no window is made.
HWND open_console_window(ConsoleViewPtr view, const ConsoleWindowOptions& options,
                         std::shared_ptr<ConsoleTaskSink> sink);

// What closing the window gives the viewer: its view and its last rectangle.
struct ClosedConsole {
  ConsoleViewPtr view;
  std::optional<kit::PlacedRect> rect;
};
// Closes the thread's console window when one exists.
ClosedConsole close_console_window();

// Asks for a file and writes the text; a failed write is logged.
void save_console_text(std::string_view text, HWND owner);

}  // namespace velk::app
