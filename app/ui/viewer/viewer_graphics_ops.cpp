// The viewer's graphics operations: the render thread's replies (WM_APP+28),
// the text warm-up after the first frame and the lost-device check.
#include "app/core/app_log.h"
#include "app/core/viewer_messages.h"
#include "app/ui/viewer/viewer_core.h"
#include "app/ui/viewer/viewer_ops.h"

namespace velk::app {

void viewer_on_textures_ready(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  if (!m.workers.renderer) return;
  const bool awaited = m.workers.renderer->take_uploads();
  // A lost device is rebuilt at the end of the message.
  if (m.workers.renderer->lost() || !awaited || !viewer.strip_layout()) return;
  if (m.flow.strip_moving)
    m.flow.strip_refresh_pending = true;
  else
    viewer.refresh_strip_batched();
}

void start_text_warmup(ViewerCore& viewer) { viewer.host().start_text_warmup(); }

void recover_lost_device(ViewerCore& viewer) {
  Workers& w = viewer.model().workers;
  if (!w.renderer || !w.renderer->lost()) return;
  log_event(LogLevel::Warning, LogCategory::App,
            "The graphics device was lost (" + w.renderer->removal_text() + "); making a new one");
  w.renderer.reset();
  w.swap_chain_watch.reset();
  viewer.host().kill_timer(kSwapChainWatchTimer);
  viewer.host().restart_device_maker();
}

}  // namespace velk::app
