// How worker threads hand results to the viewer: an unbounded channel whose
// receiving end the viewer owns, and a notifier that sends on it and then
// wakes the viewer's window with its WM_APP+n message. Also the seam through
// which the book layer starts threads that post: the Windows program fills it
// with CreateThread (a thread of the C++ library is not a Wine thread and
// crashes in Win32 calls); elsewhere it starts an os::Thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velk::app {

// WM_APP+n message numbers of the book layer's workers.
inline constexpr uint32_t kWmApp = 0x8000;
inline constexpr uint32_t kMsgLoaderResult = kWmApp + 1;    // 32,769
inline constexpr uint32_t kMsgSourceListing = kWmApp + 2;   // 32,770
inline constexpr uint32_t kMsgCopyImageResult = kWmApp + 13;  // 32,781

// Unbounded, many senders, one receiver; any thread. Once the receiver is
// closed every send fails and gives its value back for release.
template <class T>
class Channel {
 public:
  // False when the receiver is gone; the value is then dropped here.
  bool send(T value) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    items_.push_back(std::move(value));
    return true;
  }
  std::optional<T> try_receive() {
    std::lock_guard lock(mutex_);
    std::optional<T> v;
    if (items_.empty()) return v;
    v.emplace(std::move(items_.front()));
    items_.pop_front();
    return v;
  }
  // The receiver is gone: what is waiting is released, later sends fail.
  void close_receiver() {
    std::deque<T> dropped;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      dropped.swap(items_);
    }
  }
  bool receiver_closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  // A sender's wake-up post failed: the receiver drains at its next message.
  void note_failed_post() { failed_post_.store(true); }
  bool take_failed_post() { return failed_post_.exchange(false); }

 private:
  mutable std::mutex mutex_;
  std::deque<T> items_;
  bool closed_ = false;
  std::atomic<bool> failed_post_{false};
};

// Posts `message` to `window` (wParam and lParam 0); false when the post
// failed. The Windows program posts with PostMessageW; tests count.
using PostMessageFn = bool (*)(uintptr_t window, uint32_t message);

template <class T>
struct UiNotifier {
  std::shared_ptr<Channel<T>> channel;
  uintptr_t window = 0;
  uint32_t message = 0;
  PostMessageFn post = nullptr;

  // Sends, then posts. False (and nothing posted) when the viewer is gone.
  // A failed post marks the channel, so the result is not left waiting for a
  // next notification that may never come.
  bool notify(T value) const {
    if (!channel->send(std::move(value))) return false;
    if (post && !post(window, message)) channel->note_failed_post();
    return true;
  }
};

// A started worker; dropping it joins the thread.
class WorkerThread {
 public:
  WorkerThread() = default;
  explicit WorkerThread(std::function<void()> join) : join_(std::move(join)) {}
  WorkerThread(WorkerThread&& o) noexcept : join_(std::exchange(o.join_, nullptr)) {}
  WorkerThread& operator=(WorkerThread&& o) noexcept {
    if (this != &o) {
      join();
      join_ = std::exchange(o.join_, nullptr);
    }
    return *this;
  }
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  ~WorkerThread() { join(); }

  bool joinable() const { return bool(join_); }
  void join() {
    if (auto j = std::exchange(join_, nullptr)) j();
  }

 private:
  std::function<void()> join_;
};

// Starts `body` on a new thread; none when the system has no thread to give.
using ThreadStarter = std::optional<WorkerThread> (*)(std::string_view name, std::function<void()> body);

// Replaces the starter (null restores the os::Thread one). Set once at start-up.
void set_worker_thread_starter(ThreadStarter starter);
std::optional<WorkerThread> start_worker_thread(std::string_view name, std::function<void()> body);

}  // namespace velk::app
