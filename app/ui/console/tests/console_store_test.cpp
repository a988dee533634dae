/*
 * Exercises the console's model without any window: parsing log lines, loading older log files,
 * fetching from the ring, filtering, counting, clearing, copying and capping. Lines take two
 * steps, and most tests follow them in order: `console_fetch_new` copies new ring lines into the
 * store's entries, then `console_refresh_rows` works out which entries are shown and the counts. A
 * fake ring and a fixed date make the results repeatable, while the history tests work on real
 * files in a temporary folder.
 */
#include "app/ui/console/console_store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "app/core/base/app_log.h"
#include "app/ui/console/tests/fake_ring.h"
#include "kit/core/os.h"

namespace velk::app {
namespace console_store_test {

using test::FakeRing;
using test::log_line;

// A model wired to a fake ring and to a date the test can change.
struct Harness {
  std::shared_ptr<FakeRing> ring = std::make_shared<FakeRing>();
  std::string date = "2025-03-07";
  ConsoleModel model;
  Harness() {
    model.source = ring;
    // The lambda reads `date` through `this` at each call, so a test can change the day midway. It
    // also means a `Harness` must stay where it was built: a copy's model would still ask the
    // first one.
    model.today = [this] { return date; };
  }
  // The texts of the rows now shown, after filtering. Entries that are stored but filtered out do
  // not appear.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (uint64_t i = 0; i < model.store->len(); ++i) out.push_back(model.store->row(i)->text);
    return out;
  }
  void refresh() {
    console_fetch_new(model);
    console_refresh_rows(model);
  }
  void refresh_expect(ConsoleRowsChange want) {
    console_fetch_new(model);
    EXPECT_EQ(console_refresh_rows(model), want);
  }
};

std::string bytes_of(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + '\n';
  return out;
}

TEST(ConsoleParse, LinesOfTheLogFormat) {
  struct Case {
    std::string line;
    std::optional<ConsoleLine> want;
  };
  // A line has four tab-separated fields, and the expected values are in the order time, category,
  // text, level. In the second case the line holds two backslashes and an `n`, which must give a
  // backslash and an `n`, not a line break, so escapes are read from left to right. A lone
  // backslash at the end is kept. Level words must match exactly: `Info` and `panic` are refused,
  // as is a line with three fields.
  const std::vector<Case> cases = {
      {"2025-03-02 09:05:03.007\tinfo\tpage\ta\\\\b\\tc\\nd", ConsoleLine{"2025-03-02 09:05:03.007", "page", "a\\b\tc\nd", 3}},
      {"t\terror\tapp\ta\\\\n", ConsoleLine{"t", "app", "a\\n", 0}},
      {"t\twarning\tpanic\tends in \\", ConsoleLine{"t", "panic", "ends in \\", 1}},
      {"t\tnotice\tbook\t", ConsoleLine{"t", "book", "", 2}},
      {"t\tInfo\tapp\tx", std::nullopt},
      {"t\tpanic\tapp\tx", std::nullopt},
      {"t\t\tapp\tx", std::nullopt},
      {"t\tinfo\tapp", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_console_line(c.line), c.want) << c.line;
}

// A time stamp is 23 bytes long, and that many bytes of each line are compared with the stamp. In
// the fifth line the two-byte character fills bytes 22 and 23, counted from 0, so a cut after 23
// bytes would split it.
TEST(ConsoleHistory, OnlyLinesStrictlyBeforeTheStampWithAWholeCharacterAtByte23) {
  const std::string stamp = "2025-03-07 10:00:00.000";
  const std::string bytes = bytes_of({
      "2025-03-07 09:59:59.999\tinfo\tapp\tkept",
      "2025-03-07 10:00:00.000\tinfo\tapp\tequal to the stamp",
      "2025-03-07 10:00:00.001\tinfo\tapp\tlater",
      "2025-03-07 09:59:59.99",  // 22 bytes
      "2025-03-07 09:59:59.99\xC3\xA9\tinfo\tapp\tbyte 23 inside a character",
      "2025-03-07 09:00:00.000\tinfo\tapp\tcarriage return\r",
      "2025-03-07 09:00:00.000\tverbose\tapp\tunknown level",
      "2025-03-07 09:00:00.000\tinfo\tapp",
      "2025-03-07 09:00:00.000\tinfo\tbook\tbad \xFF utf-8 \xC3",
  });
  std::vector<std::string> kept;
  for (const ConsoleLine& line : console_history_lines(bytes, stamp)) kept.push_back(line.text);
  // The trailing carriage return is taken off, and bytes that are not valid UTF-8 further along do
  // not cost a line its place.
  EXPECT_EQ(kept, (std::vector<std::string>{"kept", "carriage return", "bad \xFF utf-8 \xC3"}));
}

class ConsoleHistoryFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // `mkdtemp` writes the final name into this buffer, so it has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/velk-console-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    for (const char* name : {"velkview.1.log", "velkview.log", "saved.txt", "saved.txt.tmp"}) {
      const std::string path = folder + "/" + name;
      // Some tests put a directory where a file belongs. `rmdir` removes that and fails on a plain
      // file, which `unlink` then takes.
      if (rmdir(path.c_str()) != 0) unlink(path.c_str());
    }
    // Works only on an empty folder, so a test that writes a file under a new name must add that
    // name to the list above.
    rmdir(folder.c_str());
  }
  void write(const char* name, const std::string& text) {
    // A failed assertion here returns from this helper only; the test is marked as failed but runs
    // on.
    ASSERT_TRUE(os::write_file(folder + "/" + name, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
  }
  std::string folder;
};

TEST_F(ConsoleHistoryFiles, OlderFileFirstThenTheRing) {
  write("velkview.1.log", bytes_of({"2025-03-06 08:00:00.000\tinfo\tapp\told generation"}));
  write("velkview.log", bytes_of({"2025-03-07 08:00:00.000\twarning\tbook\tearlier run",
                                  "2025-03-07 09:00:00.000\tinfo\tapp\tthis run, also in the ring"}));
  Harness h;
  h.ring->push("2025-03-07 09:00:00.000\tinfo\tapp\tthis run, also in the ring");
  // The stamp equals the time of the line that is in both the file and the ring. The file's copy
  // is not strictly earlier and is skipped, so the line shows once.
  console_load_history(h.model, folder, "2025-03-07 09:00:00.000");
  console_refresh_rows(h.model);
  EXPECT_EQ(h.messages(), (std::vector<std::string>{"old generation", "earlier run", "this run, also in the ring"}));
  // There is no separate fetch: the load and the refresh alone bring in the ring's line and leave
  // the position after it.
  EXPECT_EQ(h.model.ring_position, 1u);
}

TEST(ConsoleHistoryFixture, WriterFormatFilesWithBrokenLines) {
  const char* dir = std::getenv("VELK_FIXTURES_APP_CONSOLE");
  // Without the variable the test fails instead of being skipped.
  ASSERT_NE(dir, nullptr);
  Harness h;
  h.ring->push("2025-03-07 09:00:00.000\tinfo\tapp\tstarted this run");
  console_load_history(h.model, std::string(dir) + "/logs", "2025-03-07 09:00:00.000");
  console_refresh_rows(h.model);
  EXPECT_EQ(h.messages(), (std::vector<std::string>{
                              "VelkView started",
                              "panic on thread 'main': panicked at src/x.rs:1:2\nopen: a.cbz",
                              "Couldn't read entry 3 of \"b.zip\"",
                              "Opened \xC3\xA9t\xC3\xA9 \xFF\xFE.cbz",
                              "saved settings.json",
                              "started this run",
                          }));
  EXPECT_EQ(h.model.store->row(1)->category, "All categories");
  EXPECT_EQ(h.model.store->row(0)->time, "03-06 21:05:09.042");
  // The first count is the sum of the others, 1 + 1 + 1 + 3, and the broken lines of the files are
  // in none of them.
  EXPECT_EQ(h.model.counts, (std::array<uint64_t, 5>{6, 1, 1, 1, 3}));
}

TEST_F(ConsoleHistoryFiles, AHugeOrUnreadableLogIsSkipped) {
  // 50 MB, sparse: far larger than a log ever grows between rotations.
  write("velkview.1.log", bytes_of({"2025-03-06 08:00:00.000\tinfo\tapp\tin a huge file"}));
  // `truncate` lengthens the file with a hole, so the valid line stays at the front. That this
  // line is missing from the result shows the whole file was passed over, not just its tail.
  ASSERT_EQ(truncate((folder + "/velkview.1.log").c_str(), 50l << 20), 0);
  ASSERT_EQ(mkdir((folder + "/velkview.log").c_str(), 0700), 0);  // cannot be read as a file
  Harness h;
  h.ring->push(log_line("info", "app", "from the ring"));
  console_load_history(h.model, folder, "2025-03-07 09:00:00.000");
  console_refresh_rows(h.model);
  EXPECT_EQ(h.messages(), (std::vector<std::string>{"from the ring"}));
}

TEST_F(ConsoleHistoryFiles, SavingReplacesTheFileOrKeepsItAndLogsWhy) {
  const std::string path = folder + "/saved.txt";
  write("saved.txt", "the old file\n");
  EXPECT_TRUE(console_write_text(path, "first\tline\n"));
  auto bytes = os::read_file(path);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "first\tline\n");

  // The temporary sibling cannot be made: the write fails, the file stays.
  ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0700), 0);
  Harness h;
  set_log_sink([&](const LogLine& line) {
    h.ring->push(log_line(line.level == LogLevel::Error ? "error" : "info", "app", line.text));
  });
  EXPECT_FALSE(console_write_text(path, "second\n"));
  // The sink refers to the local `h`, so it is removed before `h` goes away, and ahead of the
  // assertions below that can leave the test early.
  set_log_sink({});
  bytes = os::read_file(path);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "first\tline\n");
  // The failure's line shows up in the console.
  h.refresh();
  ASSERT_EQ(h.model.store->len(), 1u);
  const std::string text = h.model.store->row(0)->text;
  // `rfind` with position 0 tests for a prefix. The size check after it wants a reason behind the
  // prefix.
  EXPECT_EQ(text.rfind("Couldn't save the console output: ", 0), 0u) << text;
  EXPECT_GT(text.size(), std::string("Couldn't save the console output: ").size());
  EXPECT_EQ(h.model.store->row(0)->level_name, "Error");
}

TEST(ConsoleFetch, MoreThanTheRingHoldsLosesTheOldest) {
  Harness h;
  for (int i = 0; i < 20005; ++i) h.ring->push(log_line("info", "app", std::to_string(i)));
  EXPECT_TRUE(console_fetch_new(h.model));
  console_refresh_rows(h.model);
  ASSERT_EQ(h.model.store->len(), 20000u);
  EXPECT_EQ(h.model.store->row(0)->text, "5");
  EXPECT_EQ(h.model.ring_position, 20005u);
  // Nothing new: nothing copied.
  EXPECT_FALSE(console_fetch_new(h.model));
  h.ring->push(log_line("info", "app", "next"));
  EXPECT_TRUE(console_fetch_new(h.model));
  // Reads the entries, not the rows, because no refresh has followed this fetch.
  EXPECT_EQ(h.model.store->entries.back().text, "next");
}

TEST(ConsoleFetch, ABrokenRingGivesNothing) {
  Harness h;
  h.ring->push(log_line("info", "app", "a"));
  h.ring->broken = true;
  EXPECT_FALSE(console_fetch_new(h.model));
  // The position stays put, so the line that could not be read is not counted as taken.
  EXPECT_EQ(h.model.ring_position, 0u);
  EXPECT_TRUE(h.model.store->entries.empty());
}

TEST(ConsoleRefresh, TabsCountEveryLevelUnderTheLevelFilter) {
  Harness h;
  for (const char* level : {"error", "warning", "warning", "notice", "info", "info", "info"})
    h.ring->push(log_line(level, "app", level));
  h.ring->push(log_line("warning", "book", "another category"));
  h.model.level_filter = 1;
  h.model.category_filter = 1;
  h.refresh();
  // Counts obey the category filter but not the level filter: 1 + 2 + 1 + 3 gives 7, and the
  // warning from the other category is left out. The rows obey both.
  EXPECT_EQ(h.model.counts, (std::array<uint64_t, 5>{7, 1, 2, 1, 3}));
  EXPECT_EQ(h.messages(), (std::vector<std::string>{"warning", "warning"}));
}

TEST(ConsoleRefresh, FilterTextIsTrimmedAndLowerCased) {
  EXPECT_EQ(console_filter_text(" \t\u00A0\u3000 "), "");
  EXPECT_EQ(console_filter_text("  \u00C9COLE D\u00C9J\u00C0\u2003"), "\u00E9cole d\u00E9j\u00E0");
  // The last capital sigma of a word has its own small form, so lower-casing must look at a
  // letter's surroundings and not map characters one by one.
  EXPECT_EQ(console_filter_text("\u039F\u0394\u039F\u03A3"), "\u03BF\u03B4\u03BF\u03C2");  // final sigma

  Harness h;
  h.ring->push(log_line("info", "app", "L'\u00E9cole est ferm\u00E9e"));
  h.ring->push(log_line("info", "app", "ecole"));
  // Blanks alone trim to an empty text, which filters nothing.
  h.model.filter_text = console_filter_text("   ");
  h.refresh();
  EXPECT_EQ(h.model.store->len(), 2u);
  h.model.filter_text = console_filter_text("\u00C9COLE");
  console_refresh_rows(h.model);
  // Case is ignored but accents are not, so "ecole" does not match. Unlike the level, the text
  // filter does lower the counts.
  EXPECT_EQ(h.messages(), (std::vector<std::string>{"L'\u00E9cole est ferm\u00E9e"}));
  EXPECT_EQ(h.model.counts[0], 1u);
}

TEST(ConsoleRefresh, IncrementalWhileTheKeyHoldsRebuiltOnAChange) {
  Harness h;
  h.ring->push(log_line("info", "app", "one"));
  // The first refresh has no earlier key to compare with and so counts as a rebuild.
  h.refresh_expect(ConsoleRowsChange::Rebuilt);
  h.ring->push(log_line("info", "app", "two"));
  h.refresh_expect(ConsoleRowsChange::Appended);
  h.refresh_expect(ConsoleRowsChange::None);
  h.model.category_filter = 2;
  h.refresh_expect(ConsoleRowsChange::Rebuilt);
  EXPECT_EQ(h.model.store->len(), 0u);
}

TEST(ConsoleClear, FreesTheEntriesAndTheyNeverReturn) {
  Harness h;
  for (int i = 0; i < 3; ++i) h.ring->push(log_line("error", "app", "old " + std::to_string(i)));
  h.refresh();
  const uint64_t end = h.model.store->end_serial();
  console_clear(h.model);
  console_refresh_rows(h.model);
  EXPECT_TRUE(h.model.store->entries.empty());
  EXPECT_EQ(h.model.counts, (std::array<uint64_t, 5>{}));
  // Each change of filter forces a rebuild from the stored entries, which would bring the old
  // lines back if clearing had merely hidden them.
  h.model.level_filter = 0;
  console_refresh_rows(h.model);
  h.model.level_filter = kAllLevels;
  h.model.filter_text = "old";
  console_refresh_rows(h.model);
  EXPECT_EQ(h.model.store->len(), 0u);
  h.model.filter_text.clear();
  h.ring->push(log_line("info", "app", "new"));
  h.refresh();
  EXPECT_EQ(h.messages(), (std::vector<std::string>{"new"}));
  EXPECT_EQ(h.model.store->key(0), end);  // serials go on where they were
  EXPECT_EQ(h.model.counts[0], 1u);
}

TEST(ConsoleRows, TimesAndTheDayChange) {
  Harness h;
  h.ring->push("2025-03-06 23:59:59.042\tinfo\tapp\tyesterday");
  h.ring->push("2025-03-07 00:00:01.500\tinfo\tapp\ttoday");
  h.refresh();
  EXPECT_EQ(h.model.store->row(0)->time, "03-06 23:59:59.042");
  EXPECT_EQ(h.model.store->row(1)->time, "00:00:01.500");
  EXPECT_EQ(h.model.store->first_earlier, h.model.store->key(0));
  EXPECT_EQ(h.model.store->first_today, h.model.store->key(1));
  // One sample of each form of time on show, today's short one first, then the longer one with the
  // date.
  EXPECT_EQ(h.model.store->time_samples(), (std::vector<std::string>{"00:00:01.500", "03-06 23:59:59.042"}));
  h.date = "2025-03-08";
  // No line was added; the new day alone forces the rebuild, since both rows now belong to earlier
  // days and need a date.
  EXPECT_EQ(console_refresh_rows(h.model), ConsoleRowsChange::Rebuilt);
  EXPECT_EQ(h.model.store->row(1)->time, "03-07 00:00:01.500");
  EXPECT_FALSE(h.model.store->first_today);
}

TEST(ConsoleRows, PanicShowsAllCategoriesAndOnlyThere) {
  Harness h;
  h.ring->push(log_line("error", "panic", "panic on thread 'main'"));
  h.refresh();
  EXPECT_EQ(h.model.store->row(0)->category, "All categories");
  EXPECT_EQ(h.model.store->row(0)->level_name, "Error");
  // Starts at 1 because category 0 is the unfiltered choice, the only one under which a panic line
  // shows.
  for (size_t category = 1; category < kConsoleCategoryCount; ++category) {
    h.model.category_filter = category;
    console_refresh_rows(h.model);
    EXPECT_EQ(h.model.store->len(), 0u) << category;
  }
}

TEST(ConsoleRows, TabsInTheMessageBecomeBlanks) {
  Harness h;
  // The ring line holds a backslash and a `t`. Parsing turns them into a tab, and the row shows
  // that tab as four blanks.
  h.ring->push(log_line("info", "page", "a\\tb"));
  h.refresh();
  EXPECT_EQ(h.model.store->row(0)->text, "a    b");
  EXPECT_EQ(h.model.store->row(0)->category, "Pages");
}

TEST(ConsoleCopy, EmptyWithoutRowsAndWithMillisecondsOtherwise) {
  Harness h;
  h.refresh();
  EXPECT_EQ(console_all_text(*h.model.store), "");
  h.ring->push("2025-03-07 21:05:09.042\twarning\tbook\tfirst");
  // Older than the line before it, yet copied second: rows keep the order of arrival and are not
  // sorted by time.
  h.ring->push("2025-03-01 01:02:03.004\tinfo\tsettings\tsecond");
  h.refresh();
  EXPECT_EQ(console_all_text(*h.model.store),
            "21:05:09.042\tWarning\tBooks\tfirst\n03-01 01:02:03.004\tInfo\tSettings\tsecond\n");
}

TEST(ConsoleCap, DropsTheOldestAndKeepsCountsMarkersAndSelection) {
  Harness h;
  // The five lines pushed first fill the store exactly. Three more push out "yesterday", "t0" and
  // "t1", so "t2", which had index 3, moves to index 0 under the same key.
  h.model.cap = 5;
  h.ring->push("2025-03-06 10:00:00.000\terror\tapp\tyesterday");
  for (int i = 0; i < 4; ++i) h.ring->push(log_line("info", "app", "t" + std::to_string(i)));
  h.refresh();
  kit::LogView view = kit::log_view_new();
  view.source = h.model.store;
  view.selected = {h.model.store->key(0), h.model.store->key(3)};
  const uint64_t kept = h.model.store->key(3);

  for (int i = 4; i < 7; ++i) h.ring->push(log_line("info", "app", "t" + std::to_string(i)));
  console_fetch_new(h.model);
  // Dropping entries at the front is not reported as a rebuild, so a list has to be told
  // separately to map its keys again.
  EXPECT_EQ(console_refresh_rows(h.model), ConsoleRowsChange::Appended);
  kit::log_view_rows_changed(view, nullptr);

  EXPECT_EQ(h.model.store->entries.size(), 5u);
  EXPECT_EQ(h.messages(), (std::vector<std::string>{"t2", "t3", "t4", "t5", "t6"}));
  EXPECT_EQ(h.model.counts, (std::array<uint64_t, 5>{5, 0, 0, 0, 5}));
  EXPECT_FALSE(h.model.store->first_earlier);
  EXPECT_EQ(h.model.store->first_today, h.model.store->key(0));
  // The selected key of the dropped row is gone, while the one still in the store survives.
  EXPECT_EQ(view.selected, (std::set<uint64_t>{kept}));
  EXPECT_EQ(h.model.store->index_of(kept), 0u);
}

}  // namespace console_store_test
}  // namespace velk::app
