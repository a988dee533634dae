/*
 * Checks how language tags are reduced to a Japanese, Korean or Chinese locale, and how a pair of
 * text locales is chosen from the preferred languages and the default locale. The choice gives the
 * same normalized forms as cjk_locale.
 */
#include "kit/win/logic/text_locale.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velk::kit {
namespace text_locale_test {

// The language part must match as a whole, in either case, so jav is not ja. A bare language gains
// a region, and underscores become hyphens.
TEST(CjkLocale, AnswersOnlyForJapaneseKoreanAndChinese) {
  struct Case {
    const char* tag;
    const char* answer;  // null: none
  } cases[] = {{"ja", "ja-JP"},           {"KO", "ko-KR"},         {"zh", "zh-CN"},
               {"zh-TW", "zh-TW"},        {"zh_Hant_TW", "zh-Hant-TW"}, {"ko_KR", "ko-KR"},
               {"ja-JP", "ja-JP"},        {"de-DE", nullptr},      {"", nullptr},
               {"jav", nullptr},          {"fr_FR", nullptr}};
  for (const Case& c : cases) {
    const auto got = cjk_locale(c.tag);
    if (c.answer) {
      ASSERT_TRUE(got) << c.tag;
      EXPECT_EQ(*got, c.answer) << c.tag;
    } else {
      EXPECT_FALSE(got) << c.tag;
    }
  }
}

// The first matching preferred language fills both fields. Without one, the first field follows
// the default locale and the second is ko-KR, even when the default is ja.
TEST(TextLocales, ChoiceFromPreferredLanguagesAndDefaultLocale) {
  struct Case {
    std::vector<std::string> preferred;
    const char* default_locale;
    TextLocales expected;
  } cases[] = {
      {{"de-DE", "ja"}, "de-DE", {"ja-JP", "ja-JP"}},
      {{"en-US"}, "fr-FR", {"fr-FR", "ko-KR"}},
      {{"", "en-GB"}, "ko-KR", {"ko-KR", "ko-KR"}},
      {{}, "", {"en-US", "ko-KR"}},
      {{"", "zh-TW", "ko"}, "en-US", {"zh-TW", "zh-TW"}},
      {{"en-US"}, "ja", {"ja-JP", "ko-KR"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_text_locales(c.preferred, c.default_locale), c.expected) << c.default_locale;
  }
}

}  // namespace text_locale_test
}  // namespace velk::kit
