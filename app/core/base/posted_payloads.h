// Payloads that travel with a posted window message. A message's lParam is
// never a pointer: the payload is boxed in this process's table and the
// message carries its id, so a message forged by another process names no
// memory. Ids are issued here and each is taken once; an unknown id (or one
// of another payload type) gives nothing. Any thread.
#pragma once

#include <any>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

namespace velk::app {

// Posts `message` with both parameters; false when the system refused.
using PostParamsFn = bool (*)(uintptr_t window, uint32_t message, uint64_t wparam, int64_t lparam);

class PostedPayloads {
 public:
  PostedPayloads();

  template <class T>
  uint64_t put(T value) {
    std::lock_guard lock(mutex_);
    const uint64_t id = issue_locked();
    entries_.emplace(id, std::any(std::move(value)));
    return id;
  }

  // The payload of `id` when it is one of this table's and of type T; it
  // leaves the table either way once found.
  template <class T>
  std::optional<T> take(uint64_t id) {
    std::any boxed;
    {
      std::lock_guard lock(mutex_);
      const auto it = entries_.find(id);
      if (it == entries_.end()) return std::nullopt;
      boxed = std::move(it->second);
      entries_.erase(it);
    }
    if (T* value = std::any_cast<T>(&boxed)) return std::move(*value);
    return std::nullopt;
  }

  size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

 private:
  uint64_t issue_locked();

  mutable std::mutex mutex_;
  std::unordered_map<uint64_t, std::any> entries_;
  uint64_t next_ = 0;
  uint64_t key_ = 0;
};

// The process's table.
PostedPayloads& posted_payloads();

// Boxes the value and posts its id as lParam; when the post fails the entry
// is taken back at once. True when posted.
template <class T>
bool post_payload(PostParamsFn post, uintptr_t window, uint32_t message, uint64_t wparam, T value) {
  PostedPayloads& table = posted_payloads();
  const uint64_t id = table.put(std::move(value));
  if (post && post(window, message, wparam, int64_t(id))) return true;
  (void)table.take<T>(id);
  return false;
}

}  // namespace velk::app
