/*
 * Formats log records as tab-separated lines and appends them to a file from a background thread.
 * A record goes to stderr and the console ring on the calling thread, then through a channel to
 * the writer, which is started by the first record. Nothing is written until a path is set, so
 * installing the log sets the path before replaying earlier lines and taking over the sink.
 * Stopping closes the channel, and the writer drains it before it ends.
 */
#include "app/core/log_file.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>

#include "app/core/console_ring.h"
#include "kit/core/fatal.h"

namespace velk::app {
namespace {

// The writer's channel: unbounded, any number of senders, the writer alone
// receives, every waiting line at once.
class LineChannel {
 public:
  void send(std::string line) {
    bool was_empty;
    {
      const std::lock_guard guard(lock_);
      // Read before the push and under the lock; afterwards the queue is never empty and the
      // wake-up would be lost.
      was_empty = lines_.empty();
      lines_.push_back(std::move(line));
    }
    // The writer waits only on an empty queue.
    if (was_empty) ready_.notify_one();
  }
  void close() {
    {
      const std::lock_guard guard(lock_);
      closed_ = true;
    }
    ready_.notify_one();
  }
  // The lines sent since the last call, in order; empty once closed and drained.
  std::deque<std::string> receive() {
    std::unique_lock guard(lock_);
    // The condition is checked before sleeping too, so lines sent or a close made before the wait
    // are not missed.
    ready_.wait(guard, [&] { return closed_ || !lines_.empty(); });
    std::deque<std::string> taken;
    // Takes the whole queue in one swap, which keeps the lock short. After a close, lines still
    // queued are returned first and only the next call gives an empty result.
    taken.swap(lines_);
    return taken;
  }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<std::string> lines_;
  bool closed_ = false;
};

// The lock covers starting the writer, sending and detaching the channel. A null channel means
// that no writer is running.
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

// The path and the start stamp are set together, once, and read as copies under the lock.
struct PathSlot {
  std::mutex lock;
  std::optional<std::string> path;
  std::optional<std::string> start_stamp;
};
PathSlot& path_slot() {
  static PathSlot* slot = new PathSlot;
  return *slot;
}

// Keeps the separator it finds: "logs/a.log" with "b.log" gives "logs/b.log". A bare file name
// gives just the new name.
std::string sibling(std::string_view path, std::string_view name) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string_view::npos) return std::string(name);
  return std::string(path.substr(0, slash + 1)) + std::string(name);
}

std::string parent_folder(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  // Empty for a bare name and for a file directly under "/", and the caller then creates no
  // folder.
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// One append per batch: lines that came while the last append ran go out
// together.
void log_writer_thread_main(std::shared_ptr<LineChannel> channel, std::string path) {
  std::string batch;
  for (;;) {
    std::deque<std::string> lines = channel->receive();
    // An empty batch comes only from a closed and drained channel, so no line is left behind.
    if (lines.empty()) return;
    batch.clear();
    for (const std::string& line : lines) batch += line;
    open_log_file(path, batch);
  }
}

// Writes the last two decimal digits with a leading zero; a year of 2024 is written as 2024 / 100,
// giving "20", and then 2024, giving "24".
void two(std::string& out, unsigned v) {
  out += char('0' + v / 10 % 10);
  out += char('0' + v % 10);
}

}  // namespace

std::string_view log_level_word(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return "error";
    case LogLevel::Warning: return "warning";
    case LogLevel::Notice: return "notice";
    case LogLevel::Info: return "info";
  }
  // Reached only by a value outside the enumerators.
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

// Keeps each record on one line and its tabs out of the columns. Backslashes are doubled so a
// literal \n in the text stays distinct from an escaped line break; carriage returns are dropped,
// so a CR LF pair becomes one \n.
std::string escape_log_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

std::string format_log_time(const os::LocalTime& at) {
  std::string out;
  // The exact length of "YYYY-MM-DD hh:mm:ss.mmm".
  out.reserve(23);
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
  // The hundreds digit first, then the last two: 47 ms gives "0" and "47".
  out += char('0' + at.millisecond / 100 % 10);
  two(out, at.millisecond);
  return out;
}

std::string format_log_line(LogLevel level, LogCategory category, std::string_view text, const os::LocalTime& at) {
  std::string line = format_log_time(at);
  line += '\t';
  line += log_level_word(level);
  line += '\t';
  line += log_category_word(category);
  line += '\t';
  line += escape_log_text(text);
  line += '\n';
  return line;
}

std::string format_log_line(LogLevel level, LogCategory category, std::string_view text) {
  return format_log_line(level, category, text, os::local_time());
}

// Takes one line or a whole batch. The size is tested before the append, so the file can pass
// kLogRotateBytes by one batch before the next call renames it. Failures are ignored, and a failed
// rename means that the append goes on in the same file.
void open_log_file(std::string_view path, std::string_view line) {
  if (const auto info = os::path_info(path); info && !info->folder && info->size > kLogRotateBytes)
    (void)os::rename_file(path, sibling(path, kOldLogFileName));
  if (const std::string folder = parent_folder(path); !folder.empty()) (void)os::create_folders(folder);
  (void)os::append_file(path, std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
}

void set_log_file_path(std::string path) {
  PathSlot& slot = path_slot();
  const std::lock_guard guard(slot.lock);
  // The first path wins; later calls change neither it nor the start stamp.
  if (slot.path) return;
  slot.path = std::move(path);
  slot.start_stamp = format_log_time(os::local_time());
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
  const std::optional<std::string> path = log_file_path();
  // Without a path the record is dropped entirely, from stderr and the console ring as well.
  if (!path) return;
  std::string line = format_log_line(record.level, record.category, record.text);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  push_console_ring(line);
  WriterSlot& slot = writer_slot();
  // Held through the send, so two first records cannot start two writers and no line enters a
  // channel that stop_log_writer has already taken.
  const std::lock_guard guard(slot.lock);
  if (!slot.channel) {
    auto channel = std::make_shared<LineChannel>();
    // The thread owns its own copy of the path and a share of the channel, so both outlive this
    // call and the slot's reference.
    auto thread = os::Thread::start("", 256 * 1024, [channel, copy = *path] { log_writer_thread_main(channel, copy); });
    if (!thread) velk::fatal("starting the log writer");
    slot.channel = std::move(channel);
    slot.thread = std::move(thread).value();
  }
  slot.channel->send(std::move(line));
}

// The order matters: the path must be set or the replay would drop every line, and the replayed
// lines are cleared before new records go to the sink.
void install_program_log(std::string path) {
  set_log_file_path(std::move(path));
  // What start-up logged before the path was known (the settings' problems).
  for (const LogLine& line : recent_log_lines()) write_log_record(line);
  clear_recent_log_lines();
  set_log_sink(write_log_record);
}

// Returns once the queued lines have been handed to the file. The slot is left empty, so a later
// record starts a new writer.
void stop_log_writer() {
  std::shared_ptr<LineChannel> channel;
  os::Thread thread;
  {
    WriterSlot& slot = writer_slot();
    const std::lock_guard guard(slot.lock);
    channel = std::move(slot.channel);
    thread = std::move(slot.thread);
  }
  // Closing and joining happen outside the slot's lock, so other threads that log do not wait for
  // the last append.
  if (channel) channel->close();
  thread.join();
}

}  // namespace velk::app
