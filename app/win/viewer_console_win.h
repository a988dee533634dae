// The viewer's side of the console window: the port the portable dock code
// opens, closes and reads the window through, and the sink that turns the
// window's tasks into calls on the viewer. UI thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

#include "app/ui/viewer/ui_routing.h"
#include "kit/win/draw_cache.h"
#include "kit/win/ui_window_step.h"

namespace velk::app {

class ViewerCore;

// Installs the port for the viewer window; `cache` gives the viewer's
// graphics factories (none when they cannot be made).
void install_viewer_console(HWND viewer, std::function<std::shared_ptr<kit::DrawCache>()> cache);
// Closes a console window still open and forgets the port.
void remove_viewer_console();

// The docked console's share of the viewer window's messages: pointer input
// inside its panel (and while it holds the capture), a right click over its
// controls as a context menu, keys while it holds the keyboard. The
// console's events are applied after each message it took.
class DockedConsoleRouting {
 public:
  DockedConsoleRouting(HWND viewer, ViewerCore& core, std::function<kit::TextMeasure*()> measure);
  ~DockedConsoleRouting();
  // The answer when the console took the message; none lets the viewer
  // handle it (popup closers and news reach both).
  std::optional<LRESULT> route(UINT message, WPARAM wparam, LPARAM lparam);

 private:
  class Tree;
  HWND viewer_;
  std::unique_ptr<Tree> tree_;
  RoutingWindow window_;
};

}  // namespace velk::app
