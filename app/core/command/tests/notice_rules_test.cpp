/*
 * Checks the timing and wording rules for notices, together with the fade of a zone flash and the
 * sliding of the bars. The functions take plain numbers and strings and return the next state, so
 * no window or real timer is needed; the logging test alone installs a global sink.
 */
#include "app/core/command/notice_rules.h"

#include <gtest/gtest.h>

#include "app/core/base/app_log.h"

namespace velk::app {
namespace notice_rules_test {

TEST(NoticeRules, LifetimeByKind) {
  EXPECT_EQ(notice_timer_ms(0), 5000u);
  EXPECT_EQ(notice_timer_ms(1), 1000u);
  EXPECT_EQ(notice_timer_ms(2), 5000u);
  EXPECT_EQ(notice_timer_ms(3), std::nullopt);
}

TEST(NoticeRules, LogLineJoinsTheLinesAtLevelNotice) {
  std::vector<LogLine> lines;
  // The sink holds a reference to the local vector, so it has to be cleared before the test ends.
  set_log_sink([&](const LogLine& line) { lines.push_back(line); });
  const std::vector<std::string> text = {"Couldn't copy", "disk full"};
  log_notice_lines(text);
  log_notice_lines({});
  set_log_sink({});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "Couldn't copy / disk full");
  EXPECT_EQ(lines[0].level, LogLevel::Notice);
  EXPECT_EQ(lines[0].category, LogCategory::Notice);
  EXPECT_EQ(lines[1].text, "");
}

TEST(NoticeRules, LongLinesKeepTheirEnds) {
  std::string name;
  for (int i = 0; i < 200; ++i) name += char('a' + i % 26);
  const std::vector<std::string> out = notice_lines(std::vector<std::string>{name, "short"});
  ASSERT_EQ(out.size(), 2u);
  // The 200 characters become the first 44, one ellipsis and the last 44, which start at 156.
  EXPECT_EQ(out[0], name.substr(0, 44) + "\u2026" + name.substr(156));
  EXPECT_EQ(out[1], "short");
}

TEST(NoticeRules, LastReadNames) {
  // A key with "dir:" marks a folder, whose dots belong to its name. For the others the text after
  // the last dot is dropped, unless that dot starts the name.
  const struct {
    const char* path;
    const char* key;
    const char* name;
  } cases[] = {
      {"/books/Vol 3.cbz", "/books/Vol 3.cbz", "Vol 3"},
      {"/books/Vol.3", "dir:/books/Vol.3", "Vol.3"},
      {"/books/a.b.zip", "/books/a.b.zip", "a.b"},
      {"/books/.hidden", "/books/.hidden", ".hidden"},
      {"/books/..", "/books/..", ".."},
      {"/books/plain", "/books/plain", "plain"},
      {"C:\\books\\Vol 4.cbr", "C:\\books\\Vol 4.cbr", "Vol 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(last_read_name(c.path, c.key), c.name) << c.path;
}

TEST(NoticeRules, ZoneFlashEasesInHoldsAndOut) {
  EXPECT_FLOAT_EQ(*zone_flash_opacity(0.0), 0.0f);
  EXPECT_NEAR(*zone_flash_opacity(0.1), 0.5f, 1e-6);
  EXPECT_FLOAT_EQ(*zone_flash_opacity(0.2), 1.0f);
  EXPECT_FLOAT_EQ(*zone_flash_opacity(1.0), 1.0f);
  EXPECT_NEAR(*zone_flash_opacity(1.25), 0.5f, 1e-6);
  // The end is an empty result and not an opacity of 0, which is also the value at the start.
  EXPECT_EQ(zone_flash_opacity(1.4), std::nullopt);
}

TEST(NoticeRules, BarsShowInATenthAndHideInFourteenHundredths) {
  BarsStep s{0, false};
  int steps = 0;
  while (!s.done) {
    // Each step adds (1 / 60) / 0.1, a sixth of the way.
    s = step_bars(s.progress, 1.0 / 60, true);
    ++steps;
  }
  EXPECT_EQ(steps, 6);
  EXPECT_FLOAT_EQ(s.progress, 1.0f);
  s = step_bars(1.0f, 5.0, false);  // a long gap counts as 1/30 s
  EXPECT_NEAR(s.progress, 1.0f - (1.0f / 30) / 0.14f, 1e-6);
  EXPECT_FALSE(s.done);
}

}  // namespace notice_rules_test
}  // namespace velk::app
