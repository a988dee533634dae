// The console in the viewer's dock: the saved layout read from state.json,
// the console's panel rectangle, the tasks its window hands the viewer
// (drags, the view given back, commands, the milliseconds choice, docking
// back), the docked view built, installed, laid out at the panel, polled and
// painted, and the `Console` and `ConsoleDock` commands. The console window
// itself is reached through `ConsoleWindowPort`, which the Windows program
// installs. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/base/commands.h"
#include "app/ui/console/console_slot.h"
#include "kit/core/jsonc.h"
#include "kit/core/ui_types.h"
#include "kit/ui/dock/dock.h"

namespace velk::kit {
class DrawContext;
}

namespace velk::app {

class ViewerCore;
class ConsoleLineSource;
struct ConsoleCommand;
struct ViewerOverlay;

// Screen pixels: x, y, width, height.
using ConsoleWindowRect = std::array<int32_t, 4>;

// What opening the console window needs besides the view.
struct ConsoleWindowRequest {
  std::string log_file;  // velkview.log in the configuration folder (portable path)
  std::optional<ConsoleWindowRect> rect;  // none: centred over the viewer
  uint32_t viewer_dpi = 96;               // at least 96
  uint32_t ui_percent = 100;
  bool activate = true;
};

// What closing the window gives back.
struct ClosedConsoleWindow {
  ConsoleViewPtr view;
  std::optional<ConsoleWindowRect> rect;
};

// The thread's console window as the viewer sees it.
class ConsoleWindowPort {
 public:
  virtual ~ConsoleWindowPort() = default;
  virtual bool window_open() const = 0;
  // Its rectangle; none without a window or when it cannot be read.
  virtual std::optional<ConsoleWindowRect> window_rect() const = 0;
  // Restored and brought to the front.
  virtual void raise() = 0;
  virtual void open(ConsoleViewPtr view, const ConsoleWindowRequest& request) = 0;
  // Nothing when no window is open.
  virtual ClosedConsoleWindow close() = 0;
  // The save dialog and the write, owned by the window.
  virtual void save_text(const std::string& text, uintptr_t owner_window) = 0;
  // The docked view's tree takes the viewer window's services.
  virtual void adopt_docked(ConsoleView&) {}
};

struct ConsoleDockSeams {
  std::shared_ptr<ConsoleWindowPort> windows;  // none: no window can be opened
  std::shared_ptr<ConsoleLineSource> ring;     // none: the program's log ring
};
ConsoleDockSeams& console_dock_seams();

// ---- the layout ----

// The layout saved under "dock" in the state document, only the console's
// entries kept; the empty layout when it does not read.
kit::DockLayout restore_viewer_dock_layout(const kit::JsoncDocument& state);
// The live layout: the overlay's, or before the overlay is built the one
// read from state.json once.
kit::DockLayout& viewer_dock_layout(ViewerCore& viewer);
// The docked, shown console panel's rectangle in the overlay's layer
// coordinates (DIP).
std::optional<kit::Rect> find_console_panel(const ViewerOverlay& overlay);
std::optional<kit::Rect> find_console_panel(const ViewerCore& viewer);
// After the dock changed: with `save` and an overlay the layout goes to
// state.json; the page area follows the dock and the window is laid out.
void viewer_dock_changed(ViewerCore& viewer, bool save);
// The pixels between the page area's bottom and the client area's.
int32_t viewer_page_bottom_inset(const ViewerCore& viewer);

// ---- the console window's tasks ----

struct ConsoleDrag {
  int32_t x = 0, y = 0;  // the pointer, screen pixels
  bool released = false;
};
struct ConsoleReturn {
  ConsoleViewPtr view;
  std::optional<ConsoleWindowRect> rect;  // read when the window closed
};
void dock_console_at_point(ViewerCore& viewer, const ConsoleDrag& drag);
void dock_console_at_point(ViewerCore& viewer, ConsoleReturn returned);
void run_console_command(ViewerCore& viewer, CommandId command);
void store_console_milliseconds(ViewerCore& viewer, bool shown);
// Closes the window and docks the console at its remembered place.
void dock_console_back(ViewerCore& viewer);
// At start-up: the window again when the console was floating.
void reopen_floating_console(ViewerCore& viewer);

// ---- the docked panel ----

ConsoleViewPtr build_console_panel(ViewerCore& viewer, bool docked);
void install_console_panel(ViewerCore& viewer);
void handle_console_panel_event(ViewerCore& viewer, std::vector<ConsoleCommand> events);
void show_console_panel(ViewerCore& viewer, std::optional<ConsoleWindowRect> rect, bool activate);
// Timer 13: new ring lines while docked and shown; otherwise the timer stops.
void viewer_poll_console(ViewerCore& viewer);
// The UI timer's part: the panel laid out, the view's update step, its events.
void step_console_panel(ViewerCore& viewer);
// The docked view over the overlay, at the panel's rectangle.
void paint_console_panel(ViewerCore& viewer, kit::DrawContext& context);

void viewer_toggle_console(ViewerCore& viewer);
void viewer_toggle_console_dock(ViewerCore& viewer);

// The console's docked view laid out at its panel after the pass (built and
// installed the first time the dock shows it), kept at its end.
void refresh_console_panel(ViewerCore& viewer);

}  // namespace velk::app
