// The console's data: the parsed log lines it holds (with serial numbers
// that stay fixed while an entry lives), the rows that pass the filters, the
// counts, the history read from the log files and the lines fetched from the
// log's in-memory ring. The ring is reached through `ConsoleLineSource`.
// UI thread only, except the ring's own lock inside a source's read.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/base/console_ring.h"
#include "kit/ui/widgets/log_view.h"

namespace velk::app {

// One parsed log line: the time as logged, the category word, the message
// with its escapes undone, and the level (0 error to 3 info).
struct ConsoleLine {
  std::string time;
  std::string category;
  std::string text;
  uint8_t level = 3;
  friend bool operator==(const ConsoleLine&, const ConsoleLine&) = default;
};

// One log line without its line feed, or none when it has not the log line's
// shape (fewer than three tabs, or a level word other than the four).
std::optional<ConsoleLine> parse_console_line(std::string_view line);

// What one read of the ring gives: the lines logged since the reader's last
// total (at most the ones the ring still holds), the ring's running total,
// and whether the ring is broken (then no lines, and the total is not new).
struct ConsoleRingRead {
  std::vector<std::string> lines;
  uint64_t total = 0;
  bool broken = false;
};

// The log's ring as the console reads it: the lines are copied under the
// ring's lock; parsing happens after the call. Any thread may push meanwhile.
class ConsoleLineSource {
 public:
  virtual ~ConsoleLineSource() = default;
  virtual ConsoleRingRead read_since(uint64_t last_total) = 0;
};

// The program's own ring, the one its log writes into.
class ProgramLogRing final : public ConsoleLineSource {
 public:
  ConsoleRingRead read_since(uint64_t last_total) override;
};

inline constexpr size_t kConsoleStoreCap = 100000;
inline constexpr uint8_t kAllLevels = 255;
inline constexpr size_t kConsoleCategoryCount = 7;

// The category word of a filter index 1 to 6 (index 0: any).
std::string_view console_category_word(size_t index);
// The label of an entry's category word; a word outside the table gets the
// label of "All categories".
std::string_view console_category_label(std::string_view word);
std::string_view console_category_label_at(size_t index);
std::string_view console_level_label(uint8_t level);

// The shown time of an entry: the clock alone today, else the month and day
// before it.
std::string console_row_time(std::string_view time, std::string_view today);

// The entries and the rows that pass the filters; the log view's row source.
// Row keys are the entries' serial numbers.
class ConsoleStore final : public kit::LogSource {
 public:
  std::deque<ConsoleLine> entries;  // in arrival order
  uint64_t first_serial = 0;        // the serial of entries.front()
  mutable std::deque<std::optional<std::string>> folded;  // lower-cased messages, made on first use
  std::deque<uint64_t> rows;        // serials of the shown entries, ascending
  std::string today;                // YYYY-MM-DD
  std::optional<uint64_t> first_today;
  std::optional<uint64_t> first_earlier;

  uint64_t end_serial() const { return first_serial + entries.size(); }
  const ConsoleLine& entry(uint64_t serial) const { return entries[static_cast<size_t>(serial - first_serial)]; }
  // The message lower-cased for the text filter, kept once made.
  const std::string& folded_text(uint64_t serial) const;
  // The row position of a serial: whether it is shown, and where it is or would be.
  std::pair<bool, uint64_t> find_row(uint64_t serial) const;

  uint64_t len() const override { return rows.size(); }
  bool is_empty() const override { return rows.empty(); }
  std::optional<kit::LogRow> row(uint64_t index) const override;
  uint64_t key(uint64_t index) const override { return rows[static_cast<size_t>(index)]; }
  std::optional<uint64_t> index_of(uint64_t key) const override;
  std::vector<std::string> time_samples() const override;
};

// The filters a full rebuild was made for.
struct ConsoleFilterKey {
  uint8_t level = kAllLevels;
  size_t category = 0;
  std::string text;
  uint64_t clear_point = 0;
  std::string today;
  friend bool operator==(const ConsoleFilterKey&, const ConsoleFilterKey&) = default;
};

struct ConsoleModel {
  std::string filter_text;  // trimmed and lower-cased; empty: no text filter
  std::shared_ptr<ConsoleStore> store = std::make_shared<ConsoleStore>();
  std::shared_ptr<ConsoleLineSource> source;  // none: nothing is fetched
  std::function<std::string()> today;         // the local date, YYYY-MM-DD
  uint64_t ring_position = 0;
  size_t category_filter = 0;
  uint64_t clear_point = 0;    // serial; entries before it are gone
  uint64_t scan_position = 0;  // serial
  std::array<uint64_t, 5> counts{};  // all, then one per level
  size_t cap = kConsoleStoreCap;
  bool milliseconds = true;
  uint8_t level_filter = kAllLevels;
  std::optional<ConsoleFilterKey> last_key;
};

// The local date in the log's form (YYYY-MM-DD).
std::string console_local_date();

// Reads the earlier runs' lines from "velkview.1.log" and then "velkview.log"
// in `log_folder`: only lines whose first 23 bytes sort strictly before
// `start_stamp`. A file that cannot be read or is implausibly large for a
// log is skipped. Then fetches what the ring holds.
void console_load_history(ConsoleModel& model, std::string_view log_folder, std::string_view start_stamp);
// The history lines of one file's bytes that were written before the stamp.
std::vector<ConsoleLine> console_history_lines(std::string_view bytes, std::string_view start_stamp);

// Appends the ring's new lines; true when any line was copied.
bool console_fetch_new(ConsoleModel& model);
// Appends parsed lines, dropping the oldest entries beyond the cap.
void console_append(ConsoleModel& model, std::vector<ConsoleLine> lines);

// How the rows changed in a refresh.
enum class ConsoleRowsChange : uint8_t { None, Appended, Rebuilt };
// Brings the rows, markers and counts up to date with the filters and the
// day; incremental while the filter key holds.
ConsoleRowsChange console_refresh_rows(ConsoleModel& model);

// Frees every entry before the current end; shown rows and counts go with them.
void console_clear(ConsoleModel& model);
// Trimmed of Unicode white space and fully lower-cased.
std::string console_filter_text(std::string_view typed);

// Writes the text as UTF-8 through a temporary sibling, so a failure leaves
// an existing file as it was; a failure is logged (error, app) with the
// system's text. True when written.
bool console_write_text(std::string_view path, std::string_view text);

// Every shown row as "time\tlevel\tcategory\tmessage\n", with milliseconds.
std::string console_all_text(const ConsoleStore& store);

}  // namespace velk::app
