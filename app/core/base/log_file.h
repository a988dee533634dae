// The program's log: one line per record (time, level, category and the
// escaped text, tab-separated, LF-terminated) to standard error, the console
// ring and velkview.log in the configuration folder. The file is written by
// a writer thread started with the first record, opened and closed per
// line, and rotated to velkview.1.log above 2 MiB.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/base/app_log.h"
#include "kit/core/os_log.h"

namespace velk::app {

inline constexpr uint64_t kLogRotateBytes = 2097152;
inline constexpr std::string_view kLogFileName = "velkview.log";
inline constexpr std::string_view kOldLogFileName = "velkview.1.log";

std::string_view log_level_word(LogLevel level);
std::string_view log_category_word(LogCategory category);

// Backslashes doubled, tabs as \t, carriage returns removed, line feeds as \n.
std::string escape_log_text(std::string_view text);
// YYYY-MM-DD HH:MM:SS.mmm
std::string format_log_time(const os::LocalTime& at);
// The whole line, closing LF included, at the given time or now.
std::string format_log_line(LogLevel level, LogCategory category, std::string_view text, const os::LocalTime& at);
std::string format_log_line(LogLevel level, LogCategory category, std::string_view text);

// Appends one line to the log at `path`, first moving a file larger than
// 2 MiB to velkview.1.log beside it (replacing the old one) and making the
// folder again when it is gone. Every error is ignored: the line is lost.
void open_log_file(std::string_view path, std::string_view line);

// The log file's path, set once at start-up; logging is off until then.
void set_log_file_path(std::string path);
std::optional<std::string> log_file_path();
// The local time the path was set, in the log's time format: lines of the
// files that sort before it were written by earlier runs.
std::optional<std::string> log_start_stamp();

// Sets the path and installs the program's sink with set_log_sink; the lines
// the built-in sink kept until now are written first.
void install_program_log(std::string path);

// One record to standard error, the ring and the writer (started on the
// first record); nothing while the path is unset.
void write_log_record(const LogLine& line);

// Closes the writer's channel and waits until every queued line is written.
// A later record starts a new writer.
void stop_log_writer();

}  // namespace velk::app
