// The viewer's graphics operations: the render thread's replies (WM_APP+28),
// the text warm-up after the first frame and the lost-device check.
#include "app/core/base/app_log.h"
#include "app/core/process/viewer_messages.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"

#include <utility>

#include "app/core/process/viewer_messages.h"

namespace velk::app {

void viewer_on_textures_ready(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  if (!m.workers.renderer) return;
  // Finishing a texture queues device work and holds the thread: an owed
  // frame and a waiting key go first.
  if ((m.frame.frame_owed || viewer.host().key_press_waiting()) && !viewer.strip_layout()) {
    m.frame.uploads_held = true;
    return;
  }
  if (std::exchange(m.frame.preupload_held, false)) viewer.preupload_nearby_pages();
  const bool awaited = m.workers.renderer->take_uploads();
  // A lost device is rebuilt at the end of the message.
  if (m.workers.renderer->lost() || !awaited || !viewer.strip_layout()) return;
  if (m.flow.strip_moving)
    m.flow.strip_refresh_pending = true;
  else
    viewer.refresh_strip_batched();
}

void viewer_release_held_uploads(ViewerCore& viewer) {
  WindowFrame& f = viewer.model().frame;
  f.frame_owed = false;
  const bool held = std::exchange(f.uploads_held, false) | f.preupload_held;
  // Posted: the frame's present is queued on the device before the uploads.
  if (held && !viewer.host().post(kMsgTexturesReady, 0, 0)) viewer_on_textures_ready(viewer);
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
