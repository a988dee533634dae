// The viewer's side of the console window: the port the portable dock code
// opens, closes and reads the window through, and the sink that turns the
// window's tasks into calls on the viewer. UI thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "kit/win/draw_cache.h"

namespace velk::app {

// Installs the port for the viewer window; `cache` gives the viewer's
// graphics factories (none when they cannot be made).
void install_viewer_console(HWND viewer, std::function<std::shared_ptr<kit::DrawCache>()> cache);
// Closes a console window still open and forgets the port.
void remove_viewer_console();

}  // namespace velk::app
