/*
 * Checks the text built for a panic, the thread name it carries, and the log line the panic hook
 * writes. The last test reads the file back and parses it, so it covers the escaping between the
 * two as well.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/core/base/console_ring.h"
#include "app/core/base/log_file.h"
#include "app/core/process/panic_log.h"
#include "app/core/tests/book_fixtures.h"
#include "kit/core/os.h"

namespace velk::app {
namespace panic_log_test {

using testing::ScratchFolder;

TEST(PanicText, MessageOnlyWhenThereIsOne) {
  // Taken once, so that both expected texts carry the same line and column.
  const SourcePlace here = SourcePlace::here();
  const std::string at =
      std::string(here.file) + ":" + std::to_string(here.line) + ":" + std::to_string(here.column);
  EXPECT_EQ(panic_text("main", here, "boom", "a.cbz (3/10)", "0: f\n1: g"),
            "panic on thread 'main': panicked at " + at + ":\nboom\nopen: a.cbz (3/10)\n0: f\n1: g");
  // An empty message loses its whole line, while "open: " and the line break before the backtrace
  // stay even when nothing follows them.
  EXPECT_EQ(panic_text("unnamed", here, "", "", ""), "panic on thread 'unnamed': panicked at " + at + "\nopen: \n");
}

TEST(PanicText, ThreadNames) {
  mark_main_thread();
  EXPECT_EQ(panic_thread_name(), os::current_thread_name().empty() ? "main" : os::current_thread_name());
  std::string named, unnamed;
  {
    auto a = os::Thread::start("loader", 64 * 1024, [&] { named = panic_thread_name(); });
    auto b = os::Thread::start("", 64 * 1024, [&] { unnamed = panic_thread_name(); });
  }
  EXPECT_EQ(named, "loader");
  EXPECT_EQ(unnamed, "unnamed");
}

TEST(PanicHook, WritesOneLineToTheFileAtOnce) {
  ScratchFolder dir("panic-hook");
  set_log_file_path(dir.path("velkview.log"));
  ASSERT_EQ(log_file_path(), dir.path("velkview.log")) << "another test set the path first";
  // The ring is shared by the process and may hold earlier lines; counting from this total leaves
  // them out.
  const uint64_t before = console_read_since(0).total;
  panic_hook_log("broken\tinvariant", SourcePlace::here());
  auto bytes = os::read_file(dir.path("velkview.log"));
  ASSERT_TRUE(bytes);
  const std::string text(bytes->begin(), bytes->end());
  ASSERT_FALSE(text.empty());
  // The message, the open line and the backtrace all bring line breaks of their own. The first
  // real one in the file must be the last byte, and parse_log_line then gives the inner ones back.
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
  const auto entry = parse_log_line(std::string_view(text).substr(0, text.size() - 1));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->level, LogLevel::Error);
  EXPECT_EQ(entry->category, "app");
  EXPECT_TRUE(entry->text.starts_with("panic on thread '")) << entry->text;
  EXPECT_NE(entry->text.find("panic_log_test.cpp:"), std::string::npos);
  EXPECT_NE(entry->text.find(":\nbroken\tinvariant\nopen: "), std::string::npos);
  EXPECT_NE(entry->text.find("\n0: "), std::string::npos) << "the backtrace";
  EXPECT_EQ(console_read_since(before).lines.size(), 1u);
}

}  // namespace panic_log_test
}  // namespace velk::app
