/*
 * Keeps the newest log lines in a bounded queue and turns a formatted line back into its fields.
 * Pushes append under the lock while a running total counts every stored line; a reader passes the
 * total of its last read and gets what came since. The holder tag lets the panic path recognise a
 * lock its own thread holds.
 */
#include "app/core/base/console_ring.h"

#include <functional>
#include <thread>

namespace velk::app {
namespace {

// Setting the lowest bit keeps the tag from ever being 0, which holder_ uses for a free lock.
uint64_t this_thread_tag() { return std::hash<std::thread::id>{}(std::this_thread::get_id()) | 1; }

}  // namespace

void ConsoleRing::push_locked(std::string_view line) {
  while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (lines_.size() >= kConsoleRingLines) lines_.pop_front();
  lines_.emplace_back(line);
  // Dropped lines stay counted, so a reader's old total still compares correctly.
  ++total_;
}

void ConsoleRing::push(std::string_view line) {
  if (broken_.load()) return;
  const std::lock_guard guard(lock_);
  holder_.store(this_thread_tag());
  // Checked again because the ring may have broken while this thread waited for the lock.
  if (!broken_.load()) push_locked(line);
  holder_.store(0);
}

void ConsoleRing::push_without_waiting(std::string_view line) {
  if (broken_.load()) return;
  if (!lock_.try_lock()) {
    if (holder_.load() == this_thread_tag()) broken_.store(true);
    return;
  }
  push_locked(line);
  lock_.unlock();
}

ConsoleRead ConsoleRing::read_since(uint64_t last_total) {
  ConsoleRead out;
  const std::lock_guard guard(lock_);
  out.total = total_;
  if (broken_.load()) return out;
  const uint64_t fresh = total_ > last_total ? total_ - last_total : 0;
  // A reader at 5 of 25005 has 25000 fresh lines but gets only the 20000 still queued.
  const size_t count = size_t(std::min<uint64_t>(fresh, lines_.size()));
  out.lines.assign(lines_.end() - std::ptrdiff_t(count), lines_.end());
  return out;
}

ConsoleRing& console_ring() {
  static ConsoleRing* ring = new ConsoleRing;  // lives as long as any thread may log
  return *ring;
}

void push_console_ring(std::string_view line) { console_ring().push(line); }

ConsoleRead console_read_since(uint64_t last_total) { return console_ring().read_since(last_total); }

std::string unescape_log_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    // Steps over the escaped character as well, so two backslashes and an n give a backslash and
    // an n, not a line feed.
    const char next = text[++i];
    out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
  }
  return out;
}

std::optional<ConsoleEntry> parse_log_line(std::string_view line) {
  const size_t a = line.find('\t');
  if (a == std::string_view::npos) return std::nullopt;
  const size_t b = line.find('\t', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  const size_t c = line.find('\t', b + 1);
  if (c == std::string_view::npos) return std::nullopt;
  const std::string_view word = line.substr(a + 1, b - a - 1);
  ConsoleEntry e;
  if (word == "error") e.level = LogLevel::Error;
  else if (word == "warning") e.level = LogLevel::Warning;
  else if (word == "notice") e.level = LogLevel::Notice;
  else if (word == "info") e.level = LogLevel::Info;
  else return std::nullopt;
  e.time = std::string(line.substr(0, a));
  e.category = std::string(line.substr(b + 1, c - b - 1));
  // Unescaped only after the split, since a decoded tab would look like a separator.
  e.text = unescape_log_text(line.substr(c + 1));
  return e;
}

}  // namespace velk::app
