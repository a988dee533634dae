// The viewer window: its Win32 state (the window, the title bar's image,
// the drawing factories) around the portable ViewerCore, the host that
// carries the core's requests to Win32, the window's creation and the
// message handler. UI thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/loading/loader.h"
#include "app/core/process/first_images.h"
#include "app/core/process/run_app.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/pages/gdi_plan.h"
#include "app/ui/viewer/pages/placement.h"
#include "kit/win/title_bar.h"
#include "kit/win/window_host.h"

namespace velk::app {

// The system's frame sizes, for the placement arithmetic.
FrameMetrics system_frame_metrics(bool hover_title_bar);
// The monitor's work area under a saved rectangle, none when on no monitor.
ViewerPlacement fit_rect_to_monitor(const FrameMetrics& metrics, const WindowPlacement& saved);
// The primary monitor's work area with the default client size centred.
ViewerPlacement default_placement(uint32_t client_width, uint32_t client_height);

struct CreatedViewer {
  HWND window = nullptr;
  HRESULT error = S_OK;
};
// Registers the class, creates and shows the window unactivated, fills it
// with the background once. No handler is attached yet.
CreatedViewer create_viewer_window(const std::string& title, const ViewerPlacement& placement,
                                   const FrameMetrics& metrics, uint32_t background, bool light_theme);

// Builds the viewer's state in the window, paints the first frame and
// brings the window to the front.
void create_viewer(HWND window, std::optional<StartupBookPages> book, StartupConfig config, HistoryMap history,
                   BooksMap books, std::optional<BenchRecord> bench);

// The teardown's parts of the viewer, after the message loop, in order.
// When its handler is free: the viewer's own teardown (viewer_teardown),
// then the deferred work.
void release_viewer();
// The viewer's task queue, until nothing is left in it.
void run_viewer_tasks();
// The window destroyed, which writes every queued save (the save thread is
// joined).
void destroy_viewer_window();

// Runs `run` on the viewer when it exists and its cell is free, then the
// deferred work and the task queue; false when it did not run.
bool with_viewer_core(const std::function<void(ViewerCore&)>& run);

// A hand-off on the UI thread: delivered now when the viewer is free, else
// kept for the end of its next message.
void handoff_to_viewer(HandoffRequest request);

}  // namespace velk::app
