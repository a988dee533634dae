// The program log as the book layer sees it: a level, a category and a text
// per line. Until the program installs its log the lines go to a sink that
// keeps the last few, so that tests can read what was logged.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velk::app {

enum class LogLevel : uint8_t { Error = 0, Warning = 1, Notice = 2, Info = 3 };
enum class LogCategory : uint8_t { App = 0, Book = 1, Page = 2, Notice = 3, Settings = 4, Archive = 5 };

struct LogLine {
  LogLevel level = LogLevel::Info;
  LogCategory category = LogCategory::App;
  std::string text;
};

using LogSink = std::function<void(const LogLine&)>;

void log_event(LogLevel level, LogCategory category, std::string_view text);

// Replaces the sink (an empty one restores the built-in one); any thread.
void set_log_sink(LogSink sink);

// The built-in sink's lines, oldest first (it keeps the last 256).
std::vector<LogLine> recent_log_lines();
void clear_recent_log_lines();

}  // namespace velk::app
