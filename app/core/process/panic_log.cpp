/*
 * Formats a fatal error as text and writes it to the console ring and the log file from the thread
 * that failed. install_panic_hook hands panic_hook_log to the fatal handler; mark_main_thread has
 * to run on the UI thread first if a nameless UI thread is to show as "main".
 */
#include "app/core/process/panic_log.h"

#include <atomic>
#include <functional>
#include <thread>

#include "app/core/base/console_ring.h"
#include "app/core/base/log_file.h"
#include "app/core/command/title_refresh.h"
#include "kit/core/fatal.h"
#include "kit/core/os_log.h"

namespace velk::app {
namespace {

std::atomic<size_t> g_main_thread{0};

// The lowest bit is forced on, so no hash equals the 0 that stands for no marked thread.
size_t this_thread_hash() { return std::hash<std::thread::id>{}(std::this_thread::get_id()) | 1; }

}  // namespace

void mark_main_thread() { g_main_thread.store(this_thread_hash()); }

std::string panic_thread_name() {
  std::string name = os::current_thread_name();
  if (!name.empty()) return name;
  return g_main_thread.load() == this_thread_hash() ? "main" : "unnamed";
}

std::string panic_text(std::string_view thread, const SourcePlace& where, std::string_view message,
                       std::string_view open_note, std::string_view backtrace) {
  std::string text = "panic on thread '";
  text += thread;
  text += "': panicked at ";
  text += where.file;
  text += ':' + std::to_string(where.line) + ':' + std::to_string(where.column);
  if (!message.empty()) {
    text += ":\n";
    text += message;
  }
  text += "\nopen: ";
  text += open_note;
  text += '\n';
  text += backtrace;
  return text;
}

void panic_hook_log(std::string_view message, const SourcePlace& where) {
  const std::optional<std::string> path = log_file_path();
  if (!path) return;
  // Without a position the note is empty and the "open: " line stays.
  const std::string note = try_position_text().value_or(std::string());
  const std::string text = panic_text(panic_thread_name(), where, message, note, os::stack_trace());
  const std::string line = format_log_line(LogLevel::Error, LogCategory::App, text);
  // The ring gets the line first, before the file is touched.
  console_ring().push_without_waiting(line);
  open_log_file(*path, line);
}

void install_panic_hook() {
  set_fatal_hook(panic_hook_log);
}

}  // namespace velk::app
