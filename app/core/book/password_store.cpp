/*
 * Keeps two password lists in one process-wide store and hands them to the archive library as
 * numbered candidates. Loading merges the saved lists behind whatever the store already holds, and
 * remembering a password passes a copy of the lists to the save callback. A typed password is
 * tried by putting it first in `recent`, opening the book, and undoing that step when it is
 * rejected. The store's lock is released around callbacks and opening, so the state is checked
 * again once the lock is retaken.
 */
#include "app/core/book/password_store.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/core/base/paths.h"
#include "app/core/book/book_open.h"
#include "app/core/book/natural_order.h"

namespace velk::app {
namespace {

using archive::Secret;

struct Store {
  std::mutex lock;
  bool loaded = false;
  PasswordLists lists;
  // Taken after `lock` when both are needed, never before it.
  std::mutex callbacks_lock;
  PasswordLoad load;
  PasswordSave save;
};

Store& store() {
  static Store s;
  return s;
}

void erase_password(std::vector<Secret>& list, const Secret& password) {
  list.erase(std::remove(list.begin(), list.end(), password), list.end());
}

bool contains(const std::vector<Secret>& list, const Secret& password) {
  return std::find(list.begin(), list.end(), password) != list.end();
}

// Puts the password first; what the cut to ten pushed out, if anything.
std::optional<Secret> push_recent(std::vector<Secret>& recent, const Secret& password) {
  // Removing the password first keeps the list free of duplicates: using a known password again
  // moves it to the front and pushes nothing out.
  erase_password(recent, password);
  recent.insert(recent.begin(), password);
  if (recent.size() <= kRecentPasswords) return std::nullopt;
  std::optional<Secret> evicted = std::move(recent.back());
  recent.resize(kRecentPasswords);
  return evicted;
}

// Returns copies, so that a callback runs with neither lock held. It can then use the store itself
// without a deadlock, and can be replaced while it runs.
std::pair<PasswordLoad, PasswordSave> callbacks() {
  Store& s = store();
  const std::lock_guard lock(s.callbacks_lock);
  return {s.load, s.save};
}

}  // namespace

std::string password_key(std::string_view path) {
  const auto info = os::path_info(path);
  // The size is part of the key, so a file that changes size no longer finds its password. A file
  // "A.zip" of 1200 bytes gives a key ending in "a.zip|1200"; a folder or an unreadable path ends
  // in "|0".
  return fmt::format("{}|{}", lower_case_text(valid_text(path)), info && !info->folder ? info->size : 0);
}

std::optional<Secret> RememberedPasswords::password(const archive::PasswordRequest& request) {
  // The candidates are fixed on the first request, so later changes to the store cannot shift the
  // numbering between attempts. Loading must come before the lock is taken, since it takes the
  // same non-recursive mutex.
  std::call_once(built_, [this] {
    ensure_passwords_loaded();
    const std::string key = password_key(path_);
    Store& s = store();
    const std::lock_guard lock(s.lock);
    for (const auto& [k, pw] : s.lists.by_archive)
      if (k == key) {
        candidates_.push_back(pw);
        break;
      }
    // Comparing with the front is enough because `recent` holds no duplicates: an own password B
    // with recent A, B, C gives B, A, C.
    for (const Secret& pw : s.lists.recent)
      if (candidates_.empty() || !(pw == candidates_.front())) candidates_.push_back(pw);
  });
  // Attempts count from 1; 0, or a number past the last candidate, gets no password.
  if (request.attempt == 0 || request.attempt > candidates_.size()) return std::nullopt;
  return candidates_[request.attempt - 1];
}

void set_password_store_callbacks(PasswordLoad load, PasswordSave save) {
  Store& s = store();
  const std::lock_guard lock(s.callbacks_lock);
  s.load = std::move(load);
  s.save = std::move(save);
}

void ensure_passwords_loaded() {
  Store& s = store();
  {
    const std::lock_guard lock(s.lock);
    if (s.loaded) return;
  }
  // The load callback runs unlocked, so two threads may both get here; the second finds `loaded`
  // set below and drops its result.
  const auto [load, save] = callbacks();
  PasswordLists loaded = load ? load() : PasswordLists{};
  const std::lock_guard lock(s.lock);
  if (s.loaded) return;
  s.loaded = true;
  ++s.lists.generation;
  // Entries already in the store are newer than the saved ones, so they keep their places and win
  // over a saved entry with the same password or key. The cuts below then drop from the old end.
  for (Secret& pw : loaded.recent)
    if (!contains(s.lists.recent, pw)) s.lists.recent.push_back(std::move(pw));
  for (auto& loaded_pair : loaded.by_archive) {
    const bool present = std::any_of(s.lists.by_archive.begin(), s.lists.by_archive.end(),
                                     [&](const auto& pair) { return pair.first == loaded_pair.first; });
    if (!present) s.lists.by_archive.push_back(std::move(loaded_pair));
  }
  if (s.lists.recent.size() > kRecentPasswords) s.lists.recent.resize(kRecentPasswords);
  if (s.lists.by_archive.size() > kArchivePasswords) s.lists.by_archive.resize(kArchivePasswords);
}

PasswordLists password_store_snapshot() {
  ensure_passwords_loaded();
  Store& s = store();
  const std::lock_guard lock(s.lock);
  return s.lists;
}

void remember_password(std::string_view book_path, const Secret& password) {
  const std::string key = password_key(book_path);
  Store& s = store();
  PasswordLists copy;
  {
    const std::lock_guard lock(s.lock);
    ++s.lists.generation;
    push_recent(s.lists.recent, password);
    auto& pairs = s.lists.by_archive;
    pairs.erase(std::remove_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == key; }),
                pairs.end());
    pairs.emplace(pairs.begin(), key, password);
    // A pair lives only as long as its password is in `recent`: when an eleventh password pushes
    // out the oldest, the archives stored with that one go too.
    pairs.erase(std::remove_if(pairs.begin(), pairs.end(),
                               [&](const auto& p) { return !contains(s.lists.recent, p.second); }),
                pairs.end());
    if (pairs.size() > kArchivePasswords) pairs.resize(kArchivePasswords);
    // The copy is taken under the lock and saved after it is released, so a slow save does not
    // hold up other threads.
    copy = s.lists;
  }
  if (const auto [load, save] = callbacks(); save) save(copy);
}

namespace {
// Empties both lists under the lock; the new generation.
uint64_t empty_store(bool loaded) {
  Store& s = store();
  const std::lock_guard lock(s.lock);
  // The generation is carried over the reset, which would otherwise put it back to 0 and make the
  // emptied lists look older than earlier snapshots.
  const uint64_t generation = s.lists.generation + 1;
  s.lists = PasswordLists{};
  s.lists.generation = generation;
  s.loaded = loaded;
  return generation;
}
}  // namespace

// Leaves the store marked as not loaded, so the next ensure_passwords_loaded calls the load
// callback again.
void clear_password_store() { empty_store(false); }

uint64_t forget_remembered_passwords() { return empty_store(true); }

PasswordOutcome open_book_with_password(std::string_view path, const Secret& password) {
  ensure_passwords_loaded();
  Store& s = store();
  std::optional<size_t> was_at;
  std::optional<Secret> evicted;
  {
    const std::lock_guard lock(s.lock);
    const auto it = std::find(s.lists.recent.begin(), s.lists.recent.end(), password);
    if (it != s.lists.recent.end()) was_at = size_t(it - s.lists.recent.begin());
    // open_book_path takes no password; the typed one is offered by being first in `recent` during
    // the trial. `was_at` and `evicted` hold what is needed to undo this.
    evicted = push_recent(s.lists.recent, password);
  }
  auto opened = open_book_path(path);
  PasswordOutcome out;
  if (opened) {
    out.kind = PasswordOutcome::Kind::Opened;
    out.book = std::move(opened).value();
    return out;
  }
  if (!opened.error().password_problem) {
    out.kind = PasswordOutcome::Kind::Failed;
    out.message = std::move(opened).error().message;
    return out;
  }
  // Rejected: `recent` goes back to what it was, the password that the trial
  // pushed out included.
  {
    const std::lock_guard lock(s.lock);
    auto& recent = s.lists.recent;
    erase_password(recent, password);
    // A password that stood at index 2 before the trial returns there. The index is capped because
    // another thread may have shortened the list while the book was being opened.
    if (was_at) recent.insert(recent.begin() + std::min(*was_at, recent.size()), password);
    // The pushed-out password was the oldest, so it returns to the end, provided that no other
    // thread has put it back or filled the list meanwhile.
    if (evicted && !contains(recent, *evicted) && recent.size() < kRecentPasswords) recent.push_back(*evicted);
  }
  out.kind = PasswordOutcome::Kind::Rejected;
  return out;
}

}  // namespace velk::app
