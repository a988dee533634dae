/*
 * Keeps history.tsv in step with the history map and decides when changes reach the disk. At
 * start-up a separate thread parses the record files, and join hands its maps over. Later, a
 * recorded spread goes into the map and restarts a timer; when that fires, or at teardown, the
 * file is read again, merged by time, trimmed and queued whole. The recorder holds references to
 * the map and the timer, so both must outlive it.
 */
#include "app/core/store/reading_history.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "app/core/base/paths.h"
#include "app/core/store/record_rows.h"
#include "app/core/store/stored_files.h"

namespace velk::app {
namespace {

constexpr char kHistoryFile[] = "history.tsv";
constexpr char kBooksFile[] = "books.tsv";

void queue_history(SaveChannel* sender, std::string path, const HistoryMap& history) {
  const std::string text = serialize_history(history);
  queue_file_save(sender, std::move(path), std::vector<uint8_t>(text.begin(), text.end()));
}

// A start-up read: unreadable counts as empty here, since nothing is written.
std::string startup_text(const std::string& path) {
  auto text = read_record_text(path);
  return text ? std::move(text).value() : std::string();
}

}  // namespace

// Duplicate keys are settled by time, not position: rows at 50, 70 and 60 for one key leave the
// 70. The header falls out as a comment line, and a row with too few fields or a malformed time is
// skipped without losing the rest.
HistoryMap parse_history(std::string_view text) {
  HistoryMap history;
  // One bucket per line, within reason: a file of empty lines gets no more.
  history.reserve(std::min<size_t>(size_t(std::count(text.begin(), text.end(), '\n')) + 1, 1u << 16));
  for (const std::string_view line : record_lines(text)) {
    const auto row = record_fields(line, 5);
    if (!row) continue;
    const auto time = parse_record_number((*row)[3]);
    if (!time) continue;
    insert_history_entry(history, {std::string((*row)[0]), std::string((*row)[1]), (*row)[2] == "1", *time,
                                   std::string((*row)[4])});
  }
  return history;
}

void insert_history_entry(HistoryMap& history, HistoryEntry entry) { insert_newer_record(history, std::move(entry)); }

void trim_history(HistoryMap& history) {
  if (history.size() <= kHistoryLimit) return;
  // One pass for any number of removals: the (size - limit) oldest go.
  std::vector<std::pair<uint64_t, const std::string*>> by_time;
  by_time.reserve(history.size());
  for (const auto& [key, entry] : history) by_time.emplace_back(entry.time, &key);
  const size_t excess = history.size() - kHistoryLimit;
  // Puts the oldest entries in front without a full sort: 1003 entries give an excess of 3, so
  // indexes 0 to 2 are the ones to go. The early return keeps excess at 1 or more; at 0, excess -
  // 1 would wrap.
  std::nth_element(by_time.begin(), by_time.begin() + ptrdiff_t(excess - 1), by_time.end());
  // Keys are copied because by_time points at strings inside the map, which die as their entries
  // are erased.
  std::vector<std::string> doomed;
  doomed.reserve(excess);
  for (size_t i = 0; i < excess; ++i) doomed.push_back(*by_time[i].second);
  for (const std::string& key : doomed) history.erase(key);
}

std::string serialize_history(const HistoryMap& history) {
  const auto order = records_newest_first(history);
  std::string out = record_header({"key", "page", "finished", "time", "path"});
  out.reserve(out.size() + order.size() * 96);
  for (const HistoryEntry* entry : order) {
    out += entry->key;
    out += '\t';
    out += record_text_field(entry->page);
    out += entry->finished ? "\t1\t" : "\t0\t";
    out += fmt::format("{}", entry->time);
    out += '\t';
    out += entry->path;
    out += "\r\n";
  }
  return out;
}

bool save_history_file(SaveChannel* sender, std::string_view config_dir, HistoryMap& history) {
  std::string path = join_path(config_dir, kHistoryFile);
  const auto text = read_record_file_for_merge(path);
  if (!text) return false;
  for (auto& [key, entry] : parse_history(*text)) insert_history_entry(history, std::move(entry));
  // Comes after the merge, since rows from disk can lift the map above the limit again.
  trim_history(history);
  queue_history(sender, std::move(path), history);
  return true;
}

StartupRecords history_thread_main(const std::string& config_dir) {
  StartupRecords records;
  records.history = parse_history(startup_text(join_path(config_dir, kHistoryFile)));
  records.books = parse_books(startup_text(join_path(config_dir, kBooksFile)));
  return records;
}

Result<HistoryReader, os::OsError> HistoryReader::start(std::string config_dir) {
  HistoryReader reader;
  reader.result_ = std::make_shared<StartupRecords>();
  // The thread holds its own reference to the result, so moving the reader out of this function
  // does not disturb where it writes.
  auto thread = os::Thread::start("history", 256 * 1024, [result = reader.result_, dir = std::move(config_dir)] {
    *result = history_thread_main(dir);
  });
  if (!thread) return Err(std::move(thread).error());
  reader.thread_ = std::move(thread).value();
  return reader;
}

StartupRecords HistoryReader::join() {
  thread_.join();
  return result_ ? std::move(*result_) : StartupRecords{};
}

HistoryRecorder::HistoryRecorder(HistoryMap& history, HistoryTimer& timer, Clock clock)
    : history_(history), timer_(timer), clock_(std::move(clock)) {}

void HistoryRecorder::record(const PageSource& first_page, bool finished, bool keep_history) {
  if (!keep_history || std::holds_alternative<MemorySource>(first_page)) return;
  HistoryEntry entry{book_key(first_page), page_file_name(first_page), finished, clock_(),
                     page_container_path(first_page)};
  std::string key = entry.key;
  // Overwrites whatever the stored time, unlike the merge, so the spread just shown counts even if
  // the clock went back.
  history_.insert_or_assign(std::move(key), std::move(entry));
  trim_history(history_);
  pending_ = true;
  // Each record pushes the save back: spreads at 0 and 1500 ms give one save at about 3500 ms.
  timer_.restart(kHistorySaveDelayMs);
}

void HistoryRecorder::timer_fired(SaveChannel* sender, std::string_view config_dir) {
  timer_.stop();
  save_pending(sender, config_dir);
}

void HistoryRecorder::save_pending(SaveChannel* sender, std::string_view config_dir) {
  if (!pending_) return;
  // A skipped save leaves the mark, so that the next one tries again.
  pending_ = !save_history_file(sender, config_dir, history_);
}

void HistoryRecorder::clear(SaveChannel* sender, std::string_view config_dir) {
  history_.clear();
  // A timer still running then finds nothing pending. Merging here would bring the cleared rows
  // back from disk.
  pending_ = false;
  queue_history(sender, join_path(config_dir, kHistoryFile), history_);
}

}  // namespace velk::app
