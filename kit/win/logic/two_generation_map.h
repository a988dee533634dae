// A bounded cache that ages entries without a sweep: two hash maps, current
// and previous. A hit in the previous map moves the entry to the current one;
// an insert into a full current map drops the previous one and starts anew.
// An entry not looked up between two rotations is gone after the second.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>

namespace velk::kit {

template <class K, class V, class Hash = std::hash<K>, class Eq = std::equal_to<>>
class TwoGenerationMap {
 public:
  static constexpr size_t kGeneration = 2048;

  // A pointer to the value, valid until the next insert or lookup; null on a miss.
  template <class Q>
  V* find(const Q& key) {
    if (auto it = current_.find(key); it != current_.end()) return &it->second;
    auto it = previous_.find(key);
    if (it == previous_.end()) return nullptr;
    auto node = previous_.extract(it);
    rotate_if_full();
    auto placed = current_.insert(std::move(node));
    return &placed.position->second;
  }

  // Replaces the value of an equal key.
  V& insert(K key, V value) {
    rotate_if_full();
    auto [it, fresh] = current_.insert_or_assign(std::move(key), std::move(value));
    return it->second;
  }

  void clear() {
    current_.clear();
    previous_.clear();
  }
  size_t current_size() const { return current_.size(); }
  size_t previous_size() const { return previous_.size(); }

 private:
  void rotate_if_full() {
    if (current_.size() < kGeneration) return;
    previous_ = std::move(current_);
    current_.clear();
  }

  std::unordered_map<K, V, Hash, Eq> current_;
  std::unordered_map<K, V, Hash, Eq> previous_;
};

}  // namespace velk::kit
