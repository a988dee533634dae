#include "app/ui/viewer/pages/page_probe.h"

#include "app/core/base/app_log.h"
#include "app/core/loading/page_size_probe.h"
#include "app/core/process/run_markers.h"
#include "app/core/process/viewer_messages.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"

namespace velk::app {

void stop_prefetch(ViewerCore& viewer) {
  Workers& w = viewer.model().workers;
  if (w.prefetch_stop) w.prefetch_stop->store(true);
  w.prefetch_stop.reset();
  if (w.prefetch) w.prefetch->close_receiver();
  w.prefetch.reset();
}

void start_prefetch(ViewerCore& viewer) {
  stop_prefetch(viewer);
  ViewerModel& m = viewer.model();
  std::vector<PageSource> pages;
  for (const PageSource& page : m.book.pages)
    if (!std::holds_alternative<MemorySource>(page) && !m.book.cache.known_page_sizes.contains(page))
      pages.push_back(page);
  if (pages.empty()) return;
  PrefetchSink sink;
  sink.channel = std::make_shared<Channel<PageSizeResult>>();
  sink.stop = std::make_shared<std::atomic<bool>>(false);
  sink.window = m.workers.window;
  sink.message = kMsgPageSizes;
  sink.post = m.workers.post;
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::optional<WorkerThread> thread =
      start_worker_thread("page sizes", [pages = std::move(pages), sink, done]() mutable {
        (void)prefetch_thread_main(pages, std::move(sink));
        done->store(true);
      });
  if (!thread) return;
  m.workers.prefetch = sink.channel;
  m.workers.prefetch_stop = sink.stop;
  m.flow.source_threads.push_back(SourceThread{std::move(done), std::move(*thread)});
}

// The graphics half of WM_APP+3 is the window's; here the probe starts when
// none runs yet (one that could not start at install gets its second chance),
// then the scan for runs that ended badly is joined once: one notice, also
// logged, when it found any.
void viewer_on_device_ready(ViewerCore& viewer) {
  if (!viewer.model().workers.prefetch) start_prefetch(viewer);
  const std::optional<std::vector<std::string>> notice = last_run_notice(join_start_log_thread());
  if (!notice) return;
  std::string text;
  for (const std::string& line : *notice) text += (text.empty() ? "" : " ") + line;
  log_event(LogLevel::Notice, LogCategory::Notice, text);
  viewer.set_notice(*notice, 0);
  viewer.refresh_after_turn();
}

}  // namespace velk::app
