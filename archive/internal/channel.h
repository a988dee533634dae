// Bounded channels between a decoder thread and the readers it feeds: one
// sending end, one receiving end, blocking send and receive, and a gone peer
// reported instead of waited for. The channels of one backend share a hub;
// closing the hub (the backend's release) makes every send that would block
// fail at once, so a decoder thread never waits on a reader nobody reads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velk::archive::channel {

struct Hub {
  std::mutex lock;
  std::condition_variable changed;
  bool closed = false;

  void close() {
    {
      std::lock_guard guard(lock);
      closed = true;
    }
    changed.notify_all();
  }
  bool is_closed() {
    std::lock_guard guard(lock);
    return closed;
  }
};

template <class T>
struct State {
  std::shared_ptr<Hub> hub;
  std::deque<T> queue;
  size_t capacity = 1;
  bool sender_alive = true;
  bool receiver_alive = true;
};

enum class SendResult { Sent, Gone, Closed };

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<State<T>> state) : state_(std::move(state)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { drop(); }

  explicit operator bool() const { return state_ != nullptr; }

  // Blocks while the channel is full and its reader is there.
  SendResult send(T value) { return put(std::move(value), true); }
  // Never blocks: a full channel fails as Closed.
  SendResult try_send(T value) { return put(std::move(value), false); }

 private:
  SendResult put(T value, bool wait) {
    if (!state_) return SendResult::Gone;
    Hub& hub = *state_->hub;
    {
      std::unique_lock guard(hub.lock);
      for (;;) {
        if (!state_->receiver_alive) return SendResult::Gone;
        if (state_->queue.size() < state_->capacity) break;
        if (hub.closed || !wait) return SendResult::Closed;
        hub.changed.wait(guard);
      }
      state_->queue.push_back(std::move(value));
    }
    hub.changed.notify_all();
    return SendResult::Sent;
  }
  void drop() {
    if (!state_) return;
    Hub& hub = *state_->hub;
    {
      std::lock_guard guard(hub.lock);
      state_->sender_alive = false;
    }
    hub.changed.notify_all();
    state_.reset();
  }
  std::shared_ptr<State<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<State<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { drop(); }

  // The next message; none once the sender is gone and nothing is left.
  std::optional<T> recv() {
    if (!state_) return std::nullopt;
    Hub& hub = *state_->hub;
    std::optional<T> out;
    {
      std::unique_lock guard(hub.lock);
      hub.changed.wait(guard, [&] { return !state_->queue.empty() || !state_->sender_alive; });
      if (state_->queue.empty()) return std::nullopt;
      out.emplace(std::move(state_->queue.front()));
      state_->queue.pop_front();
    }
    hub.changed.notify_all();
    return out;
  }
  bool hub_closed() const { return state_ && state_->hub->is_closed(); }

 private:
  void drop() {
    if (!state_) return;
    // Messages left unread are destroyed after the lock: they may hold
    // channel ends of their own, on the same hub.
    std::deque<T> unread;
    Hub& hub = *state_->hub;
    {
      std::lock_guard guard(hub.lock);
      state_->receiver_alive = false;
      unread.swap(state_->queue);
    }
    hub.changed.notify_all();
    state_.reset();
  }
  std::shared_ptr<State<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make(size_t capacity, std::shared_ptr<Hub> hub) {
  auto state = std::make_shared<State<T>>();
  state->hub = std::move(hub);
  state->capacity = capacity;
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace velk::archive::channel
