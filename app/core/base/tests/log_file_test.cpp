/*
 * Follows log records from formatting through parsing to the file, including rotation and writing
 * from several threads. The file tests work in scratch folders, and the writer test must join its
 * threads and stop the writer before it reads the result.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/core/base/console_ring.h"
#include "app/core/base/log_file.h"
#include "app/core/tests/book_fixtures.h"
#include "kit/core/os.h"

namespace velk::app {
namespace log_file_test {

using testing::ScratchFolder;

std::string read_text(const std::string& path) {
  auto bytes = os::read_file(path);
  // A file that can't be read gives a marker text, so it differs from an empty file in a failed
  // comparison.
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
}

constexpr os::LocalTime kSample{2025, 3, 2, 9, 5, 3, 7};

TEST(LogFormat, EscapesInOrderAndStampsTheTime) {
  // Backslashes are escaped before tabs and line feeds; otherwise the backslash of a new \t would
  // be doubled. The eight input characters become ten: three grow by one and the CR is dropped.
  EXPECT_EQ(escape_log_text("a\\b\tc\r\nd"), "a\\\\b\\tc\\nd");
  EXPECT_EQ(escape_log_text("a\\b\tc\r\nd").size(), 10u);
  EXPECT_EQ(format_log_line(LogLevel::Info, LogCategory::Page, "a\\b\tc\r\nd", kSample),
            "2025-03-02 09:05:03.007\tinfo\tpage\ta\\\\b\\tc\\nd\n");
  EXPECT_EQ(format_log_time(os::LocalTime{987, 12, 31, 23, 59, 59, 999}), "0987-12-31 23:59:59.999");
  EXPECT_EQ(format_log_line(LogLevel::Warning, LogCategory::Settings, "", kSample),
            "2025-03-02 09:05:03.007\twarning\tsettings\t\n");
}

TEST(LogFormat, ParsesBackWhatItWrote) {
  // Without a CR: the escape drops every CR, so only such texts come back.
  for (const std::string text : {"a\\b\tc\nd", "\\n", "end\\", "", "\t\t"}) {
    const std::string line = format_log_line(LogLevel::Notice, LogCategory::Archive, text, kSample);
    // The line feed that ends the record is cut off before parsing.
    const auto entry = parse_log_line(std::string_view(line).substr(0, line.size() - 1));
    ASSERT_TRUE(entry) << text;
    EXPECT_EQ(entry->text, text);
    EXPECT_EQ(entry->level, LogLevel::Notice);
    EXPECT_EQ(entry->category, "archive");
    EXPECT_EQ(entry->time, "2025-03-02 09:05:03.007");
  }
}

TEST(LogFile, RotatesOnlyAboveTwoMebibytes) {
  ScratchFolder dir("log-rotate");
  const std::string log = dir.path("velkview.log"), old = dir.path("velkview.1.log");
  // Exactly 2 MiB, 2,097,152 bytes, is not yet above the limit, so the next four bytes are
  // appended and the old file stays.
  ASSERT_TRUE(dir.run_here("head -c 2097152 /dev/zero | tr '\\0' x >velkview.log && echo old >velkview.1.log"));
  open_log_file(log, "one\n");
  EXPECT_EQ(os::path_info(log)->size, 2097156u);
  EXPECT_EQ(read_text(old), "old\n");

  open_log_file(log, "two\n");  // now 2,097,156 bytes: moved first
  EXPECT_EQ(read_text(log), "two\n");
  EXPECT_EQ(os::path_info(old)->size, 2097156u);

  // One byte above the limit is enough for the move.
  ASSERT_TRUE(dir.run_here("rm velkview.1.log && head -c 2097153 /dev/zero >velkview.log"));
  open_log_file(log, "three\n");
  EXPECT_EQ(read_text(log), "three\n");
  EXPECT_EQ(os::path_info(old)->size, 2097153u);
}

TEST(LogFile, MakesADeletedFolderAgain) {
  ScratchFolder dir("log-folder");
  const std::string log = dir.path("config/VelkView/velkview.log");
  open_log_file(log, "first\n");
  ASSERT_TRUE(dir.run_here("rm -rf config"));
  open_log_file(log, "second\n");
  EXPECT_EQ(read_text(log), "second\n");
}

TEST(LogWriter, EveryRecordOfEveryThreadReachesTheFileInItsOrder) {
  ScratchFolder dir("log-writer");
  set_log_file_path(dir.path("velkview.log"));
  const std::string path = *log_file_path();  // the first path set in this process stays
  std::freopen("/dev/null", "w", stderr);        // the records' copy on standard error
  constexpr int kThreads = 4, kLines = 3000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i)
        write_log_record(LogLine{LogLevel::Info, LogCategory::App,
                                 "writer-test\t" + std::to_string(t) + " " + std::to_string(i) + "\\\r\n"});
    });
  for (std::thread& t : threads) t.join();
  // Stopping the writer comes before reading, so that records still waiting are in the file.
  stop_log_writer();
  std::vector<int> next(kThreads, 0);
  int seen = 0;
  std::istringstream lines(read_text(path));
  for (std::string line; std::getline(lines, line);) {
    const auto entry = parse_log_line(line);
    // The log may hold records other than this test's.
    if (!entry || !entry->text.starts_with("writer-test\t")) continue;
    int t = -1, i = -1;
    // "writer-test" and its tab are 12 characters long.
    ASSERT_EQ(std::sscanf(entry->text.c_str() + 12, "%d %d", &t, &i), 2) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    // Threads may interleave, so the order is checked for each thread separately.
    EXPECT_EQ(i, next[size_t(t)]) << "thread " << t << " out of order";
    next[size_t(t)] = i + 1;
    EXPECT_TRUE(line.ends_with("\\\\\\n")) << "escaped, its CR dropped: " << line;
    ++seen;
  }
  // 4 threads with 3000 lines each make 12000, so a lost record shows here.
  EXPECT_EQ(seen, kThreads * kLines);
}

}  // namespace log_file_test
}  // namespace velk::app
