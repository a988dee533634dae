/*
 * Checks the table of where each book was last read: its text form, its size limit, its merge with
 * the file on disk, its loading at startup and the recorder that fills it. Save tests hand in a
 * SaveChannel and inspect the requests queued on it instead of reading the disk afterwards. Files
 * are planted with shell commands, and a folder under the file's name stands for one that can't be
 * read. The recorder tests replace the timer and the clock, so they run without waiting.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/core/base/app_log.h"
#include "app/core/book/archive_book.h"
#include "app/core/store/reading_history.h"
#include "app/core/tests/book_fixtures.h"
#include "app/core/tests/saved_requests.h"

namespace velk::app {
namespace reading_history_test {

using testing::ScratchFolder;
using testing::request_text;
using testing::sent_requests;

// The leading "#" makes the parser pass over this line like a comment, so a file that holds
// nothing else reads as an empty history.
constexpr char kHeader[] = "# key\tpage\tfinished\ttime\tpath\r\n";

TEST(ReadingHistory, HeaderAloneBothWays) {
  EXPECT_EQ(std::string_view(kHeader).size(), 29u + 2u);
  EXPECT_EQ(serialize_history({}), kHeader);
  EXPECT_TRUE(parse_history(kHeader).empty());
}

TEST(ReadingHistory, ParseRows) {
  struct Case {
    const char* row;
    bool read;
    bool finished;
    const char* path;
  };
  // A row needs five fields, a key that isn't empty and doesn't start with "#", and a valid time.
  // The page and path may be empty, and a sixth field is ignored. Finished is true for exactly
  // "1"; "true" and "2" read as false without losing the row. The time takes a leading plus but no
  // minus, no space and nothing above 64 bits.
  const Case cases[] = {
      {"k\tp\t1\t5\tC:\\b", true, true, "C:\\b"},
      {"k\tp\t1\t5", false, false, ""},  // four fields
      {"k\tp\t1\t5\t", true, true, ""},  // an empty fifth
      {"k\tp\t1\t5\tC:\\b\tsixth", true, true, "C:\\b"},
      {"k\tp\ttrue\t5\tx", true, false, "x"},
      {"k\tp\t2\t5\tx", true, false, "x"},
      {"k\t\t0\t+5\tx", true, false, "x"},
      {"\tp\t1\t5\tx", false, false, ""},
      {"k\tp\t1\t-5\tx", false, false, ""},
      {"k\tp\t1\t5 \tx", false, false, ""},
      {"k\tp\t1\t18446744073709551616\tx", false, false, ""},
      {"#k\tp\t1\t5\tx", false, false, ""},
      {"", false, false, ""},
  };
  for (const Case& c : cases) {
    const HistoryMap h = parse_history(std::string(c.row) + "\r\n");
    // Asserted and not just expected, because the at("k") calls below would throw on an empty map.
    ASSERT_EQ(h.size(), c.read ? 1u : 0u) << c.row;
    if (!c.read) continue;
    EXPECT_EQ(h.at("k").finished, c.finished) << c.row;
    EXPECT_EQ(h.at("k").path, c.path) << c.row;
    EXPECT_EQ(h.at("k").time, 5u) << c.row;
  }
}

TEST(ReadingHistory, NewerWins) {
  // The larger time wins whichever row comes first. On equal times the first row stays, as the
  // third check shows.
  EXPECT_EQ(parse_history("k\tseven\t0\t7\tp\nk\tfive\t0\t5\tp\n").at("k").page, "seven");
  EXPECT_EQ(parse_history("k\tfive\t0\t5\tp\nk\tseven\t0\t7\tp\n").at("k").page, "seven");
  EXPECT_EQ(parse_history("k\tfirst\t0\t5\tp\nk\tsecond\t0\t5\tp\n").at("k").page, "first");
}

TEST(ReadingHistory, SerializeOrderAndFields) {
  HistoryMap h;
  // "kb" goes in before "k" with the same time, so the expected order below comes from the keys
  // and not from insertion. The newest entry, "z", leads.
  insert_history_entry(h, {"kb", "b.jpg", false, 5, "B"});
  insert_history_entry(h, {"k", "a\tb.jpg", true, 5, "A"});
  insert_history_entry(h, {"z", "z.jpg", false, 9, ""});
  EXPECT_EQ(serialize_history(h), std::string(kHeader) +
                                      "z\tz.jpg\t0\t9\t\r\n"
                                      "k\ta b.jpg\t1\t5\tA\r\n"
                                      "kb\tb.jpg\t0\t5\tB\r\n");
  // The round trip uses fields without tabs, because writing turns a tab into a space and such a
  // name would not come back equal.
  HistoryMap round;
  insert_history_entry(round, {"arc:1", "x/01.png", true, 12, "D:\\c.zip"});
  EXPECT_EQ(parse_history(serialize_history(round)), round);
}

TEST(ReadingHistory, TrimRemovesTheOldestAt1001) {
  HistoryMap h;
  // Times run from 100 to 1099, which makes k0 the oldest. With exactly 1000 entries the first
  // trim must remove nothing.
  for (uint64_t i = 0; i < 1000; ++i) insert_history_entry(h, {"k" + std::to_string(i), "", false, 100 + i, ""});
  trim_history(h);
  EXPECT_EQ(h.size(), 1000u);
  // This is entry 1001, so one has to go: k0 with time 100, while k1 with 101 stays.
  insert_history_entry(h, {"new", "", false, 5000, ""});
  trim_history(h);
  EXPECT_EQ(h.size(), 1000u);
  EXPECT_FALSE(h.contains("k0"));
  EXPECT_TRUE(h.contains("k1"));
  EXPECT_TRUE(h.contains("new"));
  // Many at once: the newest 1000 stay.
  for (uint64_t i = 0; i < 1500; ++i) insert_history_entry(h, {"m" + std::to_string(i), "", false, 10'000 + i, ""});
  // The map now holds 2500 entries. The 1500 new times start at 10,000, above all the others, so
  // the newest 1000 are m500 to m1499 and the earlier entries are gone.
  trim_history(h);
  EXPECT_EQ(h.size(), 1000u);
  EXPECT_TRUE(h.contains("m500"));
  EXPECT_FALSE(h.contains("m499"));
}

TEST(ReadingHistory, SaveKeepsAnotherInstancesNewerEntry) {
  ScratchFolder dir("history-merge");
  // Sets up three cases: "k" is newer on disk (9 against 8), "m" is newer in memory (3 against 1),
  // and "d" exists only on disk.
  ASSERT_TRUE(dir.run_here("printf 'k\\tother.jpg\\t0\\t9\\tp\\r\\nd\\tdisk.jpg\\t0\\t1\\tp\\r\\nm\\tstale.jpg\\t0\\t1\\tp\\r\\n' > history.tsv"));
  HistoryMap h;
  insert_history_entry(h, {"k", "mine.jpg", false, 8, "p"});
  insert_history_entry(h, {"m", "mine.jpg", false, 3, "p"});
  SaveChannel channel;
  // The merge also changes the map passed in, so memory afterwards agrees with the text that was
  // queued.
  EXPECT_TRUE(save_history_file(&channel, dir.path(), h));
  EXPECT_EQ(h.at("k").page, "other.jpg");
  EXPECT_EQ(h.at("m").page, "mine.jpg");
  EXPECT_EQ(h.at("d").page, "disk.jpg");
  const auto sent = sent_requests(channel);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, dir.path("history.tsv"));
  EXPECT_EQ(request_text(sent[0]), std::string(kHeader) +
                                       "k\tother.jpg\t0\t9\tp\r\n"
                                       "m\tmine.jpg\t0\t3\tp\r\n"
                                       "d\tdisk.jpg\t0\t1\tp\r\n");
}

TEST(ReadingHistory, UnreadableFileIsNotReplaced) {
  ScratchFolder dir("history-unreadable");
  // A folder in the file's place gives a read error that isn't "missing". A missing file would be
  // fine to create; this one may hold rows that nobody has seen.
  ASSERT_TRUE(dir.run_here("mkdir history.tsv"));
  HistoryMap h;
  insert_history_entry(h, {"k", "mine.jpg", false, 8, "p"});
  clear_recent_log_lines();
  SaveChannel channel;
  // Nothing may be queued, because a file written without the merge would drop the rows that could
  // not be read.
  EXPECT_FALSE(save_history_file(&channel, dir.path(), h));
  EXPECT_TRUE(sent_requests(channel).empty());
  bool warned = false;
  for (const LogLine& line : recent_log_lines())
    warned |= line.level == LogLevel::Warning && line.text.find("not saved this time") != std::string::npos;
  EXPECT_TRUE(warned);
}

TEST(ReadingHistory, StartupReaderThread) {
  ScratchFolder dir("history-thread");
  // One folder holds both tables, and the reader returns them together. Their columns differ: here
  // the time is the fourth field, in books.tsv the second.
  ASSERT_TRUE(dir.run_here("printf 'k\\tp.jpg\\t1\\t5\\tC\\r\\n' > history.tsv && "
                           "printf 'b\\t5\\tC\\t\\tsingle\\ton\\r\\n' > books.tsv"));
  auto reader = HistoryReader::start(dir.path());
  ASSERT_TRUE(reader.ok());
  // Join waits for the thread and hands over its result, so the records are used only after the
  // reading is done.
  const StartupRecords records = reader->join();
  EXPECT_EQ(records.history.at("k").page, "p.jpg");
  EXPECT_EQ(records.books.at("b").mode, BookMode::Single);

  ScratchFolder empty("history-thread-empty");
  ASSERT_TRUE(empty.run_here("mkdir history.tsv"));
  // Calls the thread's body directly on this thread. An unreadable history must give empty
  // records, not a failure that stops the startup.
  const StartupRecords none = history_thread_main(empty.path());
  EXPECT_TRUE(none.history.empty());
  EXPECT_TRUE(none.books.empty());
}

TEST(ReadingHistory, AHugeFileIsReadOnlyAsFarAsTheCapWithALogLine) {
  // 50 MiB: its newest row first, then junk rows past the cap, the last one
  // cut by the cap unread.
  ScratchFolder dir("history-huge");
  // The header (31 bytes) and the "new" row (17 bytes) come before 52428800 bytes of filler, which
  // makes the 52428848 in the log line. The filler repeats one key, "old".
  ASSERT_TRUE(dir.run_here("{ printf '# key\\tpage\\tfinished\\ttime\\tpath\\r\\nnew\\tp.jpg\\t0\\t9\\tC\\r\\n'; "
                           "yes 'old\tq.jpg\t0\t1\tC' | head -c 52428800; } > history.tsv"));
  clear_recent_log_lines();
  const StartupRecords records = history_thread_main(dir.path());
  EXPECT_EQ(records.history.at("new").page, "p.jpg");
  // The countless "old" rows fold into one entry, which with "new" makes two.
  EXPECT_EQ(records.history.size(), 2u);
  std::vector<std::string> logged;
  for (const LogLine& line : recent_log_lines()) logged.push_back(line.text);
  EXPECT_EQ(logged, (std::vector<std::string>{dir.path("history.tsv") + ": 52428848 bytes, more than the 8388608 "
                                                                        "read - only its first rows are used"}));
  // A save merges the same head and keeps the newest rows.
  SaveChannel channel;
  HistoryMap history;
  ASSERT_TRUE(save_history_file(&channel, dir.path(), history));
  EXPECT_EQ(history.size(), 2u);
}

// Counts the calls and never fires by itself. Tests call timer_fired at the moment they choose.
struct FakeTimer : HistoryTimer {
  int restarts = 0;
  int stops = 0;
  uint32_t delay = 0;
  void restart(uint32_t delay_ms) override {
    ++restarts;
    delay = delay_ms;
  }
  void stop() override { ++stops; }
};

TEST(ReadingHistory, RecorderSavesOncePerQuietDelay) {
  ScratchFolder dir("history-recorder");
  HistoryMap h;
  FakeTimer timer;
  uint64_t now = 1000;
  // The clock reads the local variable at each call, so the test moves time by assigning to it.
  HistoryRecorder recorder(h, timer, [&] { return now; });
  recorder.record(PageSource{FilePage{"C:\\B\\02.jpg"}}, false, true);
  now = 900;  // a clock set back still replaces the entry
  recorder.record(PageSource{FilePage{"C:\\B\\03.jpg"}}, true, true);
  // Each recorded page starts the 2000 ms wait again, so turning pages quickly leads to one save
  // after the last turn.
  EXPECT_EQ(timer.restarts, 2);
  EXPECT_EQ(timer.delay, 2000u);
  ASSERT_EQ(h.size(), 1u);
  // Both pages lie in C:\B and so share a key. The second replaced the first even with the smaller
  // time, unlike a merge, where the larger time wins.
  EXPECT_EQ(h.begin()->second, (HistoryEntry{book_key(FilePage{"C:\\B\\03.jpg"}), "03.jpg", true, 900, "C:\\B"}));
  // A page from memory belongs to no folder or archive, so it is neither recorded nor starts the
  // timer.
  recorder.record(PageSource{MemorySource{std::make_shared<MemoryPage>()}}, false, true);
  recorder.record(PageSource{FilePage{"C:\\Other\\1.jpg"}}, false, false);  // keep_history off
  EXPECT_EQ(h.size(), 1u);
  EXPECT_EQ(timer.restarts, 2);

  SaveChannel channel;
  recorder.timer_fired(&channel, dir.path());
  EXPECT_EQ(timer.stops, 1);
  EXPECT_FALSE(recorder.pending());
  recorder.timer_fired(&channel, dir.path());  // nothing new: no second save
  // The pending state was cleared by the first save, so this finds nothing to do either. Three
  // calls give one request.
  recorder.save_pending(&channel, dir.path());
  const auto sent = sent_requests(channel);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(request_text(sent[0]).find("\t03.jpg\t1\t900\tC:\\B\r\n"), std::string::npos);
}

TEST(ReadingHistory, ClearingLeavesTheHeader) {
  ScratchFolder dir("history-clear");
  // The row on disk has time 9, later than the recorder's clock at 5. If clearing merged like an
  // ordinary save, this row would return.
  ASSERT_TRUE(dir.run_here("printf 'k\\tp\\t0\\t9\\tp\\r\\n' > history.tsv"));
  HistoryMap h;
  FakeTimer timer;
  HistoryRecorder recorder(h, timer, [] { return uint64_t(5); });
  recorder.record(PageSource{FilePage{"C:\\B\\1.jpg"}}, false, true);
  SaveChannel channel;
  // Drops the entry that was waiting to be saved as well, or the next timer would write it back.
  recorder.clear(&channel, dir.path());
  EXPECT_TRUE(h.empty());
  EXPECT_FALSE(recorder.pending());
  const auto sent = sent_requests(channel);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(request_text(sent[0]), kHeader);
}

TEST(ReadingHistory, SkippedSaveStaysPending) {
  ScratchFolder dir("history-pending");
  ASSERT_TRUE(dir.run_here("mkdir history.tsv"));
  HistoryMap h;
  FakeTimer timer;
  HistoryRecorder recorder(h, timer, [] { return uint64_t(5); });
  recorder.record(PageSource{FilePage{"C:\\B\\1.jpg"}}, false, true);
  SaveChannel channel;
  recorder.timer_fired(&channel, dir.path());
  // A save that was refused must not count as done, or the page would be lost once the file can be
  // read again.
  EXPECT_TRUE(recorder.pending());
  ASSERT_TRUE(dir.run_here("rmdir history.tsv"));
  recorder.save_pending(&channel, dir.path());
  EXPECT_FALSE(recorder.pending());
  // One request in all: the refused attempt queued nothing, and the retry queued the text.
  EXPECT_EQ(sent_requests(channel).size(), 1u);
}

}  // namespace reading_history_test
}  // namespace velk::app
