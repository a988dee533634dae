/*
 * Moves the viewer from GDI painting to a Direct3D renderer, and back when the device is lost. A
 * maker thread puts a device into the DeviceChannel, and on_device_ready takes it out, builds a
 * surface and a renderer and gives them the current pages and view. start() adopts the maker begun
 * before the window existed by sending it the window, or begins one itself. When the surface or
 * renderer fails, restart() paints with GDI, replaces the channel and starts another maker as long
 * as the restart bound allows.
 */
#include "app/win/render/viewer_render.h"

#include "app/core/base/app_log.h"
#include "app/core/base/app_messages.h"
#include "app/core/process/startup_timeline.h"
#include "app/core/process/viewer_messages.h"
#include "app/core/win/fatal_error_win32.h"
#include "app/core/win/worker_thread_win32.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/panels/console_dock.h"
#include "kit/core/os.h"

namespace velk::app::render {

namespace {

// Null both when there is no renderer and when it is of another type, so callers must check.
D3dRenderer* d3d_of(const ViewerCore& viewer) {
  return dynamic_cast<D3dRenderer*>(viewer.model().workers.renderer.get());
}

uint32_t last_system_error() { return GetLastError(); }

bool software_setting(const ViewerCore& viewer) { return viewer.model().settings().render == 1; }

// A maker that no viewer has taken yet: `window` carries the HWND to it and `devices` brings its
// result back. The raw handle belongs to whoever empties the slot.
struct StartupMaker {
  std::shared_ptr<WindowChannel> window;
  std::shared_ptr<DeviceChannel> devices;
  HANDLE thread = nullptr;
};
std::optional<StartupMaker>& startup_maker() {
  static std::optional<StartupMaker> slot;
  return slot;
}

// Joins the two halves into one count of 100 ns steps: high 1 and low 5 give 4294967301.
uint64_t filetime_now() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  return (uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

}  // namespace

RenderSettings render_settings(const ViewerCore& viewer) {
  RenderSettings s;
  s.background = viewer.model().settings().background;
  s.transparency = viewer.model().settings().transparency;
  s.dpi = const_cast<ViewerCore&>(viewer).host().dpi();
  // A DPI of 0 counts as unknown, so the renderer gets no value instead of a zero.
  if (s.dpi && *s.dpi == 0) s.dpi.reset();
  return s;
}

std::shared_ptr<kit::Surface> ViewerRenderLink::surface_of(const ViewerCore& viewer) {
  D3dRenderer* r = d3d_of(viewer);
  return r ? r->surface() : nullptr;
}

ViewerRenderLink::~ViewerRenderLink() {
  for (HANDLE thread : makers_) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
}

// Takes over the handle. Makers that have finished are closed first, with a zero wait that never
// blocks, so the list doesn't grow with every restart.
void ViewerRenderLink::keep_maker(HANDLE thread) {
  std::erase_if(makers_, [](HANDLE t) {
    if (WaitForSingleObject(t, 0) != WAIT_OBJECT_0) return false;
    CloseHandle(t);
    return true;
  });
  if (thread) {
    makers_.push_back(thread);
  } else {
    log_event(LogLevel::Error, LogCategory::App, "Couldn't start the device maker; painting with GDI");
  }
}

void start_startup_device_maker(uint64_t timeline_origin, bool software) {
  // Ends an earlier maker first, so the slot never loses a running thread. If the new thread can't
  // start, the slot stays empty and start() makes its own maker.
  end_startup_device_maker();
  StartupMaker m{std::make_shared<WindowChannel>(), std::make_shared<DeviceChannel>(), nullptr};
  m.thread = start_device_maker_thread({m.window, m.devices, timeline_origin, software});
  if (m.thread) startup_maker() = std::move(m);
}

void end_startup_device_maker() {
  std::optional<StartupMaker>& slot = startup_maker();
  if (!slot) return;
  // The close must come before the wait, which has no time limit: it is what lets a maker without
  // a window end.
  slot->window->close();
  WaitForSingleObject(slot->thread, INFINITE);
  CloseHandle(slot->thread);
  slot.reset();
}

void ViewerRenderLink::start(const ViewerCore& viewer) {
  if (std::optional<StartupMaker>& slot = startup_maker()) {
    channel_ = slot->devices;
    slot->window->send(window_);
    // From here keep_maker owns the handle. Resetting the slot drops the struct without closing
    // it, and a later end_startup_device_maker finds nothing to do.
    keep_maker(slot->thread);
    slot.reset();
    return;
  }
  // A viewer made without the start-up sequence makes its own.
  channel_ = std::make_shared<DeviceChannel>();
  auto window = std::make_shared<WindowChannel>();
  window->send(window_);
  const auto& bench = viewer.model().saved.startup_bench;
  keep_maker(start_device_maker_thread(
      {window, channel_, bench ? bench->timeline.origin : filetime_now(), software_setting(viewer)}));
}

void ViewerRenderLink::restart(const ViewerCore& viewer) {
  // Paints at once through the window's DC, without waiting for a paint message, so the window has
  // a picture while no renderer exists.
  if (HDC dc = GetDC(window_)) {
    paint_gdi_(dc);
    ReleaseDC(window_, dc);
  }
  // A result still in flight goes with the old channel.
  if (channel_) channel_->close_receiver();
  channel_ = std::make_shared<DeviceChannel>();
  // The new channel is already in place, so after a refusal on_device_ready finds it empty and
  // returns. The warning is logged for the first refusal only, not for each later one.
  if (!bound_.allow(os::monotonic_ns())) {
    if (bound_.first_refusal())
      log_event(LogLevel::Warning, LogCategory::App,
                "The graphics device was lost 3 times within a minute; painting with GDI");
    return;
  }
  keep_maker(start_restart_device_maker({channel_, window_, software_setting(viewer)}));
}

void ViewerRenderLink::on_device_ready(ViewerCore& viewer, kit::DrawCache& cache) {
  if (!channel_) return;
  std::optional<DeviceResult> result = channel_->try_take();
  // Nothing to take is normal, for example when the message came from a maker whose channel
  // restart() has since replaced.
  if (!result) return;
  ViewerModel& m = viewer.model();
  if (m.saved.startup_bench) add_timeline_mark(m.saved.startup_bench->timeline, "gpu-device", result->time_ms);
  if (!result->device) {
    log_event(LogLevel::Warning, LogCategory::App, "Neither the graphics card nor WARP made a device; closing");
    // The task copies the window handle and doesn't capture `this`, so it doesn't need the link to
    // be alive when it runs.
    HWND window = window_;
    viewer_task_queue().push(
        [window] { show_fatal_error(std::string(app_msg_text(AppMsg::ErrorNoRenderer)), window); });
    return;
  }
  // Filled by whichever step fails, the surface or the renderer; the code below tells a lost
  // device from other errors by it.
  HRESULT error = S_OK;
  std::unique_ptr<D3dRenderer> renderer;
  auto surface = kit::create_surface(cache, result->device.get(), window_, true, D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
  if (!surface) {
    error = surface.error();
  } else {
    (void)kit::set_surface_hdr_allowed(surface->get(), m.settings().hdr == 0);
    renderer = D3dRenderer::make(result->device.get(), result->immediate.get(), *surface, render_settings(viewer),
                                 error);
  }
  if (!renderer) {
    // Lost or not, the viewer stays on GDI and asks again within the bound.
    if (lost_device_code(int32_t(error)))
      log_event(LogLevel::Warning, LogCategory::App,
                "The graphics device was lost before it drew (" + result_text(error) + "); making a new one");
    else
      log_event(LogLevel::Error, LogCategory::App, "swap chain: " + result_text(error));
    restart(viewer);
    return;
  }
  // Once the first frame is counted the GDI picture under it is filled (only
  // where the desktop composes the frames over it) and a second frame drawn:
  // a new swap chain's first present can be lost under Wine.
  m.workers.swap_chain_watch = std::pair<uint64_t, uint64_t>{
      uint64_t(kit::surface_last_present_count(**surface)) + 1, viewer.host().now_ns()};
  // The pair above holds the present count to reach and the time the watch began: a last count of
  // 0 makes the target 1.
  viewer.host().set_timer(kSwapChainWatchTimer, 8);
  if (!renderer->start_render_thread(
          render_request_notifier(reinterpret_cast<uintptr_t>(window_), post_message_win32, last_system_error)))
    log_event(LogLevel::Warning, LogCategory::App, "Couldn't start the render thread; pages upload when shown");
  const bool strip = viewer.strip_layout();
  const auto& images = m.startup_images && !strip ? m.startup_images->images : m.book.shown_images;
  renderer->upload_pages(images, m.book.shown_transforms, m.book.uploaded_right_to_left);
  // The strip's pages at their places from the first frame, never fitted.
  if (strip) renderer->set_rectangles(m.view.strip_rects.value_or(std::vector<PageRect>{}));
  renderer->set_view(viewer.view_fit(), m.book.orientation);
  renderer->set_insets(viewer.title_band(), viewer_page_bottom_inset(viewer));
  // The renderer is set up as a local and installed only here, so the early returns above leave
  // the model without a half-made one. From now on surface_of finds its surface.
  m.workers.renderer = std::move(renderer);
  log_event(LogLevel::Info, LogCategory::App,
            result->warp ? "Drawing with WARP" : "Drawing with the graphics card");
  viewer.preupload_nearby_pages();
  m.frame.new_render_state = true;
  viewer.refresh_after_turn();
  viewer.host().invalidate();
}

}  // namespace velk::app::render
