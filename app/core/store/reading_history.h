// The reading history: for every book read, the page where reading stopped,
// whether its last spread was reached, when, and where the book lies. The
// map belongs to the viewer window on the UI thread; history.tsv is shared
// with other running instances through the merge on save. The start-up
// reader reads history.tsv and books.tsv on a thread of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/core/book/page_source.h"
#include "app/core/store/remembered_books.h"
#include "kit/core/os.h"
#include "kit/core/result.h"

namespace velk::app {

class SaveChannel;  // stored_files.h

struct HistoryEntry {
  std::string key;
  std::string page;  // page_file_name of the spread's first page
  bool finished = false;
  uint64_t time = 0;  // Unix milliseconds
  std::string path;   // the container path
  bool operator==(const HistoryEntry&) const = default;
};

using HistoryMap = std::unordered_map<std::string, HistoryEntry>;

inline constexpr size_t kHistoryLimit = 1000;
inline constexpr uint32_t kHistorySaveDelayMs = 2000;

HistoryMap parse_history(std::string_view text);
// Stores the entry unless one with its key and an equal or later time is there.
void insert_history_entry(HistoryMap& history, HistoryEntry entry);
// Removes the oldest entries until at most kHistoryLimit remain.
void trim_history(HistoryMap& history);
// The whole file: the header, then the entries newest first (equal times by
// key bytes).
std::string serialize_history(const HistoryMap& history);

// Merges history.tsv into the map, trims it and queues the new text. A
// history.tsv that exists but cannot be read leaves the file alone (logged;
// the next save tries again) and gives false.
bool save_history_file(SaveChannel* sender, std::string_view config_dir, HistoryMap& history);

struct StartupRecords {
  HistoryMap history;
  BooksMap books;
};
// The start-up reader's body: history.tsv and books.tsv of the folder; a
// file that is missing or cannot be read gives an empty map.
StartupRecords history_thread_main(const std::string& config_dir);

// The start-up reader on a thread of its own, joined before the viewer
// window is made; only the joining thread sees the result.
class HistoryReader {
 public:
  static Result<HistoryReader, os::OsError> start(std::string config_dir);
  StartupRecords join();

 private:
  HistoryReader() = default;
  std::shared_ptr<StartupRecords> result_;
  os::Thread thread_;
};

// The viewer's one-shot history timer (a window timer in the program).
class HistoryTimer {
 public:
  virtual ~HistoryTimer() = default;
  virtual void restart(uint32_t delay_ms) = 0;
  virtual void stop() = 0;
};

// Recording as the spread changes, saving once per quiet delay and at
// teardown, and clearing; UI thread only.
class HistoryRecorder {
 public:
  using Clock = std::function<uint64_t()>;  // Unix milliseconds
  HistoryRecorder(HistoryMap& history, HistoryTimer& timer, Clock clock);

  // The spread now shown begins with `first_page`; nothing is recorded while
  // keep_history is off or for a page held in memory.
  void record(const PageSource& first_page, bool finished, bool keep_history);
  // The timer fired: stops it and saves when something was recorded.
  void timer_fired(SaveChannel* sender, std::string_view config_dir);
  // Teardown, before the save channel closes: saves when something is pending.
  void save_pending(SaveChannel* sender, std::string_view config_dir);
  // "Clear reading history": an empty map, and the header alone queued
  // without merging.
  void clear(SaveChannel* sender, std::string_view config_dir);

  bool pending() const { return pending_; }

 private:
  HistoryMap& history_;
  HistoryTimer& timer_;
  Clock clock_;
  bool pending_ = false;
};

}  // namespace velk::app
