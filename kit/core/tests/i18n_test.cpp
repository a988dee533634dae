/*
 * Checks how message texts are chosen, cached and formatted in English and Korean, and how a
 * setting or a locale name decides the language. The fixture's tests share one global catalogue
 * and the global language setting, so a text cached by one test is still there for the next in the
 * same process, and the fixture puts the setting back to English around each test. Separate tests
 * cover the lock under contention, the language id helpers and the catalogue checker, which gets
 * small catalogues of its own.
 */
#include "kit/core/i18n.h"

#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/core/tests/catalog_check.h"

namespace velk::kit {
namespace i18n_test {

// The id missing-everywhere-x extends the looked-up id missing-everywhere, so a lookup that
// matched only a prefix would be caught.
constexpr std::string_view kEnglish = R"(# test catalogue
greeting = Hello
selected = { $count } selected
only-english = Only in English
junk-in-korean = Fine in English
missing-everywhere-x = never used
platform = { PLATFORM() ->
    [macos] Command
   *[other] Control
}
)";

// only-english is left out and junk-in-korean never closes its brace; both must fall back to the
// English text.
constexpr std::string_view kKorean = R"(greeting = 안녕하세요
selected = { $count }개 선택됨
junk-in-korean = { $broken
platform = { PLATFORM() ->
    [macos] 커맨드
   *[other] 컨트롤
}
)";

// Positions are the message indexes. Index 6 repeats selected and has a slot of its own, which the
// concurrency test needs untouched until it runs.
constexpr std::array<std::string_view, 7> kIds = {"greeting",         "selected",      "only-english", "junk-in-korean",
                                                  "missing-everywhere", "platform", "selected"};
enum : size_t { Greeting, Selected, OnlyEnglish, JunkInKorean, MissingEverywhere, Platform };

constinit StaticMessageCatalog<kIds.size()> g_catalog(kIds, kEnglish, kKorean);

class I18n : public ::testing::Test {
 protected:
  void SetUp() override { set_ui_language(2); }
  void TearDown() override { set_ui_language(2); }
};

TEST_F(I18n, TextFollowsTheLanguageWithFallbacks) {
  struct Case {
    size_t id;
    const char* english;
    const char* korean;
  };
  // The fallback runs from Korean to English to the id itself, which is what a message found in
  // neither language shows.
  const Case cases[] = {
      {Greeting, "Hello", "안녕하세요"},
      {Selected, "{$count} selected", "{$count}개 선택됨"},  // no arguments: the placeholder
      {OnlyEnglish, "Only in English", "Only in English"},
      {JunkInKorean, "Fine in English", "Fine in English"},
      {MissingEverywhere, "missing-everywhere", "missing-everywhere"},
      {Platform, "Control", "컨트롤"},
  };
  for (const Case& c : cases) {
    set_ui_language(2);
    EXPECT_EQ(g_catalog.text(c.id), c.english) << kIds[c.id];
    set_ui_language(1);
    EXPECT_EQ(g_catalog.text(c.id), c.korean) << kIds[c.id];
  }
}

TEST_F(I18n, CachedTextsStayPutAcrossLanguageSwitches) {
  // Pointers are compared as well as contents: a language switch must neither move nor rebuild a
  // stored text, because callers may still hold views into it.
  const std::string_view english = g_catalog.text(Greeting);
  set_ui_language(1);
  const std::string_view korean = g_catalog.text(Greeting);
  set_ui_language(2);
  // The same stored text is handed out again, and the old views still read.
  EXPECT_EQ(g_catalog.text(Greeting).data(), english.data());
  EXPECT_EQ(english, "Hello");
  EXPECT_EQ(korean, "안녕하세요");
  set_ui_language(1);
  EXPECT_EQ(g_catalog.text(Greeting).data(), korean.data());
  // The Korean slot of a message missing in Korean keeps the English text.
  const std::string_view fallback = g_catalog.text(OnlyEnglish);
  EXPECT_EQ(fallback, "Only in English");
  EXPECT_EQ(g_catalog.text(OnlyEnglish).data(), fallback.data());
}

TEST_F(I18n, TextWithArgsFormatsAnewInTheCurrentLanguage) {
  const MessageArg three[] = {{"count", 3.0}};
  const MessageArg half[] = {{"count", 1.5}};
  // A large count gets neither a grouping comma nor an exponent.
  const MessageArg many[] = {{"count", 70000.0}};
  EXPECT_EQ(g_catalog.text_with_args(Selected, three), "3 selected");
  EXPECT_EQ(g_catalog.text_with_args(Selected, half), "1.5 selected");
  EXPECT_EQ(g_catalog.text_with_args(Selected, many), "70000 selected");
  set_ui_language(1);
  EXPECT_EQ(g_catalog.text_with_args(Selected, three), "3개 선택됨");
  EXPECT_EQ(g_catalog.text_with_args(OnlyEnglish, three), "Only in English");
  EXPECT_EQ(g_catalog.text_with_args(MissingEverywhere, three), "missing-everywhere");
}

TEST_F(I18n, FormatMessageAnswersNothingForAnUnusableMessage) {
  // Unlike text(), this call doesn't fall back to English: a message that is absent or unreadable
  // in the requested language gives no value.
  EXPECT_FALSE(g_catalog.format_message(UiLanguage::Korean, OnlyEnglish, {}));
  EXPECT_FALSE(g_catalog.format_message(UiLanguage::Korean, JunkInKorean, {}));
  EXPECT_EQ(g_catalog.format_message(UiLanguage::English, JunkInKorean, {}), "Fine in English");
}

TEST_F(I18n, ConcurrentFirstCallsShareOneStoredText) {
  // Index 6 repeats "selected": its slot is still empty here.
  std::vector<const char*> seen(8);
  std::vector<std::thread> threads;
  // Several threads may find the slot empty at once; whichever stores first, the others must hand
  // out that same pointer.
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = g_catalog.text(6).data(); });
  for (auto& t : threads) t.join();
  for (const char* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(g_catalog.text(6), "{$count} selected");
}

TEST_F(I18n, SettingChoosesTheLanguage) {
  set_ui_language(1);
  EXPECT_EQ(ui_language(), UiLanguage::Korean);
  set_ui_language(2);
  EXPECT_EQ(ui_language(), UiLanguage::English);
  set_ui_language(0);
  // Setting 0 depends on the machine that runs the test, so the expected language is computed
  // rather than fixed.
  EXPECT_EQ(ui_language(), is_korean_language_id(system_ui_language_id()) ? UiLanguage::Korean : UiLanguage::English);
  set_ui_language(7);  // not a setting: English
  EXPECT_EQ(ui_language(), UiLanguage::English);
}

TEST(ConstinitLock, ExcludesUnderContention) {
  // Short holds from several threads: a lost wake-up hangs here, a broken
  // exclusion loses increments.
  ConstinitLock lock;
  uint64_t counter = 0;
  constexpr int kThreads = 6, kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        const std::lock_guard hold(lock);
        // The counter is a plain integer, so only the lock keeps its read and write together: 6
        // threads of 20000 rounds must give 120000.
        counter = counter + 1;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, uint64_t(kThreads) * kRounds);
}

// Under the mask 0x3FF both 0x0412 and 0x0812 leave 0x012, while 0x0411 leaves 0x011 and 0x0013
// leaves 0x013.
TEST(LanguageId, PrimaryLanguageIsTheLowTenBits) {
  EXPECT_TRUE(is_korean_language_id(0x0412));
  EXPECT_TRUE(is_korean_language_id(0x0812));  // another Korean sublanguage
  EXPECT_FALSE(is_korean_language_id(0x0409));
  EXPECT_FALSE(is_korean_language_id(0x0411));
  EXPECT_FALSE(is_korean_language_id(0x0013));
}

TEST(LanguageId, FromLocaleNames) {
  struct Case {
    const char* locale;
    uint16_t id;
  };
  // The letters ko count only when the name ends there or one of _ - . @ follows, so kok_IN is not
  // Korean. The other names, the empty one included, give 0x0409.
  const Case cases[] = {{"ko_KR.UTF-8", 0x0412}, {"ko", 0x0412},         {"ko-KR", 0x0412}, {"ko.UTF-8", 0x0412},
                        {"en_US.UTF-8", 0x0409}, {"C", 0x0409},          {"", 0x0409},      {"kok_IN", 0x0409},
                        {"POSIX", 0x0409},       {"ko@euro", 0x0412}};
  for (const Case& c : cases) EXPECT_EQ(language_id_from_locale(c.locale), c.id) << c.locale;
}

TEST(CatalogCheck, FindsOrderVariableAndJunkFaults) {
  static constexpr std::array<std::string_view, 2> ids = {"a", "b"};
  static constinit StaticMessageCatalog<2> good(ids, "a = A { $x }\nb = B\n", "a = 에이 { $x }\nb = 비\n");
  // Three faults: English lists b before a, against the order of ids; Korean a uses $y where
  // English uses $x; Korean b never closes its brace.
  static constinit StaticMessageCatalog<2> bad(ids, "b = B\na = A { $x }\n", "a = 에이 { $y }\nb = { oops\n");
  EXPECT_TRUE(testing::catalog_problems(good).empty());
  const std::vector<std::string> problems = testing::catalog_problems(bad);
  EXPECT_GE(problems.size(), 3u);  // order, junk, variables
}

}  // namespace i18n_test
}  // namespace velk::kit
