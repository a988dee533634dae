// The console's live view of the log: every formatted line also goes into a
// bounded in-memory ring, which the console polls for what is new, and the
// parser that turns one log line back into its fields.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/base/app_log.h"

namespace velk::app {

inline constexpr size_t kConsoleRingLines = 20000;

// The lines pushed since a reader's last total, and the total to keep.
struct ConsoleRead {
  std::vector<std::string> lines;
  uint64_t total = 0;
};

// Any thread pushes; the lock is held only to change or copy the queue.
class ConsoleRing {
 public:
  // Keeps the line without its trailing line feeds, dropping the oldest
  // line when full. Nothing once the ring is broken.
  void push(std::string_view line);
  // The panic path: never waits. A lock the calling thread itself holds
  // (it failed inside a push) breaks the ring; one another thread holds
  // drops the line.
  void push_without_waiting(std::string_view line);
  ConsoleRead read_since(uint64_t last_total);
  bool broken() const { return broken_.load(); }

 private:
  void push_locked(std::string_view line);
  std::mutex lock_;
  std::atomic<uint64_t> holder_{0};  // a hash of the holding thread's id, 0 when free
  std::atomic<bool> broken_{false};
  std::deque<std::string> lines_;
  uint64_t total_ = 0;
};

// The process-wide ring the log and the console share.
ConsoleRing& console_ring();
void push_console_ring(std::string_view line);
ConsoleRead console_read_since(uint64_t last_total);

struct ConsoleEntry {
  std::string time;
  std::string category;
  std::string text;  // unescaped
  LogLevel level = LogLevel::Info;
};

// One line without its line feed; none when it does not have the log
// line's shape (three tabs, a known level word).
std::optional<ConsoleEntry> parse_log_line(std::string_view line);
// Undoes the log's escape: \n, \t, and a backslash before anything else
// gives that character; a last lone backslash stays.
std::string unescape_log_text(std::string_view text);

}  // namespace velk::app
