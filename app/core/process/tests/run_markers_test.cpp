/*
 * Checks the marker files by which a later start learns that an earlier run did not close
 * properly. start_log looks through the markers in a folder, asks a probe which processes live,
 * matches the dead runs to panic lines in the logs and writes this run's own marker;
 * remove_run_marker takes that away again. The tests put markers and logs there by hand with fixed
 * times, and call remove_run_marker after each start_log, because the marker in use is kept
 * between the calls. Last come the lines shown to the user about the dead runs.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/core/process/run_markers.h"
#include "app/core/tests/book_fixtures.h"
#include "kit/core/os.h"

namespace velk::app {
namespace run_markers_test {

using testing::ScratchFolder;

// Process id 7 with creation time 0, which stands for an unknown time.
constexpr RunId kOwn{7, 0};
constexpr std::string_view kNow = "2025-03-02 12:00:00.000";

// Builds a log line as the log file holds it: time, level, category and text with tabs between
// them.
std::string panic_line(std::string_view time, std::string_view text) {
  return std::string(time) + "\terror\tapp\t" + std::string(text) + "\n";
}

bool write(const ScratchFolder& dir, const std::string& name, std::string_view text) {
  return bool(os::write_file(dir.path(name), std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())));
}

// Probes by process id alone, so live lists the ids that count as running; the creation time plays
// no part here.
std::vector<DeadRun> scan(const ScratchFolder& dir, std::set<uint32_t> live = {}) {
  const std::vector<DeadRun> runs =
      start_log(dir.path(), kOwn, [live](const RunId& run) { return live.contains(run.pid); }, kNow);
  remove_run_marker();
  return runs;
}

TEST(ParseDecimal, Table) {
  EXPECT_EQ(parse_decimal_u32("+42"), 42u);
  EXPECT_EQ(parse_decimal_u32("4294967295"), 4294967295u);
  EXPECT_EQ(parse_decimal_u32("+7"), 7u);
  // 4294967296 is one more than a uint32_t can hold and must be refused, not wrapped round to 0.
  // One plus sign is allowed, and digits must follow it.
  for (const std::string_view bad : {"", "+", "12a", "-5", "99999999999", "4294967296", " 1", "++1"})
    EXPECT_FALSE(parse_decimal_u32(bad)) << bad;
}

TEST(DeadRunScan, ReadsOnlyWellFormedMarkersOfDeadOtherProcesses) {
  ScratchFolder dir("runs-names");
  // The number must parse, and the prefix and the ending must match exactly. Of the three names
  // that pass, 7 is this run, 9 is alive, and "+42" is left as the dead one.
  for (const std::string name : {"velkview-.running", "velkview-12a.running", "velkview--5.running",
                                 "velkview-99999999999.running", "velkview-+42.running", "velkview-7.running",
                                 "velkview-9.running", "Velkview-3.running", "velkview-5.run"})
    ASSERT_TRUE(write(dir, name, "2025-03-01 10:00:00.000"));
  const std::vector<DeadRun> runs = start_log(dir.path(), kOwn, [](const RunId& run) { return run.pid == 9; }, kNow);
  EXPECT_TRUE(os::file_exists(dir.path("velkview-7.running"))) << "its own";
  remove_run_marker();
  ASSERT_EQ(runs.size(), 1u);  // +42 alone
  EXPECT_EQ(runs[0].started, "2025-03-01 10:00:00.000");
  EXPECT_FALSE(runs[0].last_panic);
  // The marker of a dead run is deleted once reported, so the next start does not report it again.
  // Names that do not parse are left alone.
  EXPECT_FALSE(os::file_exists(dir.path("velkview-+42.running")));
  EXPECT_TRUE(os::file_exists(dir.path("velkview-9.running"))) << "a live run's marker stays";
  EXPECT_TRUE(os::file_exists(dir.path("velkview-12a.running")));
}

TEST(DeadRunScan, WritesItsOwnMarkerUntilRemoved) {
  ScratchFolder dir("runs-own");
  const std::string own = dir.path("config/velkview-7.running");
  // The config folder does not exist yet; start_log makes it.
  EXPECT_TRUE(start_log(dir.path("config"), kOwn, [](const RunId&) { return false; }, kNow).empty());
  // With an unknown creation time the marker holds the start time alone, with no tab after it.
  EXPECT_EQ(os::read_file(own).value(), std::vector<uint8_t>(kNow.begin(), kNow.end()));
  remove_run_marker();
  EXPECT_FALSE(os::file_exists(own));
}

// The system gives ids again (Wine gives every run the same): a marker
// names its run by the process's creation time too.
TEST(DeadRunScan, TheCreationTimeTellsARunFromALaterOneWithTheSameId) {
  struct Case {
    const char* what;
    RunId own;
    std::string marker;  // of process 7
    bool dead;
  };
  const Case cases[] = {
      {"an earlier run given this id", {7, 5000}, "2025-03-01 10:00:00.000\t4000", true},
      {"this run's own", {7, 5000}, "2025-03-01 10:00:00.000\t5000", false},
      {"an older build's marker cannot be told from this run's", {7, 5000}, "2025-03-01 10:00:00.000", false},
      {"this run's creation time unknown", {7, 0}, "2025-03-01 10:00:00.000\t4000", false},
  };
  for (const Case& c : cases) {
    ScratchFolder dir("runs-reused");
    ASSERT_TRUE(write(dir, "velkview-7.running", c.marker));
    ASSERT_TRUE(write(dir, "velkview.log", panic_line("2025-03-01 10:10:00.000", "panic of the earlier run")));
    // The probe calls every process alive, so it cannot be what marks a run as dead. For this
    // run's own id the two creation times decide: 4000 against 5000 is another run, and if either
    // is unknown the marker is not reported.
    const std::vector<DeadRun> runs = start_log(dir.path(), c.own, [](const RunId&) { return true; }, kNow);
    remove_run_marker();
    ASSERT_EQ(runs.size(), c.dead ? 1u : 0u) << c.what;
    if (c.dead) {
      EXPECT_EQ(runs[0].started, "2025-03-01 10:00:00.000") << c.what;
      EXPECT_EQ(runs[0].last_panic, "panic of the earlier run") << c.what;
    }
  }

  // Another id: the probe is asked about that run, creation time included.
  ScratchFolder dir("runs-probe");
  ASSERT_TRUE(write(dir, "velkview-9.running", "2025-03-01 10:00:00.000\t4000"));
  ASSERT_TRUE(write(dir, "velkview-11.running", "2025-03-01 10:20:00.000\t6000"));
  // Id 9 fails the probe and is the dead run. Id 11 passes only because 6000 was read from its
  // marker and handed on.
  const auto probe = [](const RunId& run) { return run.pid == 11 && run.created == 6000; };
  const std::vector<DeadRun> runs = start_log(dir.path(), {7, 5000}, probe, kNow);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].started, "2025-03-01 10:00:00.000");
  const std::vector<uint8_t> own = os::read_file(dir.path("velkview-7.running")).value();
  EXPECT_EQ(std::string(own.begin(), own.end()), std::string(kNow) + "\t5000")
      << "this run's marker: its start and its creation time";
  remove_run_marker();
}

TEST(DeadRunScan, TheNewestLogWinsAndAnUnreadableMarkerTakesEveryPanic) {
  ScratchFolder dir("runs-logs");
  ASSERT_TRUE(dir.run_here("mkdir velkview-40.running"));  // unreadable: a folder
  ASSERT_TRUE(write(dir, "velkview.1.log",
                    panic_line("2025-03-01 09:00:00.000", "panic in the old file") +
                        "2025-03-01 09:00:01.000\twarning\tapp\tpanic but a warning\n"));
  // This file wins although its panic has the earlier time, 08:00 against 09:00: the choice goes
  // by file. The other lines are passed over for their text, "pani", or their category, book; in
  // the older file a warning does not count either.
  ASSERT_TRUE(write(dir, "velkview.log",
                    panic_line("2025-03-01 08:00:00.000", "panic in the new file") +
                        panic_line("2025-03-01 08:00:01.000", "pani") + "2025-03-01 08:00:02.000\terror\tbook\tpanic\r\n"));
  const std::vector<DeadRun> runs = scan(dir);
  ASSERT_EQ(runs.size(), 1u);
  // With no start time to read, the run has an empty one, and no panic is ruled out as too early.
  EXPECT_EQ(runs[0].started, "");
  EXPECT_EQ(runs[0].last_panic, "panic in the new file");
}

TEST(DeadRunScan, ALaterRunsPanicIsNotBlamedOnAnEarlierRun) {
  ScratchFolder dir("runs-later");
  ASSERT_TRUE(write(dir, "velkview-20.running", "2025-03-01 10:00:00.000"));
  ASSERT_TRUE(write(dir, "velkview-30.running", "2025-03-01 11:00:00.000"));  // still running
  ASSERT_TRUE(write(dir, "velkview-25.running", "2025-03-01 10:30:00.000"));
  ASSERT_TRUE(write(dir, "velkview.log",
                    panic_line("2025-03-01 10:10:00.000", "panic of run 20") +
                        panic_line("2025-03-01 11:10:00.000", "panic of run 30")));
  // Each run can claim panics from its own start up to the next one's, live runs included. Run 20
  // has 10:00 to 10:30 and gets the panic of 10:10. Run 25 has 10:30 to 11:00 and gets nothing, as
  // 11:10 falls to run 30.
  const std::vector<DeadRun> runs = scan(dir, {30});
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].started, "2025-03-01 10:00:00.000");
  EXPECT_EQ(runs[0].last_panic, "panic of run 20");
  EXPECT_EQ(runs[1].started, "2025-03-01 10:30:00.000");
  EXPECT_FALSE(runs[1].last_panic) << "run 30 started before that panic";

  const auto notice = last_run_notice(runs);
  ASSERT_TRUE(notice);
  // The newest dead run has no panic, so the notice has two lines and does not fall back on run
  // 20's.
  EXPECT_EQ(*notice, (std::vector<std::string>{"VelkView didn't close properly last time.",
                                               "See velkview.log for details."}));
}

TEST(DeadRunScan, TheNoticeQuotesTheNewestRunsPanicUpToItsFirstLineBreak) {
  // The break is a backslash and an n, the escaped form a log line holds, not a real line break.
  std::vector<DeadRun> runs{{"a", std::string("panic one")},
                            {"b", "panic on thread 'main': " + std::string(100, 'x') + "\\nopen: book"}};
  const auto notice = last_run_notice(runs);
  ASSERT_TRUE(notice);
  ASSERT_EQ(notice->size(), 3u);
  // The opening is 24 characters, so the cut at 90 keeps 66 of the 100 x's and comes before the
  // break.
  EXPECT_EQ((*notice)[1], ("panic on thread 'main': " + std::string(100, 'x')).substr(0, 90));
  EXPECT_FALSE(last_run_notice({}));
}

}  // namespace run_markers_test
}  // namespace velk::app
