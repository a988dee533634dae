/*
 * Carries page decode jobs from the viewer through a mutex-guarded ring to worker threads and
 * sends the results back. A loader thread takes the front job, lists it as running with a cancel
 * flag, reads the page's bytes, decodes them, picks a colour transform and notifies the viewer.
 * That flag joins both sides: cancel_running sets or clears it, and end_cancelled decides under
 * the queue's lock whether a stopped decode runs again or its page joins the dropped list. Archive
 * reads are also noted in a process-wide list while they last. A separate worker lists the folder
 * around one opened file.
 */
#include "app/core/loading/loader.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "app/core/base/app_messages.h"
#include "app/core/base/paths.h"
#include "app/core/book/book_open.h"
#include "image/decode_context.h"
#include "image/formats.h"
#include "image/messages.h"
#include "kit/core/fatal.h"
#include "kit/core/os.h"
#include "kit/core/os_wait.h"

namespace velk::app {

// The queue's lock: a thread that fails while holding it leaves it poisoned,
// and every later lock is a broken invariant.
class LoaderQueue::Lock {
 public:
  // The members initialise in declaration order, so the mutex is held before poisoned_ is read.
  // exceptions_ records the exceptions already in flight, so a lock taken during unwinding is not
  // blamed for them.
  explicit Lock(const LoaderQueue& q) : q_(q), lock_(q.mutex_), exceptions_(std::uncaught_exceptions()) {
    if (q_.poisoned_) fatal("loader queue: the lock is poisoned");
  }
  ~Lock() {
    // A higher count than at construction means an exception is leaving this scope, perhaps with
    // the ring half changed. The mark is written under the mutex, since lock_ is released after
    // this body.
    if (std::uncaught_exceptions() > exceptions_) const_cast<LoaderQueue&>(q_).poisoned_ = true;
  }
  std::unique_lock<std::mutex>& lock() { return lock_; }

 private:
  const LoaderQueue& q_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_;
};

// Makes room for `needed` jobs in total, at least doubling: 17 jobs in a ring of 16 give 32 slots.
// The jobs are laid out from slot 0, because their old positions depend on the old size.
void LoaderQueue::grow_locked(size_t needed) {
  if (needed <= ring_.size()) return;
  std::vector<LoaderJob> grown(std::max({needed, ring_.size() * 2, size_t(16)}));
  for (size_t i = 0; i < count_; ++i) grown[i] = std::move(ring_[(head_ + i) % ring_.size()]);
  ring_ = std::move(grown);
  head_ = 0;
}

// Needs a free slot: on a full ring it would overwrite the front job, and on an empty one the
// remainder would divide by zero. Callers grow the ring first.
void LoaderQueue::push_back_locked(LoaderJob job) { ring_[(head_ + count_++) % ring_.size()] = std::move(job); }

// Called after the lock is released, so a woken thread need not queue for the mutex behind its
// waker. The counter must change before the wake, or a thread about to wait on the old value could
// sleep through it.
void LoaderQueue::wake() {
  wake_.fetch_add(1);
  os::wake_waiters(wake_);
}

void LoaderQueue::submit(LoaderJob job) {
  {
    Lock lock(*this);
    grow_locked(count_ + 1);
    // Steps the front back one slot; adding the size first keeps the unsigned value from wrapping
    // below zero. In a ring of 16, head 0 becomes 15.
    head_ = (head_ + ring_.size() - 1) % ring_.size();
    ring_[head_] = std::move(job);
    ++count_;
  }
  wake();
}

void LoaderQueue::append(std::vector<LoaderJob> jobs) {
  if (jobs.empty()) return;
  {
    Lock lock(*this);
    grow_locked(count_ + jobs.size());
    for (LoaderJob& job : jobs) push_back_locked(std::move(job));
  }
  wake();
}

std::vector<PageSource> LoaderQueue::take_queued() {
  std::vector<LoaderJob> taken;
  {
    Lock lock(*this);
    taken.reserve(count_);
    for (size_t i = 0; i < count_; ++i) taken.push_back(std::move(ring_[(head_ + i) % ring_.size()]));
    // Resets the vacated slots, so the idle ring keeps nothing of the jobs taken.
    for (size_t i = 0; i < count_; ++i) ring_[(head_ + i) % ring_.size()] = LoaderJob{};
    head_ = 0;
    count_ = 0;
  }
  std::vector<PageSource> pages;
  pages.reserve(taken.size());
  for (LoaderJob& job : taken) pages.push_back(std::move(job.source));
  return pages;
}

// Closes the gaps in place: of A, B, C, D with B refused, C moves to the second slot, D to the
// third, and the fourth is cleared. `keep` runs with the mutex held, so it must not call back into
// the queue.
std::vector<LoaderJob> LoaderQueue::retain_queued(const std::function<bool(const LoaderJob&)>& keep) {
  std::vector<LoaderJob> removed;
  Lock lock(*this);
  size_t kept = 0;
  for (size_t i = 0; i < count_; ++i) {
    LoaderJob& job = ring_[(head_ + i) % ring_.size()];
    if (!keep(job)) {
      removed.push_back(std::move(job));
      continue;
    }
    if (kept != i) ring_[(head_ + kept) % ring_.size()] = std::move(job);
    ++kept;
  }
  for (size_t i = kept; i < count_; ++i) ring_[(head_ + i) % ring_.size()] = LoaderJob{};
  count_ = kept;
  return removed;
}

size_t LoaderQueue::remove_queued(const std::function<bool(const PageSource&)>& drop) {
  // The removed jobs go after the lock: a book may go with them.
  return retain_queued([&](const LoaderJob& job) { return !drop(job.source); }).size();
}

std::optional<LoaderJob> LoaderQueue::take_next() {
  Lock lock(*this);
  while (count_ == 0 && !closed_) {
    // Read under the lock, incremented after a producer's unlock: a job
    // queued at any moment after the check changes the value waited on.
    const uint32_t seen = wake_.load();
    // The mutex is released for the wait, otherwise no producer could queue a job or close the
    // queue.
    lock.lock().unlock();
    os::wait_while_equal(wake_, seen);
    lock.lock().lock();
    // The check in Lock's constructor covered the first hold; another thread may have failed
    // during the wait.
    if (poisoned_) fatal("loader queue: the lock is poisoned");
  }
  // Closing wins over waiting jobs: they stay in the ring and are not handed out.
  if (closed_) return std::nullopt;
  LoaderJob job = std::move(ring_[head_]);
  ring_[head_] = LoaderJob{};
  head_ = (head_ + 1) % ring_.size();
  --count_;
  return job;
}

void LoaderQueue::close() {
  {
    Lock lock(*this);
    closed_ = true;
  }
  wake();
}

size_t LoaderQueue::queued() const {
  Lock lock(*this);
  return count_;
}

// The returned pointer is also the identity of the running entry, by which end_running and
// end_cancelled find it. The entry holds a copy of the job, so cancel_running can examine it while
// the thread uses its own.
std::shared_ptr<std::atomic<bool>> LoaderQueue::begin_running(const LoaderJob& job) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  Lock lock(*this);
  running_.push_back({job, cancel});
  return cancel;
}

void LoaderQueue::end_running(const std::shared_ptr<std::atomic<bool>>& cancel) {
  Lock lock(*this);
  std::erase_if(running_, [&](const Running& r) { return r.cancel == cancel; });
}

bool LoaderQueue::end_cancelled(const std::shared_ptr<std::atomic<bool>>& cancel) {
  Lock lock(*this);
  const auto it = std::find_if(running_.begin(), running_.end(), [&](const Running& r) { return r.cancel == cancel; });
  if (it == running_.end()) fatal("loader queue: a cancelled job that was not running");
  // The flag is read under the lock that cancel_running holds while storing it, so the choice
  // cannot change halfway. On true the entry stays listed, and the caller has to run the job
  // again.
  if (!cancel->load()) return true;
  dropped_.push_back(std::move(it->job));
  running_.erase(it);
  return false;
}

void LoaderQueue::cancel_running(const std::function<bool(const LoaderJob&)>& unwanted) {
  Lock lock(*this);
  for (Running& r : running_) {
    // The predicate is not asked about thumbnail and region jobs; their flag is simply stored as
    // false.
    const bool may_cancel = r.job.generation != kThumbnailGeneration && !r.job.region;
    r.cancel->store(may_cancel && unwanted(r.job));
    r.cancel->notify_all();  // for a decoder that waits on the flag
  }
}

std::vector<PageSource> LoaderQueue::take_dropped(uint64_t generation) {
  std::vector<LoaderJob> taken;
  {
    Lock lock(*this);
    // Swapping empties the list at once, and the jobs of other generations are destroyed after the
    // lock is released.
    taken.swap(dropped_);
  }
  std::vector<PageSource> pages;
  for (LoaderJob& job : taken)
    if (job.generation == generation) pages.push_back(std::move(job.source));
  return pages;
}

size_t LoaderQueue::running() const {
  Lock lock(*this);
  return running_.size();
}

void loader_submit(LoaderQueue& queue, LoaderJob job) { queue.submit(std::move(job)); }
std::vector<PageSource> take_queued_requests(LoaderQueue& queue) { return queue.take_queued(); }

namespace {

struct ReadsInProgress {
  std::mutex mutex;
  std::vector<PageReadInProgress> entries;
};
ReadsInProgress& reads_in_progress() {
  static ReadsInProgress r;
  return r;
}

Result<PageBytes, std::string> read_file_page(const std::string& path) {
  auto file = os::File::open_read(path);
  if (!file) return Err(os_error_text(path, file.error()).message);
  auto size = file->size();
  if (!size) return Err(os_error_text(path, size.error()).message);
  // A file of an image's name can be of any size: refuse it before allocating.
  if (*size > kMaxFilePageBytes)
    return Err(fmt::format("{}: {}", path_display_text(path), app_msg_text(AppMsg::ArchiveTooLarge)));
  PageBytes out;
  out.owned.resize(size_t(*size));
  size_t done = 0;
  // A read may return fewer bytes than asked for, so it continues from `done` until the buffer is
  // full or the file ends.
  while (done < out.owned.size()) {
    auto n = file->read_at(done, std::span(out.owned).subspan(done));
    if (!n) return Err(os_error_text(path, n.error()).message);
    if (*n == 0) break;  // the file shrank since its size was taken
    done += *n;
  }
  // Cuts off the zero-filled tail left when the file ended early.
  out.owned.resize(done);
  return out;
}

}  // namespace

PageReadRegistration::PageReadRegistration(PageSource page) : page_(std::move(page)) {
  ReadsInProgress& r = reads_in_progress();
  std::lock_guard lock(r.mutex);
  r.entries.push_back({page_, os::monotonic_ns()});
}

PageReadRegistration::~PageReadRegistration() {
  ReadsInProgress& r = reads_in_progress();
  std::lock_guard lock(r.mutex);
  const auto it = std::find_if(r.entries.begin(), r.entries.end(),
                               [&](const PageReadInProgress& e) { return page_source_eq(e.page, page_); });
  if (it == r.entries.end()) fatal("page reads in progress: the entry of a read is gone");
  *it = std::move(r.entries.back());
  // The last entry has filled the gap, so the list keeps no order.
  r.entries.pop_back();
}

std::vector<PageReadInProgress> page_reads_in_progress() {
  ReadsInProgress& r = reads_in_progress();
  std::lock_guard lock(r.mutex);
  return r.entries;
}

Result<PageBytes, std::string> read_page_bytes(const PageSource& page) {
  if (const auto* f = std::get_if<FilePage>(&page)) return read_file_page(f->path);
  if (const auto* a = std::get_if<ArchivePage>(&page)) {
    if (!a->book) fatal("read_page_bytes: an archive page without its book");
    // Lives until the return, so the entry is removed whether the read succeeds or fails.
    const PageReadRegistration registered(page);
    auto bytes = read_archive_page(*a->book, a->page_index);
    if (!bytes) return Err(std::move(bytes.error().message));
    return std::move(bytes).value();
  }
  const auto& m = std::get<MemorySource>(page);
  if (!m.page) fatal("read_page_bytes: a memory page without its bytes");
  PageBytes out;
  // No copy is made: the span points into the memory page, which `page` must keep alive.
  out.borrowed = m.page->bytes;
  return out;
}

std::shared_ptr<const image::DecodedImage> hold_decoded_page(image::DecodedImage image) {
  return std::shared_ptr<const image::DecodedImage>(new image::DecodedImage(std::move(image)),
                                                    [](const image::DecodedImage* page) {
                                                      // Casting const away is allowed because the object
                                                      // was created non-const above. The pixels must be
                                                      // moved out before the delete, which would otherwise
                                                      // free them.
                                                      auto* owned = const_cast<image::DecodedImage*>(page);
                                                      image::recycle_canvas(std::move(owned->pixels));
                                                      delete owned;
                                                    });
}

LoaderResult run_loader_job(const LoaderJob& job, const LoaderColorSettings& color, const std::atomic<bool>* cancel) {
  // Starts out as a failed read, so the early return below needs to fill in just the error text.
  LoaderResult result{std::string(), job, 0, kFormatReadFailed};
  auto bytes = read_page_bytes(job.source);
  if (!bytes) {
    result.outcome = std::move(bytes.error());
    return result;
  }
  // This view needs both `bytes` and the job's page to stay alive until the format is detected at
  // the end.
  const std::span<const uint8_t> data = bytes->bytes();
  result.byte_count = data.size();
  // decode_page is not given the flag, so this must be in place before it is called.
  const image::ScopedDecodeCancel polled(cancel);
  auto decoded = decode_page(job, data);
  if (!decoded) {
    result.cancelled = decoded.error().is(image::ImageMsg::DecodeCancelled);
    result.outcome = std::move(decoded.error().text);
  } else {
    const image::DecodeOptions hint = page_extension_hint(job.source);
    std::shared_ptr<const std::vector<uint8_t>> profile;
    // `profile` holds a reference while `target` points into its bytes, even if the settings hand
    // out another profile meanwhile.
    if (color.monitor_profile.load() && color.monitor_icc_profile) profile = color.monitor_icc_profile();
    std::optional<std::span<const uint8_t>> target;
    if (profile) target = std::span<const uint8_t>(*profile);
    result.outcome = DecodedPage{hold_decoded_page(std::move(decoded).value()),
                                 image::color_transform_for_image(data, hint, target)};
  }
  // Runs after a failed decode too, so an error result still carries the detected format.
  result.format = uint8_t(image::detect_image_format(data));
  return result;
}

void loader_thread_main(const std::shared_ptr<LoaderQueue>& queue, const UiNotifier<LoaderResult>& notifier,
                        const std::shared_ptr<const LoaderColorSettings>& color) {
  while (auto job = queue->take_next()) {
    const std::shared_ptr<std::atomic<bool>> cancel = queue->begin_running(*job);
    std::optional<LoaderResult> result;
    for (;;) {
      result = run_loader_job(*job, *color, cancel.get());
      // Leaves the loop for a finished job, or for a cancelled one nobody wants; a job wanted
      // again is rerun with the same flag.
      if (!result->cancelled || !queue->end_cancelled(cancel)) break;
    }
    // A cancelled job has left the running list, its page among the dropped.
    if (result->cancelled) continue;
    // Comes before the notification, so the job is off the running list by the time the viewer can
    // see its result.
    queue->end_running(cancel);
    if (!notifier.notify(std::move(*result))) return;
  }
}

std::vector<WorkerThread> start_loader_threads(std::shared_ptr<LoaderQueue> queue, UiNotifier<LoaderResult> notifier,
                                               std::shared_ptr<const LoaderColorSettings> color) {
  std::vector<WorkerThread> threads;
  for (int i = 1; i <= 2; ++i) {
    // Each thread's function copies the shared pointers, so the queue and settings outlive the
    // caller's own references.
    auto t = start_worker_thread(fmt::format("velk-loader-{}", i),
                                 [queue, notifier, color] { loader_thread_main(queue, notifier, color); });
    if (t) threads.push_back(std::move(*t));
  }
  return threads;
}

SourceListingResult list_source_folder(std::string_view path) {
  const std::string folder = parent_or_dot(path);
  auto listed = list_folder_pages(folder);
  if (!listed) return Err(os_error_text(folder, listed.error()));
  const std::string_view name = path_last_component(path);
  SourceListing out;
  out.pages.reserve(listed->size() + 1);
  bool present = false;
  for (std::string& p : *listed) {
    present = present || path_last_component(p) == name;
    out.pages.push_back(FilePage{std::move(p)});
  }
  // The opened file is a page even when its extension is not an image's.
  if (!present) out.pages.push_back(FilePage{join_path(folder, name)});
  sort_pages_natural(out.pages);
  for (size_t i = 0; i < out.pages.size(); ++i) {
    // The place is searched after sorting, since sorting moves the opened file. It compares last
    // components, as the check for its presence did.
    if (path_last_component(std::get<FilePage>(out.pages[i]).path) == name) {
      out.start = i;
      break;
    }
  }
  return out;
}

void source_thread_main(const std::string& path, const UiNotifier<SourceListingResult>& notifier) {
  // Dropped when the viewer is gone; the window is posted to in either case.
  (void)notifier.channel->send(list_source_folder(path));
  // Posted after the send, so the result is already in the channel when the window handles the
  // message.
  if (notifier.post) notifier.post(notifier.window, notifier.message);
}

}  // namespace velk::app
