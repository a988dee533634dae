/*
 * Sends each line to the installed sink or, without one, keeps it in a bounded queue; one mutex
 * guards both.
 */
#include "app/core/base/app_log.h"

#include <deque>
#include <mutex>

namespace velk::app {
namespace {

constexpr size_t kKeptLines = 256;

struct Log {
  std::mutex lock;
  LogSink sink;
  std::deque<LogLine> recent;
};

Log& the_log() {
  static Log log;
  return log;
}

}  // namespace

void log_event(LogLevel level, LogCategory category, std::string_view text) {
  Log& log = the_log();
  LogLine line{level, category, std::string(text)};
  LogSink sink;
  {
    const std::lock_guard lock(log.lock);
    if (!log.sink) {
      log.recent.push_back(std::move(line));
      // The 257th line pushes out the oldest.
      if (log.recent.size() > kKeptLines) log.recent.pop_front();
      return;
    }
    // The copy is called after unlocking, since the mutex is not recursive: a sink that itself
    // logs or replaces the sink would otherwise deadlock.
    sink = log.sink;
  }
  sink(line);
}

void set_log_sink(LogSink sink) {
  Log& log = the_log();
  const std::lock_guard lock(log.lock);
  log.sink = std::move(sink);
}

std::vector<LogLine> recent_log_lines() {
  Log& log = the_log();
  const std::lock_guard lock(log.lock);
  return {log.recent.begin(), log.recent.end()};
}

void clear_recent_log_lines() {
  Log& log = the_log();
  const std::lock_guard lock(log.lock);
  log.recent.clear();
}

}  // namespace velk::app
