/*
 * Pushes lines into the console's ring and reads them back by running count, then parses single
 * log lines. The total that one read returns is the starting point for the next, which then gets
 * only newer lines.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/core/base/console_ring.h"

namespace velk::app {
namespace console_ring_test {

TEST(ConsoleRing, KeepsTheNewestLinesAndCountsAll) {
  ConsoleRing ring;
  for (int i = 1; i <= 20001; ++i) ring.push(std::to_string(i) + "\n");
  const ConsoleRead all = ring.read_since(0);
  EXPECT_EQ(all.total, 20001u);
  ASSERT_EQ(all.lines.size(), 20000u);
  EXPECT_EQ(all.lines.front(), "2");
  EXPECT_EQ(all.lines.back(), "20001");
  EXPECT_TRUE(ring.read_since(all.total).lines.empty());

  // Both line ends are stripped and add no empty line, so the total grows by two, to 20003.
  ring.push("x\n\n");
  ring.push("y");
  const ConsoleRead fresh = ring.read_since(all.total);
  EXPECT_EQ(fresh.total, 20003u);
  EXPECT_EQ(fresh.lines, (std::vector<std::string>{"x", "y"}));
}

TEST(ConsoleRing, ThePanicPathPushesWhenTheLockIsFree) {
  ConsoleRing ring;
  ring.push("before");
  ring.push_without_waiting("panic");
  EXPECT_EQ(ring.read_since(0).lines.size(), 2u);
  EXPECT_FALSE(ring.broken());
}

TEST(ParseLogLine, Table) {
  struct Case {
    std::string line;
    bool parses;
    std::string text;
  };
  // Levels must match in lower case, but categories are free. An unknown escape such as \q loses
  // its backslash, one at the very end stays, and tabs after the third belong to the text.
  const Case cases[] = {
      {"t\tInfo\tapp\tx", false, ""},
      {"t\tpanic\tapp\tx", false, ""},
      {"t\t\tapp\tx", false, ""},
      {"t\terror\tapp", false, ""},
      {"t\tinfo\twhatever\tx", true, "x"},
      {"t\tinfo\tapp\t", true, ""},
      {"t\tinfo\tapp\ta\\\\n", true, "a\\n"},
      {"t\tinfo\tapp\tend\\", true, "end\\"},
      {"t\tinfo\tapp\ta\\tb\\nc\\q\tmore", true, "a\tb\ncq\tmore"},
  };
  for (const Case& c : cases) {
    const auto entry = parse_log_line(c.line);
    ASSERT_EQ(entry.has_value(), c.parses) << c.line;
    if (entry) {
      EXPECT_EQ(entry->text, c.text) << c.line;
    }
  }
  EXPECT_EQ(parse_log_line("t\twarning\tbook\tx")->level, LogLevel::Warning);
  EXPECT_EQ(parse_log_line("t\twarning\twhatever\tx")->category, "whatever");
}

}  // namespace console_ring_test
}  // namespace velk::app
