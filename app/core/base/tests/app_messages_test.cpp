/*
 * Checks the application's message catalogue against fixed expectations: its ids and their
 * indexes, the bytes of its English and Korean sources, and the formatted texts. The fixture
 * starts each of its tests in English, and a test that needs Korean switches the shared language
 * setting itself. Some tests read through the helpers the application calls, while others ask the
 * catalogue for a given language directly. The last test stands outside the fixture and expects an
 * index past the end to stop the process.
 */
#include "app/core/base/app_messages.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/core/fluent_internal.h"
#include "kit/core/tests/catalog_check.h"
#include "kit/core/utf.h"

namespace velk::app {
namespace app_messages_test {

using kit::MessageArg;
using kit::UiLanguage;

class AppMessages : public ::testing::Test {
 protected:
  // Language 2 yields the English texts and 1 the Korean ones. The setting is not part of the
  // fixture object, so it is reset on both sides of a test to keep a Korean test from changing the
  // next one.
  void SetUp() override { kit::set_ui_language(2); }
  void TearDown() override { kit::set_ui_language(2); }
};

std::string text(AppMsg m) { return std::string(app_msg_text(m)); }

TEST_F(AppMessages, SourcesMatchTheIdTable) {
  const std::vector<std::string> problems = kit::testing::catalog_problems(app_message_catalog());
  // Each problem becomes its own non-fatal failure, so one run lists them all.
  for (const std::string& p : problems) ADD_FAILURE() << p;
}

TEST_F(AppMessages, IdsKeepTheirIndexes) {
  // The size is asserted first because the pinned positions below mean little once the count has
  // moved. A message inserted before index 373 would shift NoticeLastPage and each later index,
  // and the checks would show it.
  ASSERT_EQ(app_message_catalog().size(), 948u);
  EXPECT_EQ(app_message_id(0), "app-bench-out-needs-file");
  EXPECT_EQ(app_message_id(AppMsg::NoticeLastPage), "notice-last-page");
  EXPECT_EQ(static_cast<int>(AppMsg::NoticeLastPage), 373);
  EXPECT_EQ(static_cast<int>(AppMsg::ErrorNoRenderer), 673);
  EXPECT_EQ(static_cast<int>(AppMsg::NoticeUnpacking), 884);
  EXPECT_EQ(app_message_id(940), "menu-bar-shortcuts");
  EXPECT_EQ(app_message_id(941), "password-could-not-delete");

  // The areas (the first word of each id) and their sizes.
  const std::map<std::string, int> expected = {
      {"app", 2},       {"archive", 9},   {"assoc", 24},   {"bar", 3},      {"book", 2},      {"bookmark", 6},
      {"command", 178}, {"confirm", 14},  {"console", 29}, {"drop", 5},     {"files", 34},    {"folders", 6},
      {"help", 5},      {"info", 34},     {"log", 1},      {"menu", 54},    {"notice", 48},   {"palette", 27},
      {"password", 8},  {"paste", 2},     {"recycle", 3},  {"settings", 426}, {"error", 1},   {"target", 19},
      {"thumb", 1},     {"unapplied", 7}};
  std::map<std::string, int> areas;
  for (uint16_t i = 0; i < kAppMessageCount; ++i) {
    const std::string_view id = app_message_id(i);
    // The text before the first hyphen is the area, so "app-bench-out-needs-file" counts under
    // "app". The expected sizes add up to 948, the size of the catalogue.
    ++areas[std::string(id.substr(0, id.find('-')))];
  }
  // Comparing whole maps also catches an area that is new or gone, not just a wrong count.
  EXPECT_EQ(areas, expected);
}

TEST_F(AppMessages, SourcesAreUtf8WithCrLfLineEnds) {
  for (UiLanguage language : {UiLanguage::English, UiLanguage::Korean}) {
    const std::string_view ftl = app_message_catalog().ftl(language);
    // An empty source has to end the test here: size() - 2 below would wrap round and substr would
    // throw.
    ASSERT_FALSE(ftl.empty());
    EXPECT_TRUE(is_valid_utf8(ftl));
    EXPECT_EQ(ftl.substr(ftl.size() - 2), "\r\n");
    for (size_t i = 0; i < ftl.size(); ++i) {
      // The i > 0 test comes first so that a line feed at byte 0 fails without reading before the
      // text. ASSERT stops at the first bad byte, where EXPECT would report one failure for each
      // line of a source with bare line feeds.
      if (ftl[i] == '\n') ASSERT_TRUE(i > 0 && ftl[i - 1] == '\r') << "a bare LF at byte " << i;
      if (ftl[i] == '\r') ASSERT_TRUE(i + 1 < ftl.size() && ftl[i + 1] == '\n') << "a bare CR at byte " << i;
    }
    // The source opens with a Fluent comment, so a byte order mark in front of it would fail here
    // as well.
    EXPECT_EQ(ftl.substr(0, 2), "# ");
  }
}

// Every message of both sources formats to a text without Fluent's error
// placeholders when given each of its variables, as a number and as a text.
TEST_F(AppMessages, EveryMessageFormatsInBothLanguages) {
  // entries keeps pointers into this resource, so it must stay alive and unchanged until the loops
  // end.
  const kit::fluent::Resource english = kit::fluent::parse(app_message_catalog().ftl(UiLanguage::English));
  std::vector<const kit::fluent::Entry*> entries;
  // Terms are left out because they have no index of their own; what remains lines up with the
  // catalogue, entries[i] being message i.
  for (const auto& e : english.entries)
    if (!e.term) entries.push_back(&e);
  // This also keeps entries[i] within range in the loops below.
  ASSERT_EQ(entries.size(), kAppMessageCount);
  for (UiLanguage language : {UiLanguage::English, UiLanguage::Korean}) {
    for (uint16_t i = 0; i < kAppMessageCount; ++i) {
      for (const bool as_number : {true, false}) {
        std::vector<MessageArg> args;
        // The variable names come from the English entry for both languages, so a Korean message
        // that uses a variable unknown to the English one is left with a placeholder and fails.
        for (const std::string& name : kit::fluent::variables_of(*entries[i]))
          args.push_back(as_number ? MessageArg{name, 3.0} : MessageArg{name, std::string("x")});
        const std::optional<std::string> out = app_message_catalog().format_message(language, i, args);
        // The value is dereferenced in the next checks, so a missing text must end the test rather
        // than just be recorded.
        ASSERT_TRUE(out) << app_message_id(i);
        EXPECT_FALSE(out->empty()) << app_message_id(i);
        EXPECT_EQ(out->find("{$"), std::string::npos) << app_message_id(i) << ": " << *out;
        EXPECT_EQ(out->find("{???}"), std::string::npos) << app_message_id(i) << ": " << *out;
        // A PLATFORM() call that was not resolved would show up by its name.
        EXPECT_EQ(out->find("PLATFORM"), std::string::npos) << app_message_id(i) << ": " << *out;
      }
    }
  }
}

// One expected English text: the message, the variables it is given and the exact result, leading
// and trailing spaces included.
struct Given {
  AppMsg message;
  std::vector<MessageArg> args;
  const char* english;
};

TEST_F(AppMessages, TextsAsGiven) {
  // Several rows pin edge values. Month 13 reads as December, and an unknown platform such as
  // "beos" gets the sentence about another operating system. In InfoBytes the count only picks the
  // singular or plural, while bytes brings the digits already grouped: 1234 with "1,234" gives
  // "1,234 bytes". Two counts in one message choose their forms separately, as 1 extension and 2
  // file types show.
  const Given cases[] = {
      {AppMsg::NoticeLastPage, {}, "Last page"},
      {AppMsg::NoticeFirstPage, {}, "First page"},
      {AppMsg::AppBenchOutNeedsFile, {}, "--bench-out needs a file path"},
      {AppMsg::ArchiveWrongPassword, {}, "Incorrect password"},
      {AppMsg::PasswordWrong, {}, "Incorrect password. Please try again."},
      {AppMsg::NoticeLastRunInLog, {}, "See velkview.log for details."},
      {AppMsg::UnappliedLost, {}, "They're lost if you don't apply them."},
      {AppMsg::InfoMonthDay, {{"m", 13.0}, {"d", 5.0}}, "Dec 5"},
      {AppMsg::InfoMonthDay, {{"m", 3.0}, {"d", 5.0}}, "Mar 5"},
      {AppMsg::InfoYearMonthDay, {{"m", 3.0}, {"d", 5.0}, {"y", 2023.0}}, "Mar 5, 2023"},
      {AppMsg::SettingsKeysOtherPlatform,
       {{"platform", std::string("windows")}},
       "These shortcuts were made on Windows and weren't imported. Each operating system uses its own keys."},
      {AppMsg::SettingsKeysOtherPlatform,
       {{"platform", std::string("beos")}},
       "These shortcuts were made on another operating system and weren't imported. Each operating system uses its "
       "own keys."},
      // PLATFORM() names Windows, which takes the default variant.
      {AppMsg::CommandTrash, {}, "Move to Recycle Bin"},
      {AppMsg::SettingsHdrDesc, {}, "Display HDR images in HDR when Windows HDR is on"},
      {AppMsg::FilesMovedRecycleBin, {{"name", std::string("a.jpg")}}, "Moved to the Recycle Bin: a.jpg"},
      {AppMsg::ConfirmArchivePages, {{"count", 1.0}}, "1 page"},
      {AppMsg::ConfirmArchivePages, {{"count", 12.0}}, "12 pages"},
      {AppMsg::InfoBytes, {{"count", 1.0}, {"bytes", std::string("1")}}, "1 byte"},
      {AppMsg::InfoBytes, {{"count", 1234.0}, {"bytes", std::string("1,234")}}, "1,234 bytes"},
      {AppMsg::SettingsAssocDefaultDoneKept, {{"count", 1.0}, {"kept", 2.0}},
       "1 extension opens in VelkView. 2 file types kept their apps."},
      {AppMsg::SettingsAssocRegisteredPending, {{"registered", 4.0}, {"pending", 1.0}}, "4 registered, 1 change not applied"},
      {AppMsg::NoticeMirrored2, {{"degrees", 90.0}}, " 90°, flipped horizontally"},
      {AppMsg::SettingsKeysConflict, {{"key", std::string("Ctrl+R")}, {"other", std::string("Rotate right")}},
       "Ctrl+R is already used by \"Rotate right\". Reassigning removes it from that command."},
      {AppMsg::SettingsTitleHelpEscape, {}, "To show [ ] { } as text, type them twice: [[ ]] {{ }}"},
      {AppMsg::PaletteGoToPage, {{"page", 12.0}, {"now", 3.0}, {"pages", 40.0}}, "Go to page 12 (now on 3 of 40)"},
      {AppMsg::HelpAgain, {}, " or "},
      {AppMsg::PaletteKeysOpen, {}, " twice to open"},
      {AppMsg::SettingsPasswordCount, {{"count", 7.0}}, "7"},
  };
  // A mismatch is reported with the message's id, since the row itself has no name.
  for (const Given& c : cases)
    EXPECT_EQ(app_text_with_args(c.message, c.args), c.english) << app_message_id(c.message);
}

TEST_F(AppMessages, KoreanTexts) {
  // TearDown puts English back, even when a check below fails.
  kit::set_ui_language(1);
  EXPECT_EQ(text(AppMsg::NoticeLastPage), "마지막 페이지");
  EXPECT_EQ(app_text_with_args(AppMsg::ConfirmArchivePages, {{"count", 1.0}}), "1페이지");
  EXPECT_EQ(app_text_with_args(AppMsg::InfoMonthDay, {{"m", 13.0}, {"d", 5.0}}), "12월 5일");
  EXPECT_EQ(app_text_with_args(AppMsg::SettingsKeysOtherPlatform, {{"platform", std::string("macos")}}),
            "macOS에서 만든 단축키라서 가져오지 않았습니다. 운영 체제마다 쓰는 키가 다릅니다.");
  // Most messages read differently from English (the language names and a
  // few product names aside).
  int same = 0;
  // No variables are passed, so both languages are compared under the same conditions. Two results
  // without a value would count as equal too.
  for (uint16_t i = 0; i < kAppMessageCount; ++i) {
    const auto en = app_message_catalog().format_message(UiLanguage::English, i, {});
    const auto ko = app_message_catalog().format_message(UiLanguage::Korean, i, {});
    same += en == ko;
  }
  EXPECT_LT(same, 60);
}

TEST_F(AppMessages, AMessageMissingInKoreanFallsBackToEnglish) {
  // The catalogue below is static, so the ids and the Korean text handed to it are static as well
  // and are built before it; they therefore outlive it.
  static std::array<std::string_view, kAppMessageCount> ids;
  for (uint16_t i = 0; i < kAppMessageCount; ++i) ids[i] = app_message_id(i);
  std::string korean(app_message_catalog().ftl(UiLanguage::Korean));
  // The leading line end ties the match to the start of a line, so the id inside another message's
  // text is not taken for the entry.
  const size_t at = korean.find("\r\nnotice-last-page = ");
  ASSERT_NE(at, std::string::npos);
  // The search for the next line end starts at + 2 to step over the one just matched. The cut
  // takes that leading line end and the entry but leaves the following one: "A", the entry, "B" on
  // three lines become "A" and "B" on two.
  korean.erase(at, korean.find("\r\n", at + 2) - at);
  static const std::string kept_korean = korean;
  static kit::StaticMessageCatalog<kAppMessageCount> catalog(ids, app_message_catalog().ftl(UiLanguage::English),
                                                             kept_korean);
  kit::set_ui_language(1);
  EXPECT_EQ(catalog.text(static_cast<size_t>(AppMsg::NoticeLastPage)), "Last page");
  // The neighbouring message still comes out in Korean, so the fallback works for one message and
  // not for the whole language.
  EXPECT_EQ(catalog.text(static_cast<size_t>(AppMsg::NoticeFirstPage)), "첫 페이지");
}

TEST_F(AppMessages, FirstAndLastPageNotices) {
  EXPECT_EQ(first_last_page_notice(true), "Last page");
  EXPECT_EQ(first_last_page_notice(false), "First page");
  kit::set_ui_language(1);
  // The notice follows the current language at the time of the call.
  EXPECT_EQ(first_last_page_notice(true), text(AppMsg::NoticeLastPage));
}

TEST_F(AppMessages, MouseGestureTexts) {
  const std::pair<const char*, const char*> rows[] = {
      {"Double-click", "Double-click on the image (not on page-turning edges)"},
      {"Middle button (wheel click)", "Press the wheel down"},
      {"Right button", "Click on the image"},
      {"Back button (side)", "Lower thumb button (browser Back)"},
      {"Forward button (side)", "Upper thumb button (browser Forward)"},
      {"Wheel tilt left", "Mice with a tilting wheel"},
      {"Wheel tilt right", "Mice with a tilting wheel"},
  };
  // Gestures 0 to 6 are the rows in order, so a change in the numbering shows up as a wrong label.
  for (uint8_t g = 0; g < 7; ++g) {
    EXPECT_EQ(mouse_gesture_label(g), rows[g].first) << int(g);
    EXPECT_EQ(mouse_gesture_hint(g), rows[g].second) << int(g);
  }
  // Numbers past the last gesture are accepted, but the two functions fall back differently: the
  // label is that of gesture 0 and the hint is that of the last row.
  for (uint8_t g : {7, 200, 255}) {
    EXPECT_EQ(mouse_gesture_label(g), "Double-click");
    EXPECT_EQ(mouse_gesture_hint(g), "Mice with a tilting wheel");
  }
  kit::set_ui_language(1);
  EXPECT_EQ(mouse_gesture_label(2), text(AppMsg::CommandRightButton));
  // Without this check the comparison above would also pass if the language had not changed, both
  // sides being English.
  EXPECT_NE(mouse_gesture_label(2), "Right button");
}

TEST_F(AppMessages, CachedTextsStayPut) {
  const std::string_view first = app_msg_text(AppMsg::NoticeUnpacking);
  // Equal data pointers show that the second call hands out the same stored characters, not just
  // an equal text.
  EXPECT_EQ(first.data(), app_msg_text(AppMsg::NoticeUnpacking).data());
  EXPECT_EQ(first, "Extracting the archive…");
}

TEST(AppMessagesDeath, AnIndexPastTheCatalogueIsFatal) {
  // The valid indexes run from 0 to 947, so 948 is the first one refused. EXPECT_DEATH runs the
  // call in a child process, which lets the test run go on after the abort.
  EXPECT_DEATH(app_msg_text(948), "outside a catalogue of 948");
  EXPECT_DEATH(app_text_with_args(uint16_t{1000}, {}), "outside a catalogue of 948");
}

}  // namespace app_messages_test
}  // namespace velk::app
