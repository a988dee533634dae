/*
 * Turns log lines into numbered entries and keeps the list of those that pass the filters. Lines
 * come from the history files or the ring, are parsed, and go through console_append, which also
 * enforces the cap. Appending shows nothing by itself: console_refresh_rows must run afterwards to
 * extend the rows, markers and counts, or to rebuild them when the filter key has changed. Serials
 * are never reused, not even after a clear, so the scan position, the clear point and the row keys
 * can all be plain serials compared by size.
 */
#include "app/ui/console/console_store.h"


#include <algorithm>
#include <ctime>
#include <utility>

#include "app/core/base/app_log.h"
#include "app/core/base/app_messages.h"
#include "app/core/base/query_text.h"
#include "kit/core/os.h"
#include "kit/core/utf.h"

namespace velk::app {
namespace {

// The length of "YYYY-MM-DD HH:MM:SS.mmm", the start of every log line.
constexpr size_t kStampLength = 23;
// Logs rotate at 2 MiB; a file far beyond that is not one of ours to load.
constexpr uint64_t kMaxHistoryFileBytes = 8ull << 20;

struct CategoryRow {
  std::string_view word;
  AppMsg label;
};
// The position in this table is the filter's category index. Row 0 means no category filter, so
// passes() skips the word check for it and the search by word starts at 1.
constexpr std::array<CategoryRow, kConsoleCategoryCount> kCategories{{
    {"", AppMsg::ConsoleCategoryAll},
    {"app", AppMsg::ConsoleCategoryApp},
    {"book", AppMsg::ConsoleCategoryBook},
    {"page", AppMsg::ConsoleCategoryPage},
    {"notice", AppMsg::ConsoleCategoryNotice},
    {"settings", AppMsg::ConsoleCategorySettings},
    {"archive", AppMsg::ConsoleCategoryArchive},
}};

constexpr std::array<AppMsg, 4> kLevelLabels{AppMsg::ConsoleError, AppMsg::ConsoleWarning, AppMsg::ConsoleNotice,
                                             AppMsg::ConsoleInfo};


// Whether the byte starts a UTF-8 character (is not a continuation byte).
bool starts_character(unsigned char byte) { return (byte & 0xC0) != 0x80; }

// The filter verdicts of one entry: (category and text, level).
std::pair<bool, bool> passes(const ConsoleModel& model, uint64_t serial) {
  const ConsoleStore& store = *model.store;
  const ConsoleLine& line = store.entry(serial);
  if (model.category_filter != 0 && line.category != console_category_word(model.category_filter)) return {false, false};
  if (!model.filter_text.empty() && store.folded_text(serial).find(model.filter_text) == std::string::npos)
    return {false, false};
  // The level verdict is kept apart so that an entry hidden only by the level filter is still
  // counted, and each level's count stays right whichever level is selected.
  return {true, model.level_filter == kAllLevels || line.level == model.level_filter};
}

bool is_today(const ConsoleLine& line, std::string_view today) {
  return line.time.size() >= today.size() && std::string_view(line.time).substr(0, today.size()) == today;
}

void mark(ConsoleStore& store, uint64_t serial) {
  std::optional<uint64_t>& marker = is_today(store.entry(serial), store.today) ? store.first_today : store.first_earlier;
  // Rows are visited in ascending serial order, so the first hit is the oldest and later ones must
  // not replace it.
  if (!marker) marker = serial;
}

void count(ConsoleModel& model, const ConsoleLine& line, int64_t delta) {
  // A delta of -1 wraps to the largest uint64_t, and adding that subtracts one: a count of 5
  // becomes 4.
  model.counts[0] += static_cast<uint64_t>(delta);
  model.counts[1 + std::min<size_t>(line.level, 3)] += static_cast<uint64_t>(delta);
}

// The markers again from the rows, after their entries went.
void find_markers(ConsoleStore& store) {
  store.first_today.reset();
  store.first_earlier.reset();
  for (uint64_t serial : store.rows) {
    mark(store, serial);
    if (store.first_today && store.first_earlier) break;
  }
}

void drop_oldest(ConsoleModel& model, size_t n) {
  ConsoleStore& store = *model.store;
  bool marker_gone = false;
  for (size_t i = 0; i < n && !store.entries.empty(); ++i) {
    const uint64_t serial = store.first_serial;
    // Only entries that a refresh has already scanned were counted, so only those are subtracted.
    // This has to happen before the pops below, because passes() reads both the entry and its
    // folded text.
    if (serial >= model.clear_point && serial < model.scan_position && model.last_key) {
      if (passes(model, serial).first) count(model, store.entries.front(), -1);
    }
    // Rows ascend, so the oldest entry can only be the front row, if it is shown at all.
    if (!store.rows.empty() && store.rows.front() == serial) store.rows.pop_front();
    marker_gone = marker_gone || store.first_today == serial || store.first_earlier == serial;
    store.entries.pop_front();
    store.folded.pop_front();
    ++store.first_serial;
  }
  if (marker_gone) find_markers(store);
}

}  // namespace

std::optional<ConsoleLine> parse_console_line(std::string_view line) {
  std::optional<ConsoleEntry> entry = parse_log_line(line);
  if (!entry) return std::nullopt;
  return ConsoleLine{.time = std::move(entry->time),
                     .category = std::move(entry->category),
                     .text = std::move(entry->text),
                     .level = static_cast<uint8_t>(entry->level)};
}

ConsoleRingRead ProgramLogRing::read_since(uint64_t last_total) {
  ConsoleRead read = console_read_since(last_total);
  return ConsoleRingRead{std::move(read.lines), read.total, console_ring().broken()};
}

std::string_view console_category_word(size_t index) {
  return index < kCategories.size() ? kCategories[index].word : std::string_view{};
}

std::string_view console_category_label_at(size_t index) {
  return app_msg_text(kCategories[index < kCategories.size() ? index : 0].label);
}

std::string_view console_category_label(std::string_view word) {
  for (size_t i = 1; i < kCategories.size(); ++i) {
    if (kCategories[i].word == word) return app_msg_text(kCategories[i].label);
  }
  return app_msg_text(kCategories[0].label);
}

std::string_view console_level_label(uint8_t level) { return app_msg_text(kLevelLabels[std::min<size_t>(level, 3)]); }

// With today as 2024-05-07, "2024-05-07 12:34:56.789" gives "12:34:56.789", and the same clock a
// day earlier gives "05-06 12:34:56.789". A time without a blank is returned unchanged.
std::string console_row_time(std::string_view time, std::string_view today) {
  const size_t blank = time.find(' ');
  if (blank == std::string_view::npos) return std::string(time);
  const std::string_view date = time.substr(0, blank), clock = time.substr(blank + 1);
  if (date == today) return std::string(clock);
  std::string out(date.size() > 5 ? date.substr(5) : std::string_view{});
  out += ' ';
  out += clock;
  return out;
}

const std::string& ConsoleStore::folded_text(uint64_t serial) const {
  std::optional<std::string>& slot = folded[static_cast<size_t>(serial - first_serial)];
  if (!slot) slot = lower_case_full(entry(serial).text);
  return *slot;
}

std::pair<bool, uint64_t> ConsoleStore::find_row(uint64_t serial) const {
  // The binary search relies on the rows ascending. With rows 3, 7 and 9, serial 7 gives {true, 1}
  // and serial 8 gives {false, 2}, the place where it would go.
  const auto at = std::lower_bound(rows.begin(), rows.end(), serial);
  return {at != rows.end() && *at == serial, static_cast<uint64_t>(at - rows.begin())};
}

std::optional<kit::LogRow> ConsoleStore::row(uint64_t index) const {
  if (index >= rows.size()) return std::nullopt;
  const uint64_t serial = rows[static_cast<size_t>(index)];
  const ConsoleLine& line = entry(serial);
  kit::LogRow out{.time = console_row_time(line.time, today),
                  .level_name = std::string(console_level_label(line.level)),
                  .category = std::string(console_category_label(line.category)),
                  .key = serial,
                  .level = line.level};
  out.text.reserve(line.text.size());
  for (char c : line.text) {
    if (c == '\t') out.text += "    ";
    else out.text.push_back(c);
  }
  return out;
}

std::optional<uint64_t> ConsoleStore::index_of(uint64_t key) const {
  const auto [found, at] = find_row(key);
  return found ? std::optional<uint64_t>(at) : std::nullopt;
}

std::vector<std::string> ConsoleStore::time_samples() const {
  std::vector<std::string> out;
  for (const std::optional<uint64_t>& marker : {first_today, first_earlier}) {
    // A marker can be unset, and the range check keeps entry() from indexing outside the deque. At
    // most one time of each form comes back.
    if (marker && *marker >= first_serial && *marker < end_serial())
      out.push_back(console_row_time(entry(*marker).time, today));
  }
  return out;
}

std::string console_local_date() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

std::vector<ConsoleLine> console_history_lines(std::string_view bytes, std::string_view start_stamp) {
  std::vector<ConsoleLine> out;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() < kStampLength) continue;
    // If the byte after the stamp continues a UTF-8 character, the cut at 23 would split that
    // character, so the line cannot start with a real stamp.
    if (line.size() > kStampLength && !starts_character(static_cast<unsigned char>(line[kStampLength]))) continue;
    // The stamp has a fixed width with the largest unit first, so byte order is time order. With a
    // start of 10:00:00.000, a line from 09:59:59.999 that day is kept and one from exactly
    // 10:00:00.000 is dropped.
    if (line.substr(0, kStampLength) >= start_stamp) continue;
    if (std::optional<ConsoleLine> parsed = parse_console_line(line)) out.push_back(std::move(*parsed));
  }
  return out;
}

void console_load_history(ConsoleModel& model, std::string_view log_folder, std::string_view start_stamp) {
  std::vector<ConsoleLine> lines;
  // The rotated file holds the older lines, so it is read first to keep the entries in time order.
  for (std::string_view name : {"velkview.1.log", "velkview.log"}) {
    std::string path(log_folder);
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    path += name;
    const auto info = os::path_info(path);
    if (!info || info->folder || info->size > kMaxHistoryFileBytes) continue;
    const auto bytes = os::read_file(path);
    if (!bytes) continue;
    std::vector<ConsoleLine> kept = console_history_lines(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), start_stamp);
    std::move(kept.begin(), kept.end(), std::back_inserter(lines));
  }
  // History has to go in before the ring's lines, since serials follow the order of arrival.
  console_append(model, std::move(lines));
  console_fetch_new(model);
}

void console_append(ConsoleModel& model, std::vector<ConsoleLine> lines) {
  ConsoleStore& store = *model.store;
  for (ConsoleLine& line : lines) store.entries.push_back(std::move(line));
  // Each new entry gets an empty slot here, because folded_text() uses the same index for both
  // deques and drop_oldest() pops them together.
  store.folded.resize(store.entries.size());
  if (store.entries.size() > model.cap) drop_oldest(model, store.entries.size() - model.cap);
}

bool console_fetch_new(ConsoleModel& model) {
  if (!model.source) return false;
  ConsoleRingRead read = model.source->read_since(model.ring_position);
  // A broken ring leaves ring_position as it was, so the next call asks from the same place again.
  if (read.broken) return false;
  model.ring_position = std::max(model.ring_position, read.total);
  if (read.lines.empty()) return false;
  // The ring never holds more; a source that gives more loses the oldest.
  const size_t skip = read.lines.size() > kConsoleRingLines ? read.lines.size() - kConsoleRingLines : 0;
  std::vector<ConsoleLine> parsed;
  parsed.reserve(read.lines.size() - skip);
  for (size_t i = skip; i < read.lines.size(); ++i) {
    if (std::optional<ConsoleLine> line = parse_console_line(read.lines[i])) parsed.push_back(std::move(*line));
  }
  console_append(model, std::move(parsed));
  // True means that lines were copied, even if none of them could be parsed.
  return true;
}

ConsoleRowsChange console_refresh_rows(ConsoleModel& model) {
  ConsoleStore& store = *model.store;
  // The day is part of the key, so passing midnight forces a rebuild that sorts the rows into
  // today and earlier again.
  ConsoleFilterKey key{.level = model.level_filter,
                       .category = model.category_filter,
                       .text = model.filter_text,
                       .clear_point = model.clear_point,
                       .today = model.today ? model.today() : console_local_date()};
  const bool rebuild = !model.last_key || *model.last_key != key;
  uint64_t start = model.scan_position;
  if (rebuild) {
    store.rows.clear();
    store.first_today.reset();
    store.first_earlier.reset();
    model.counts = {};
    store.today = key.today;
    start = model.clear_point;
    model.last_key = std::move(key);
  }
  // Entries may have been dropped before they were ever scanned. With a scan position of 50 and a
  // first serial of 70, starting at 50 would make entry() index below the deque.
  start = std::max(start, store.first_serial);
  const size_t before = store.rows.size();
  for (uint64_t serial = start; serial < store.end_serial(); ++serial) {
    const ConsoleLine& line = store.entry(serial);
    const auto [counted, shown] = passes(model, serial);
    if (!counted) continue;
    count(model, line, 1);
    if (!shown) continue;
    store.rows.push_back(serial);
    mark(store, serial);
  }
  model.scan_position = store.end_serial();
  if (rebuild) return ConsoleRowsChange::Rebuilt;
  // This reports added rows only. After None the counts may still have grown from entries that the
  // level filter hides, and the cap may have removed rows from the front earlier.
  return store.rows.size() != before ? ConsoleRowsChange::Appended : ConsoleRowsChange::None;
}

void console_clear(ConsoleModel& model) {
  ConsoleStore& store = *model.store;
  // This must be taken before the entries go, since end_serial() depends on their number: first
  // serial 40 with 10 entries gives 50. The new clear point also changes the filter key, so the
  // next refresh reports Rebuilt.
  model.clear_point = store.end_serial();
  store.rows.clear();
  store.first_today.reset();
  store.first_earlier.reset();
  store.entries.clear();
  store.folded.clear();
  // Numbering continues from the old end, so a key held from before the clear cannot match a later
  // entry. ring_position is left alone, which keeps lines already fetched from coming back.
  store.first_serial = model.clear_point;
  model.scan_position = model.clear_point;
  model.counts = {};
}

std::string console_filter_text(std::string_view typed) { return normalize_query(typed); }

bool console_write_text(std::string_view path, std::string_view text) {
  const auto written =
      os::write_file_atomic(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  if (written) return true;
  log_event(LogLevel::Error, LogCategory::App,
            app_text_with_args(AppMsg::ConsoleSaveFailed, {kit::MessageArg{"why", written.error().message}}));
  return false;
}

std::string console_all_text(const ConsoleStore& store) {
  std::string out;
  for (uint64_t i = 0; i < store.len(); ++i) out += kit::log_row_text(store, i);
  return out;
}

}  // namespace velk::app
