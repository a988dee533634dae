/*
 * Checks the conversions between UTF-8 and UTF-16 and the UTF-8 validity test, both on well-formed
 * text and on malformed input that must turn into U+FFFD.
 */
#include "kit/core/utf.h"

#include <gtest/gtest.h>

#include <string>

namespace velk {
namespace utf_test {

TEST(Utf, RoundTripsAcrossPlanes) {
  const std::string text = "a\xC3\xA9\xED\x95\x9C\xEA\xB8\x80\xF0\x9F\x98\x80";  // a é 한 글 😀
  const std::u16string wide = utf8_to_utf16(text);
  EXPECT_EQ(wide, std::u16string(u"a\u00E9\uD55C\uAE00\U0001F600"));
  EXPECT_EQ(utf16_to_utf8(wide), text);
  EXPECT_TRUE(is_valid_utf8(text));
}

TEST(Utf, MalformedUtf8BecomesReplacementPerMaximalSubpart) {
  struct Case {
    const char* name;
    std::string in;
    std::u16string out;
  };
  // The count of U+FFFD depends on how far a sequence was still well-formed: E2 82 is a correct
  // start cut short and gives one, while 80 cannot follow E0, so E0 80 AF gives three.
  const Case cases[] = {
      {"lone continuation", "\x80", u"\uFFFD"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"truncated at end", "a\xE2\x82", u"a\uFFFD"},
      {"truncated before ASCII", "\xE2\x82z", u"\uFFFDz"},
      {"invalid lead", "\xFF", u"\uFFFD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_to_utf16(c.in), c.out) << c.name;
    EXPECT_FALSE(is_valid_utf8(c.in)) << c.name;
  }
}

// U+FFFD may stand in the input as ordinary text, so finding it in converted output does not prove
// the input malformed.
TEST(Utf, LiteralReplacementCharacterIsValid) { EXPECT_TRUE(is_valid_utf8("\xEF\xBF\xBD")); }

TEST(Utf, LoneSurrogatesInUtf16BecomeReplacement) {
  EXPECT_EQ(utf16_to_utf8(std::u16string(u"x") + char16_t(0xD800)), "x\xEF\xBF\xBD");
  EXPECT_EQ(utf16_to_utf8(std::u16string(1, char16_t(0xDC00)) + u"y"), "\xEF\xBF\xBDy");
}

}  // namespace utf_test
}  // namespace velk
