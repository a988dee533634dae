#include "app/core/book/natural_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velk::app {
namespace natural_order_test {

int sign(std::strong_ordering o) { return o < 0 ? -1 : o > 0 ? 1 : 0; }

TEST(NaturalOrder, ComparesDigitRunsAsNumbersAndLettersByLowerCase) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  } cases[] = {
      {"a2", "a10", -1},
      {"page1", "page2", -1},
      {"page2", "page10", -1},
      {"001", "01", -1},
      {"01", "1", -1},
      {"001", "1", -1},
      {"007", "7", -1},
      {"7", "08", -1},
      {"page001", "page01", -1},
      {"page01", "page1", -1},
      {"a", "a0", -1},
      {"a-1", "a1", -1},
      {"_x", "ax", -1},
      {"Img10", "img10", 0},
      {"Ch 9", "Ch 10", -1},
      {"ch 10", "Ch 10", 0},
      {"", "", 0},
      {"", "a", -1},
      {"a", "", 1},
      // Runs longer than any integer.
      {"v123456789012345678901234567890", "v123456789012345678901234567891", -1},
      {"x99999999999999999999999", "x100000000000000000000000", -1},
      // Full Unicode lower-casing: Ä and ä, Σ and σ, Ｚ and ｚ are equal.
      {"\xC3\x84pfel", "\xC3\xA4pfel", 0},
      {"\xCE\xA3", "\xCF\x83", 0},
      {"\xEF\xBC\xBA", "\xEF\xBD\x9A", 0},
      // The Kelvin sign lower-cases to an ASCII k.
      {"\xE2\x84\xAA", "k", 0},
      // İ lower-cases to i and a combining dot: more than i alone.
      {"\xC4\xB0", "i", 1},
      {"\xC4\xB0", "i\xCC\x87", 0},  // the same lower-case form
      // Non-ASCII digits are letters: Arabic-Indic two is above any ASCII digit.
      {"\xD9\xA2", "9", 1},
      {"\xED\x95\x9C 2", "\xED\x95\x9C 10", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(sign(compare_natural(c.a, c.b)), c.want);
    EXPECT_EQ(sign(compare_natural(c.b, c.a)), -c.want);
  }
}

TEST(NaturalOrder, AStableSortKeepsTheOrderOfEqualNames) {
  std::vector<std::string> names = {"page10", "page01", "ch 10", "page1", "page2", "Ch 9", "page001", "Ch 10"};
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return compare_natural(a, b) < 0; });
  EXPECT_EQ(names, (std::vector<std::string>{"Ch 9", "ch 10", "Ch 10", "page001", "page01", "page1", "page2",
                                             "page10"}));
}

TEST(NaturalOrder, LowerCaseTextFoldsEveryCharacter) {
  EXPECT_EQ(lower_case_text("C:\\Books\\\xC3\x84RGER.CBZ"), "c:\\books\\\xC3\xA4rger.cbz");
  EXPECT_EQ(lower_case_text("\xC4\xB0"), "i\xCC\x87");
  EXPECT_EQ(lower_case_text("a\xFF"), "a\xEF\xBF\xBD");  // malformed: U+FFFD
}

}  // namespace natural_order_test
}  // namespace velk::app
