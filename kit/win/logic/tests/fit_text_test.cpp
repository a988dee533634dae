/*
 * Tests shortening text to a number of lines with an ellipsis, together with the trimming and
 * middle-dot spacing helpers. The line measurer is passed in as a callback, so a fake with fixed
 * character widths stands in for real text layout and also counts how often it is asked.
 */
#include "kit/win/logic/fit_text.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/core/utf.h"

namespace velk::kit {
namespace fit_text_test {

// Lines of a text that wraps anywhere: ASCII and "…" one unit wide, other
// characters (Hangul) two; `per_line` units to a line.
struct FakeLines {
  uint64_t per_line;
  int calls = 0;
  uint64_t operator()(std::string_view text) {
    ++calls;
    uint64_t units = 0;
    for (size_t pos = 0; pos < text.size();) {
      const char32_t c = next_code_point(text, pos);
      // U+2026 is the ellipsis; it must be counted as narrow explicitly because it lies outside
      // ASCII.
      units += (c < 0x80 || c == 0x2026) ? 1 : 2;
    }
    // Rounds up to whole lines, and empty text still takes one line. With 4 units to a line, 11
    // units need (11 + 3) / 4 = 3 lines.
    return units == 0 ? 1 : (units + per_line - 1) / per_line;
  }
};

std::string fit(std::string_view text, uint64_t max_lines, FakeLines& lines) {
  // The lambda holds the fake by reference; a copy would leave the caller's call count at zero.
  return fit_text_lines(text, max_lines, [&](std::string_view t) { return lines(t); });
}

TEST(FitTextLines, EnglishAndKorean) {
  struct Case {
    const char* text;
    uint64_t per_line, max_lines;
    const char* expected;
  } cases[] = {
      {"Hello world", 20, 1, "Hello world"},
      {"Hello world", 8, 1, "Hello w\xE2\x80\xA6"},
      {"Hello world", 7, 1, "Hello\xE2\x80\xA6"},  // "Hello " trimmed before the ellipsis
      {"Hello world", 4, 2, "Hello w\xE2\x80\xA6"},
      {"Hello world", 3, 2, "Hello\xE2\x80\xA6"},
      {"\xEC\x95\x88\xEB\x85\x95\xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94", 7, 1,
       "\xEC\x95\x88\xEB\x85\x95\xED\x95\x98\xE2\x80\xA6"},  // 안녕하세요 -> 안녕하…
      {"\xEC\x95\x88\xEB\x85\x95 \xEC\x84\xB8\xEC\x83\x81", 6, 1,
       "\xEC\x95\x88\xEB\x85\x95\xE2\x80\xA6"},  // "안녕 세상" -> "안녕…"
      {"x", 1, 0, "\xE2\x80\xA6"},
      {"", 1, 0, "\xE2\x80\xA6"},
  };
  for (const Case& c : cases) {
    FakeLines lines{c.per_line};
    // "Hello world" at 4 units and 2 lines needs 3 lines, so it is cut to "Hello w…", exactly 8
    // units. A limit of 0 lines still yields the ellipsis, even for empty text.
    EXPECT_EQ(fit(c.text, c.max_lines, lines), c.expected) << c.text;
  }
}

TEST(FitTextLines, SearchesInLogarithmicSteps) {
  std::string text(1000, 'a');
  FakeLines lines{100};
  const std::string got = fit(text, 1, lines);
  EXPECT_EQ(got, std::string(99, 'a') + "\xE2\x80\xA6");
  // Halving a range of 1000 lengths takes about 10 measurements, so 12 leaves little slack while a
  // linear search would fail.
  EXPECT_LE(lines.calls, 12);
}

TEST(FitTextLines, TrimsUnicodeWhiteSpaceBeforeTheEllipsis) {
  EXPECT_EQ(trim_trailing_space("ab \t\xE3\x80\x80\xC2\xA0"), "ab");  // ideographic space, no-break space
  EXPECT_EQ(trim_trailing_space("a\xE2\x80\x8B"), "a\xE2\x80\x8B");   // zero-width space is no White_Space
  EXPECT_EQ(trim_trailing_space("   "), "");
}

TEST(MiddleDots, SpacedWithThinSpaces) {
  EXPECT_EQ(space_middle_dots("a\xC2\xB7" "b"), "a\xE2\x80\x89\xC2\xB7\xE2\x80\x89" "b");
  // Each dot gets its own pair of spaces, so two thin spaces stand between neighbouring dots.
  EXPECT_EQ(space_middle_dots("\xC2\xB7\xC2\xB7"), "\xE2\x80\x89\xC2\xB7\xE2\x80\x89\xE2\x80\x89\xC2\xB7\xE2\x80\x89");
  EXPECT_EQ(space_middle_dots("plain"), "plain");
}

}  // namespace fit_text_test
}  // namespace velk::kit
