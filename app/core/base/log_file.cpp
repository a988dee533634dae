#include "app/core/base/log_file.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

#include "app/core/base/console_ring.h"
#include "kit/core/fatal.h"

namespace velk::app {
namespace {

// The writer's channel: unbounded, any number of senders, the writer alone
// receives every waiting line at once. The lines are bytes appended to one
// buffer that the writer swaps for its own emptied one, so a line costs its
// sender no allocation of its own and no free on another thread, and the
// writer is woken only when it waits.
class LineChannel {
 public:
  void send(std::string_view line) {
    bool wake;
    {
      const std::lock_guard guard(lock_);
      lines_.append(line);
      wake = std::exchange(waiting_, false);
    }
    if (wake) ready_.notify_one();
  }
  void close() {
    {
      const std::lock_guard guard(lock_);
      closed_ = true;
    }
    ready_.notify_one();
  }
  // The lines sent since the last call, in order, in place of `taken`'s
  // bytes; false once closed and drained.
  bool receive(std::string& taken) {
    taken.clear();
    std::unique_lock guard(lock_);
    while (!closed_ && lines_.empty()) {
      waiting_ = true;
      ready_.wait(guard);
    }
    waiting_ = false;
    if (lines_.empty()) return false;
    taken.swap(lines_);
    return true;
  }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::string lines_;
  bool waiting_ = false;
  bool closed_ = false;
};

struct WriterSlot {
  std::mutex lock;
  std::shared_ptr<LineChannel> channel;
  os::Thread thread;
};

// Both live as long as any thread may log, past the end of main.
WriterSlot& writer_slot() {
  static WriterSlot* slot = new WriterSlot;
  return *slot;
}

struct PathSlot {
  std::mutex lock;
  std::atomic<bool> set{false};  // read by every record without the lock
  std::optional<std::string> path;
  std::optional<std::string> start_stamp;
};
PathSlot& path_slot() {
  static PathSlot* slot = new PathSlot;
  return *slot;
}

std::string sibling(std::string_view path, std::string_view name) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string_view::npos) return std::string(name);
  return std::string(path.substr(0, slash + 1)) + std::string(name);
}

std::string parent_folder(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// One append per batch: lines that came while the last append ran go out
// together.
void log_writer_thread_main(std::shared_ptr<LineChannel> channel, std::string path) {
  std::string batch;
  while (channel->receive(batch)) open_log_file(path, batch);
}

void two(std::string& out, unsigned v) {
  out += char('0' + v / 10 % 10);
  out += char('0' + v % 10);
}

void append_log_time(std::string& out, const os::LocalTime& at) {
  two(out, at.year / 100);
  two(out, at.year);
  out += '-';
  two(out, at.month);
  out += '-';
  two(out, at.day);
  out += ' ';
  two(out, at.hour);
  out += ':';
  two(out, at.minute);
  out += ':';
  two(out, at.second);
  out += '.';
  out += char('0' + at.millisecond / 100 % 10);
  two(out, at.millisecond);
}

// The text escaped onto `out`: the runs without a character to escape go
// over whole.
void append_escaped(std::string& out, std::string_view text) {
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\' && c != '\t' && c != '\r' && c != '\n') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    // A carriage return is dropped.
  }
  out.append(text.data() + run, text.size() - run);
}

}  // namespace

std::string_view log_level_word(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return "error";
    case LogLevel::Warning: return "warning";
    case LogLevel::Notice: return "notice";
    case LogLevel::Info: return "info";
  }
  return "info";
}

std::string_view log_category_word(LogCategory category) {
  switch (category) {
    case LogCategory::App: return "app";
    case LogCategory::Book: return "book";
    case LogCategory::Page: return "page";
    case LogCategory::Notice: return "notice";
    case LogCategory::Settings: return "settings";
    case LogCategory::Archive: return "archive";
  }
  return "app";
}

std::string escape_log_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  append_escaped(out, text);
  return out;
}

std::string format_log_time(const os::LocalTime& at) {
  std::string out;
  out.reserve(23);
  append_log_time(out, at);
  return out;
}

std::string format_log_line(LogLevel level, LogCategory category, std::string_view text, const os::LocalTime& at) {
  const std::string_view level_word = log_level_word(level), category_word = log_category_word(category);
  std::string line;
  // One allocation for a text with a few characters to escape.
  line.reserve(23 + 3 + level_word.size() + category_word.size() + text.size() + 16 + 1);
  append_log_time(line, at);
  line += '\t';
  line += level_word;
  line += '\t';
  line += category_word;
  line += '\t';
  append_escaped(line, text);
  line += '\n';
  return line;
}

std::string format_log_line(LogLevel level, LogCategory category, std::string_view text) {
  return format_log_line(level, category, text, os::local_time());
}

void open_log_file(std::string_view path, std::string_view line) {
  if (const auto info = os::path_info(path); info && !info->folder && info->size > kLogRotateBytes)
    (void)os::rename_file(path, sibling(path, kOldLogFileName));
  if (const std::string folder = parent_folder(path); !folder.empty()) (void)os::create_folders(folder);
  (void)os::append_file(path, std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
}

void set_log_file_path(std::string path) {
  PathSlot& slot = path_slot();
  const std::lock_guard guard(slot.lock);
  if (slot.path) return;
  slot.path = std::move(path);
  slot.start_stamp = format_log_time(os::local_time());
  slot.set.store(true, std::memory_order_release);
}

std::optional<std::string> log_start_stamp() {
  PathSlot& slot = path_slot();
  const std::lock_guard guard(slot.lock);
  return slot.start_stamp;
}

std::optional<std::string> log_file_path() {
  PathSlot& slot = path_slot();
  const std::lock_guard guard(slot.lock);
  return slot.path;
}

void write_log_record(const LogLine& record) {
  if (!path_slot().set.load(std::memory_order_acquire)) return;
  std::string line = format_log_line(record.level, record.category, record.text);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  push_console_ring(line);
  WriterSlot& slot = writer_slot();
  const std::lock_guard guard(slot.lock);
  if (!slot.channel) {
    auto channel = std::make_shared<LineChannel>();
    auto thread = os::Thread::start("", 256 * 1024, [channel, path = log_file_path().value_or(std::string())] {
      log_writer_thread_main(channel, path);
    });
    if (!thread) velk::fatal("starting the log writer");
    slot.channel = std::move(channel);
    slot.thread = std::move(thread).value();
  }
  slot.channel->send(line);
}

void install_program_log(std::string path) {
  set_log_file_path(std::move(path));
  // What start-up logged before the path was known (the settings' problems).
  for (const LogLine& line : recent_log_lines()) write_log_record(line);
  clear_recent_log_lines();
  set_log_sink(write_log_record);
}

void stop_log_writer() {
  std::shared_ptr<LineChannel> channel;
  os::Thread thread;
  {
    WriterSlot& slot = writer_slot();
    const std::lock_guard guard(slot.lock);
    channel = std::move(slot.channel);
    thread = std::move(slot.thread);
  }
  if (channel) channel->close();
  thread.join();
}

}  // namespace velk::app
