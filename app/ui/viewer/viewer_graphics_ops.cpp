// The viewer's graphics operations: the render thread's replies (WM_APP+28)
// and the text warm-up after the first frame.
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

}  // namespace velk::app
