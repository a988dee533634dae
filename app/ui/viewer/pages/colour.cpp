/*
 * Works out page colour transforms off the UI thread and merges the finished ones into the page
 * cache. start_colour_job marks the page in pending_colour and keeps its thread and result channel
 * together in colour_jobs. The notifier's message later leads to viewer_on_colour_converted, which
 * polls the jobs without waiting, removes those that have answered and refreshes the view at most
 * once per call.
 */
#include "app/ui/viewer/pages/colour.h"

#include "app/core/base/app_log.h"
#include "app/core/loading/page_decode.h"
#include "app/core/process/viewer_messages.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"

namespace velk::app {

bool start_colour_job(ViewerCore& viewer, const PageSource& page, PageBytesRef bytes) {
  ViewerModel& m = viewer.model();
  auto results = std::make_shared<Channel<image::ColorTransformRef>>();
  const UiNotifier<image::ColorTransformRef> notifier{results, m.workers.window, kMsgColourConverted, m.workers.post};
  ColourTarget target;
  if (const std::shared_ptr<LoaderColorSettings>& color = m.workers.loader_color) {
    target.monitor_profile = color->monitor_profile.load();
    target.monitor_icc_profile = color->monitor_icc_profile;
  }
  // The lambda captures by value, so the thread never reaches into the viewer model, and it works
  // with the monitor settings as they were when the job started.
  std::optional<WorkerThread> thread =
      start_worker_thread("colour", [options = page_extension_hint(page), notifier, bytes = std::move(bytes), target] {
        colour_convert_thread_main(options, notifier, bytes, target);
      });
  if (!thread) {
    log_event(LogLevel::Warning, LogCategory::Page, "Couldn't start the colour job of " + page_display_name(page));
    return false;
  }
  m.book.pending_colour.insert(page);
  m.book.colour_jobs.push_back(ColourJob{page, std::move(results), std::move(*thread)});
  return true;
}

void viewer_on_colour_converted(ViewerCore& viewer) {
  BookPages& b = viewer.model().book;
  // 1. The answered jobs leave; a job still working stays.
  std::vector<std::pair<PageSource, image::ColorTransformRef>> answers;
  std::erase_if(b.colour_jobs, [&](ColourJob& job) {
    std::optional<image::ColorTransformRef> answer = job.results->try_receive();
    if (!answer) return false;
    answers.emplace_back(job.page, std::move(*answer));
    return true;
  });

  // 2. A transform is kept only while its page is decoded; a page decoded
  // again later gets its transform from the loader.
  bool changed = false;
  for (auto& [page, transform] : answers) {
    // The pending mark goes even when the answer holds no transform, or the page would count as
    // waiting for ever.
    b.pending_colour.erase(page);
    if (!transform) continue;
    const auto it = b.cache.decoded_pages.find(page);
    // A cache entry may also hold an error text instead of an image, so finding the page isn't
    // enough.
    if (it == b.cache.decoded_pages.end() ||
        !std::holds_alternative<std::shared_ptr<const image::DecodedImage>>(it->second))
      continue;
    b.cache.page_transforms[page] = std::move(transform);
    changed = true;
  }

  // 3.
  if (!changed) return;
  if (viewer.strip_layout())
    viewer.refresh_strip_batched();
  else
    viewer.refresh_after_turn();
}

}  // namespace velk::app
