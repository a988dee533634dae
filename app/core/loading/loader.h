// The loader: a queue of page decode jobs shared by the viewer and two loader
// threads, which read each page's bytes, decode them at the job's size and
// send the result to the viewer. Also the page reading that the loader, the
// animation thread and the copy-image job share, and the worker that lists
// the folder around a single opened file.
// Threads: the queue and page_reads_in_progress may be used from any thread;
// a job taken by a loader thread runs to completion unless the viewer marks
// it unwanted, when its decode is cancelled and its result never sent.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/core/base/ui_notifier.h"
#include "app/core/book/archive_book.h"
#include "app/core/book/page_source.h"
#include "app/core/loading/page_decode.h"
#include "image/color.h"
#include "image/decoded_image.h"
#include "kit/core/result.h"

namespace velk::app {

// One decode job: the page decoder's request (a whole page at its view size,
// or a region) and the viewer's load generation when the job was made.
struct LoaderJob : PageDecodeRequest {
  uint64_t generation = 0;  // all bits set for page-list thumbnails
};
inline constexpr uint64_t kThumbnailGeneration = ~uint64_t(0);

// The jobs waiting for a loader thread, front first, and the wake-up counter
// the threads wait on. Closing it ends the loader threads once their running
// jobs are done.
class LoaderQueue {
 public:
  LoaderQueue() = default;
  LoaderQueue(const LoaderQueue&) = delete;
  LoaderQueue& operator=(const LoaderQueue&) = delete;

  // Before everything queued.
  void submit(LoaderJob job);
  // After everything queued, in order; one wake-up for the batch.
  void append(std::vector<LoaderJob> jobs);
  // Empties the queue; the pages of the removed jobs, front first. Wakes nobody.
  std::vector<PageSource> take_queued();
  // Keeps the queued jobs `keep` accepts, in their order, under one hold of
  // the lock; the others come back, front first. Wakes nobody.
  std::vector<LoaderJob> retain_queued(const std::function<bool(const LoaderJob&)>& keep);
  // Removes the queued jobs whose page `drop` accepts, keeping the others in
  // order; how many went. Wakes nobody.
  size_t remove_queued(const std::function<bool(const PageSource&)>& drop);
  // Waits for the front job; none once the queue is closed.
  std::optional<LoaderJob> take_next();
  void close();

  size_t queued() const;
  uint32_t wake_count() const { return wake_.load(); }

  // A job a loader thread took and is running: its decode polls `cancel`.
  struct Running {
    LoaderJob job;
    std::shared_ptr<std::atomic<bool>> cancel;
  };
  // Records a taken job as running; the flag stays clear until cancel_running
  // marks the job unwanted.
  std::shared_ptr<std::atomic<bool>> begin_running(const LoaderJob& job);
  // The job's result was sent: it is no longer running.
  void end_running(const std::shared_ptr<std::atomic<bool>>& cancel);
  // The job's decode ended cancelled: true when the job was wanted again in
  // the meantime (run it again), else it ends unsent and its page is kept for
  // take_dropped.
  bool end_cancelled(const std::shared_ptr<std::atomic<bool>>& cancel);
  // Sets the flag of every running job `unwanted` accepts and clears it for
  // the others; thumbnail and region jobs are never cancelled.
  void cancel_running(const std::function<bool(const LoaderJob&)>& unwanted);
  // The pages of `generation` whose jobs ended cancelled and unsent since the
  // last call; those of other generations are forgotten.
  std::vector<PageSource> take_dropped(uint64_t generation);
  size_t running() const;

 private:
  class Lock;
  void push_back_locked(LoaderJob job);
  void grow_locked(size_t needed);
  void wake();

  mutable std::mutex mutex_;
  bool poisoned_ = false;
  bool closed_ = false;
  std::vector<LoaderJob> ring_;  // a ring: head_ is the front, count_ jobs from there
  size_t head_ = 0;
  size_t count_ = 0;
  std::atomic<uint32_t> wake_{0};
  std::vector<Running> running_;
  std::vector<LoaderJob> dropped_;
};

void loader_submit(LoaderQueue& queue, LoaderJob job);
std::vector<PageSource> take_queued_requests(LoaderQueue& queue);

struct DecodedPage {
  std::shared_ptr<const image::DecodedImage> image;
  image::ColorTransformRef transform;  // may be null
};
using LoaderOutcome = std::variant<DecodedPage, std::string>;

// The holder of a decoded page: when its last reference goes (the page cache
// drops pages the spread no longer wants on a page turn), the pixels go back
// to the canvas pool for the next page of the same size.
std::shared_ptr<const image::DecodedImage> hold_decoded_page(image::DecodedImage image);  // decoded, or the error text

inline constexpr uint8_t kFormatReadFailed = 254;
inline constexpr uint8_t kFormatUnknown = 255;

struct LoaderResult {
  LoaderOutcome outcome;
  LoaderJob job;  // its page, generation, kind and region
  uint64_t byte_count = 0;
  uint8_t format = kFormatReadFailed;  // the detected ImageFormat, 255 none, 254 not read
  bool cancelled = false;  // the decode stopped on the job's cancel flag
};

// What the loader threads read of the settings: the monitor_profile switch
// and the monitor's ICC profile (none when unknown).
struct LoaderColorSettings {
  std::atomic<bool> monitor_profile{false};
  std::function<std::shared_ptr<const std::vector<uint8_t>>()> monitor_icc_profile;
};

// The largest file page read whole (as for archive entries).
inline constexpr uint64_t kMaxFilePageBytes = uint64_t(4) << 30;

// A page's encoded bytes: owned, or borrowed from what the page source keeps
// alive (a memory page, the mapped file of a TIFF book); hold the page while
// using them. The error text is ready to show.
Result<PageBytes, std::string> read_page_bytes(const PageSource& page);

// One archive page being read now by read_page_bytes.
struct PageReadInProgress {
  PageSource page;
  uint64_t started_ns = 0;  // os::monotonic_ns
};
std::vector<PageReadInProgress> page_reads_in_progress();

// Holds an entry of page_reads_in_progress for as long as it lives; dropping
// it removes the first entry equal to its page.
class PageReadRegistration {
 public:
  explicit PageReadRegistration(PageSource page);
  ~PageReadRegistration();
  PageReadRegistration(const PageReadRegistration&) = delete;
  PageReadRegistration& operator=(const PageReadRegistration&) = delete;

 private:
  PageSource page_;
};

// One job: read, decode, colour transform, format. The decode polls `cancel`
// when given.
LoaderResult run_loader_job(const LoaderJob& job, const LoaderColorSettings& color,
                            const std::atomic<bool>* cancel = nullptr);

// The body of each loader thread: runs jobs until the queue is closed or the
// viewer's receiving end is gone.
void loader_thread_main(const std::shared_ptr<LoaderQueue>& queue, const UiNotifier<LoaderResult>& notifier,
                        const std::shared_ptr<const LoaderColorSettings>& color);

// The viewer's two loader threads (fewer when the system gives fewer).
std::vector<WorkerThread> start_loader_threads(std::shared_ptr<LoaderQueue> queue, UiNotifier<LoaderResult> notifier,
                                               std::shared_ptr<const LoaderColorSettings> color);

// The folder around a single opened file: its pages in natural order and the
// opened file's place among them (the file is always one of them).
struct SourceListing {
  std::vector<PageSource> pages;
  uint64_t start = 0;
};
using SourceListingResult = Result<SourceListing, BookOpenError>;
SourceListingResult list_source_folder(std::string_view path);
// Lists, sends the result and posts (WM_APP+2), then ends.
void source_thread_main(const std::string& path, const UiNotifier<SourceListingResult>& notifier);

}  // namespace velk::app
