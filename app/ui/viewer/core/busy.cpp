/*
 * Folds the viewer's unfinished work into one bit mask, reading its state without changing it.
 */
#include "app/ui/viewer/core/busy.h"

#include "app/ui/viewer/core/core.h"

namespace velk::app {

uint32_t viewer_busy(const ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  const PageCache& cache = m.book.cache;
  uint32_t busy = 0;
  if (viewer.animating()) busy |= kBusyMotion;
  if (!cache.pages_in_flight.empty() || !cache.regions_in_flight.empty() || cache.pending_detail) busy |= kBusyPages;
  if (m.frame.redraw_pending || m.frame.batch_depth > 0) busy |= kBusyRedraw;
  // The queue is thread-local, so this sees only the calling thread's tasks.
  if (!viewer_task_queue().empty()) busy |= kBusyTasks;
  return busy;
}

}  // namespace velk::app
