/*
 * Checks the time marks of a startup and the file they end up in. Marks join a StartupTimeline
 * with a given time or with the clock's distance from its origin, and bench_results_text makes one
 * line of each. write_bench_results replaces an existing regular file, while
 * write_handoff_bench_results only creates a new one. The tests write real files in the test temp
 * folder, where files of an earlier run may still lie.
 */
#include <gtest/gtest.h>

#include "app/core/base/app_log.h"
#include "app/core/process/startup_timeline.h"

namespace velk::app {
namespace startup_timeline_test {

TEST(StartupTimeline, MarksAreWrittenAsNameTabMillisecondsToThreeDecimals) {
  StartupTimeline t;
  // The inputs show rounding both ways: 12.3456 goes up to 12.346 and 0.0004 goes down to 0.000.
  add_timeline_mark(t, "main", 12.3456);
  add_timeline_mark(t, "window", 0.0004);
  add_timeline_mark(t, "first-pixel", 1234.5);
  EXPECT_EQ(bench_results_text(t), "main\t12.346\nwindow\t0.000\nfirst-pixel\t1234.500\n");
  EXPECT_EQ(bench_results_text(StartupTimeline{}), "");
}

TEST(StartupTimeline, AMarkIsTheUnsignedDifferenceInTenThousandsOfTheOrigin) {
  // File times count in steps of 100 ns, so the difference of 123450 divided by 10000 gives 12.345
  // ms. With origin 0 the whole file time is divided, which gives 1.33e13.
  EXPECT_DOUBLE_EQ(timeline_ms(1'000'000, 1'123'450), 12.345);
  // An origin of 0 (an open without a start stamp) gives very large values.
  EXPECT_GT(timeline_ms(0, 133'000'000'000'000'000ull), 1e13);
  StartupTimeline t;
  t.origin = os::precise_file_time();
  record_timeline_mark(t, "main");
  ASSERT_EQ(t.marks.size(), 1u);
  // The real clock is read here, so only bounds can be checked: not before the origin, and less
  // than a minute after it.
  EXPECT_GE(t.marks[0].ms, 0.0);
  EXPECT_LT(t.marks[0].ms, 60'000.0);
}

TEST(StartupTimeline, TheBenchFileIsReplacedWholeAndABadPathIsAnError) {
  const std::string path = ::testing::TempDir() + "/velk-bench-marks.tsv";
  // Longer than the 11 bytes written later, so a write that didn't cut the old file short would
  // leave a tail and fail the comparison.
  const std::string junk = "an older, longer text than the marks\n";
  ASSERT_TRUE(os::write_file(path, {reinterpret_cast<const uint8_t*>(junk.data()), junk.size()}));
  BenchRecord record{{}, path};
  add_timeline_mark(record.timeline, "main", 1);
  ASSERT_TRUE(write_bench_results(record));
  const auto text = os::read_file(path);
  ASSERT_TRUE(text);
  EXPECT_EQ(std::string(text->begin(), text->end()), "main\t1.000\n");
  // The parent folder doesn't exist, so the file can't be created and the error has to come back
  // as false.
  record.path = ::testing::TempDir() + "/no-such-folder/marks.tsv";
  EXPECT_FALSE(write_bench_results(record));
}

TEST(StartupTimeline, TheBenchFileIsWrittenOnlyToAnAbsolutePathOfARegularFileOrNothing) {
  const std::string dir = ::testing::TempDir() + "/velk-bench-folder";
  ASSERT_TRUE(os::create_folders(dir));
  BenchRecord record;
  add_timeline_mark(record.timeline, "main", 1);
  // One path for each reason to refuse: an existing folder, a relative path, and a device name in
  // the POSIX and in the Windows form.
  const std::string refused[] = {dir, "relative-marks.tsv", "/dev/null", "\\\\.\\NUL"};
  for (const std::string& path : refused) {
    record.path = path;
    EXPECT_FALSE(write_bench_results(record)) << path;
  }
  // A refusal must come before anything is created, so no file may appear in the working
  // directory.
  EXPECT_FALSE(os::file_exists("relative-marks.tsv"));
  EXPECT_TRUE(os::path_info(dir)->folder);

  // A refusal or a write error is a warning with the path; the run goes on.
  clear_recent_log_lines();
  record.path = dir;
  // This variant's result isn't looked at; the log line is how the failure shows. The log was
  // cleared just before, so exactly one line is expected.
  write_bench_results_logged(record);
  const auto lines = recent_log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, LogLevel::Warning);
  EXPECT_EQ(lines[0].category, LogCategory::App);
  EXPECT_NE(lines[0].text.find(dir), std::string::npos);

  record.path = dir + "/marks.tsv";
  write_bench_results_logged(record);
  EXPECT_TRUE(os::is_regular_file(record.path));
}

}  // namespace startup_timeline_test
}  // namespace velk::app

namespace velk::app {
namespace startup_timeline_test {

TEST(StartupTimeline, AHandOffsBenchFileIsMadeOnlyAsANewFile) {
  const std::string dir = ::testing::TempDir() + "/velk-handoff-bench";
  ASSERT_TRUE(os::create_folders(dir));
  // The file fresh is removed before the test uses it: a copy left by an earlier run would make
  // the last write fail, since only a new file is accepted.
  const std::string mine = dir + "/notes.txt", fresh = dir + "/marks.tsv";
  (void)os::remove_file(fresh);
  const std::string text = "the user's own lines\n";
  ASSERT_TRUE(os::write_file(mine, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
  BenchRecord record;
  add_timeline_mark(record.timeline, "present", 2);
  // notes.txt is a regular file at an absolute path, which write_bench_results would replace, but
  // here it is refused because it exists. The literal is wrapped in std::string because the
  // elements of a braced loop list must share one type.
  for (const std::string& path : {mine, dir, std::string("relative.tsv")}) {
    record.path = path;
    EXPECT_FALSE(write_handoff_bench_results(record)) << path;
  }
  const auto kept = os::read_file(mine);
  ASSERT_TRUE(kept);
  EXPECT_EQ(std::string(kept->begin(), kept->end()), text);
  EXPECT_FALSE(os::file_exists("relative.tsv"));
  record.path = fresh;
  ASSERT_TRUE(write_handoff_bench_results(record));
  const auto written = os::read_file(fresh);
  ASSERT_TRUE(written);
  EXPECT_EQ(std::string(written->begin(), written->end()), "present\t2.000\n");
}

}  // namespace startup_timeline_test
}  // namespace velk::app
