/*
 * Builds one request at a time on a thread that the first request() starts. request() leaves its
 * job in `waiting_`; run() takes it out under `mutex_` but builds with the lock released, so
 * request() and cancel() need not wait for a build.
 */
#include "app/core/command/info_worker.h"

namespace velk::app {

InfoWorker::InfoWorker(UiNotifier<InfoDelivery> notifier, InfoTextBuilder build)
    : notifier_(std::move(notifier)), build_(std::move(build)) {
  if (!build_) build_ = [](const PageSource& page, KnownSize size) { return image_info_text(page, size); };
}

InfoWorker::~InfoWorker() {
  {
    // Set under the lock so run() cannot miss the stop between testing its condition and sleeping;
    // the join comes after the unlock because run() needs the lock to leave.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    waiting_.reset();
  }
  wake_.notify_all();
  thread_.reset();  // joins
}

bool InfoWorker::request(InfoRequest request) {
  {
    std::lock_guard lock(mutex_);
    if (waiting_) ++replaced_;
    waiting_ = std::move(request);
  }
  wake_.notify_all();
  if (!thread_) {
    thread_ = start_worker_thread("image info", [this] { run(); });
    if (!thread_) {
      // With no thread to take it the request is withdrawn; the next request() tries the start
      // again.
      std::lock_guard lock(mutex_);
      waiting_.reset();
      return false;
    }
  }
  return true;
}

void InfoWorker::cancel() {
  std::lock_guard lock(mutex_);
  waiting_.reset();
}

uint64_t InfoWorker::built() const {
  std::lock_guard lock(mutex_);
  return built_;
}

uint64_t InfoWorker::replaced() const {
  std::lock_guard lock(mutex_);
  return replaced_;
}

void InfoWorker::run() {
  for (;;) {
    InfoRequest next;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || waiting_; });
      if (stopping_) return;
      next = std::move(*waiting_);
      waiting_.reset();
    }
    InfoContent content = build_(next.page, next.known_size);
    {
      std::lock_guard lock(mutex_);
      ++built_;
      if (stopping_) return;
    }
    notifier_.notify(InfoDelivery{next.id, std::move(content)});
  }
}

}  // namespace velk::app
