// A registry in memory: keys by path (a created key makes its parents), each
// with its values (none is the default value), and a write or create that
// fails on request.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/process/assoc.h"

namespace velk::app {

// Handles map to paths in open_, and each operation on a handle goes through that path to keys.
// Tests can fill and inspect keys directly, and open_count shows handles left unclosed. Paths and
// names compare by exact case.
class FakeRegistry final : public Registry {
 public:
  using Values = std::map<std::optional<std::string>, std::string>;

  // The n-th string write from now (1 the next) fails with this status.
  int fail_write_at = 0;
  uint32_t fail_status = 5;
  // Counts write_string calls, failed ones included. fail_write_at is compared with this running
  // count, so after two writes the next one is number 3.
  int writes = 0;

  std::map<std::string, Values> keys;

  bool has_key(std::string_view path) const { return keys.contains(std::string(path)); }
  // A missing key and a missing value give the same empty answer.
  std::optional<std::string> value(std::string_view path, std::optional<std::string> name = std::nullopt) const {
    const auto key = keys.find(std::string(path));
    if (key == keys.end()) return std::nullopt;
    const auto v = key->second.find(name);
    if (v == key->second.end()) return std::nullopt;
    return v->second;
  }
  // Prepares a test's registry without opening a handle or counting as a write.
  void set(std::string_view path, std::optional<std::string> name, std::string text) {
    make(std::string(path));
    keys[std::string(path)][std::move(name)] = std::move(text);
  }
  size_t open_count() const { return open_.size(); }

  // An existing key keeps its values, since make adds only what is missing.
  uint32_t create_key(std::string_view path, Key& key) override {
    make(std::string(path));
    key = issue(path);
    return 0;
  }
  std::optional<Key> open_key(std::string_view path, bool) override {
    if (!has_key(path)) return std::nullopt;
    return issue(path);
  }
  void close_key(Key key) override { open_.erase(key); }
  uint32_t write_string(Key key, std::optional<std::string_view> name, std::string_view text) override {
    // The count rises before the comparison, so 0 never matches. A failing write stores nothing,
    // and later ones succeed again.
    if (++writes == fail_write_at) return fail_status;
    // at throws for a handle that was closed or never issued, so such a use does not pass
    // unnoticed.
    keys[open_.at(key)][name ? std::optional<std::string>(std::string(*name)) : std::nullopt] = std::string(text);
    return 0;
  }
  uint32_t delete_value(Key key, std::string_view name) override {
    keys[open_.at(key)].erase(std::string(name));
    return 0;
  }
  uint32_t delete_tree(std::string_view path) override {
    // The trailing backslash keeps siblings out: deleting "A\B" removes "A\B\C" but leaves "A\BC".
    const std::string prefix = std::string(path) + "\\";
    for (auto it = keys.begin(); it != keys.end();)
      it = (it->first == path || it->first.starts_with(prefix)) ? keys.erase(it) : std::next(it);
    return 0;
  }
  std::optional<std::string> read_string(Key key, std::optional<std::string_view> name) override {
    return value(open_.at(key), name ? std::optional<std::string>(std::string(*name)) : std::nullopt);
  }
  std::string error_text(uint32_t status) override {
    return status == 5 ? "Access is denied." : "status " + std::to_string(status);
  }

 private:
  // Walks up from the full path: "A\B\C" adds itself, then "A\B", then "A".
  void make(std::string path) {
    for (;;) {
      keys.try_emplace(path);
      const size_t slash = path.rfind('\\');
      if (slash == std::string::npos) return;
      path.resize(slash);
    }
  }
  // Numbers start at 1 and are not reused, so opening one path twice gives two handles that must
  // each be closed.
  Key issue(std::string_view path) {
    open_[++next_] = std::string(path);
    return next_;
  }

  std::map<Key, std::string> open_;
  Key next_ = 0;
};

}  // namespace velk::app
