// The viewer's side of the renderer: its device channel and maker threads,
// the device-ready step that turns a device into a render state, and the
// bounded restart after a loss. UI thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <vector>

#include "app/ui/viewer/pages/render_math.h"
#include "app/win/render/d3d_renderer.h"
#include "kit/win/draw_cache.h"

namespace velk::app::render {

class ViewerRenderLink {
 public:
  using GdiPaint = std::function<void(HDC)>;
  ViewerRenderLink(HWND window, GdiPaint paint_gdi) : window_(window), paint_gdi_(std::move(paint_gdi)) {}
  // Waits for the maker threads: none may still make or release a device
  // while the program ends.
  ~ViewerRenderLink();
  ViewerRenderLink(const ViewerRenderLink&) = delete;
  ViewerRenderLink& operator=(const ViewerRenderLink&) = delete;

  // The first device maker, at start-up.
  void start(const ViewerCore& viewer);
  // WM_APP+3: one device from the channel into a render state.
  void on_device_ready(ViewerCore& viewer, kit::DrawCache& cache);
  // The renderer is gone: one GDI paint, then a new maker unless 3 restarts
  // came within 60 s without a drawn frame.
  void restart(const ViewerCore& viewer);
  // A frame was drawn: the restart count starts again.
  void frame_drawn() { bound_.frame_drawn(); }
  // The render state's surface, none on GDI.
  static std::shared_ptr<kit::Surface> surface_of(const ViewerCore& viewer);

 private:
  HWND window_;
  GdiPaint paint_gdi_;
  std::shared_ptr<DeviceChannel> channel_;
  RestartBound bound_;
  std::vector<HANDLE> makers_;
  void keep_maker(HANDLE thread);
};

RenderSettings render_settings(const ViewerCore& viewer);

// Start-up: the device maker starts before the viewer window exists and the
// viewer's link takes it over. The end of start-up closes the window channel
// of a maker no viewer took, so it ends without posting.
void start_startup_device_maker(uint64_t timeline_origin, bool software);
void end_startup_device_maker();

}  // namespace velk::app::render
