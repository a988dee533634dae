/*
 * Checks the round trip of settings messages between windows. A post function puts a code in
 * wParam and, for a message with more data, the id of a box in lParam; a take function turns the
 * pair back into a typed value and removes the box. The fakes accept and refuse replace the real
 * post, so no window is needed. The list behind posts() and the table behind posted_payloads()
 * outlive a single test, so tests clear the first and compare the size of the second with an
 * earlier count.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/core/process/settings_channel.h"

namespace velk::app {
namespace settings_channel_test {

struct Posted {
  uintptr_t window;
  uint32_t message;
  uint64_t wparam;
  int64_t lparam;
};
std::vector<Posted>& posts() {
  static std::vector<Posted> list;
  return list;
}
bool accept(uintptr_t window, uint32_t message, uint64_t wparam, int64_t lparam) {
  posts().push_back({window, message, wparam, lparam});
  return true;
}
bool refuse(uintptr_t, uint32_t, uint64_t, int64_t) { return false; }

TEST(SettingsChannel, EachMessageGoesWithItsCodeAndItsBoxComesBack) {
  SettingsRecordBox record;
  record.record.topmost = 1;
  record.rtl = 0;
  struct Case {
    SettingsMessage message;
    uint64_t code;
    bool boxed;
  };
  // The last column says whether the message needs a box. Preview has data but no box, so its 5
  // has to travel in lParam itself.
  const std::vector<Case> cases = {
      {SettingsChanged{record}, 3, true},
      {ClearHistory{}, 4, false},
      {KeysChanged{}, 5, false},
      {MouseChanged{}, 12, false},
      {PathSet{{3, "C:\\Books"}}, 6, true},
      {PathCleared{{4}}, 13, true},
      {ImageExtensionsChanged{{{"gif"}, {"xyz"}}}, 8, true},
      {Preview{5}, 9, false},
      {LayoutRulesChanged{}, 10, false},
      {ClearRememberedLayouts{}, 11, false},
  };
  const size_t boxes_before = posted_payloads().size();
  for (const Case& c : cases) {
    // Cleared for each case, so that posts()[0] is the message of this case and not of the one
    // before.
    posts().clear();
    EXPECT_EQ(static_cast<uint64_t>(settings_message_code(c.message)), c.code);
    ASSERT_TRUE(post_settings_message(accept, 42, c.message));
    ASSERT_EQ(posts().size(), 1u);
    const Posted p = posts()[0];
    EXPECT_EQ(p.window, 42u);
    EXPECT_EQ(p.message, kWmApp + 12);
    EXPECT_EQ(p.wparam, c.code);
    // Between post and take a boxed message holds exactly one more entry in the table; the take
    // below must bring the count back to where it began.
    EXPECT_EQ(posted_payloads().size(), boxes_before + (c.boxed ? 1 : 0));
    const std::optional<SettingsMessage> back = take_settings_message(p.wparam, p.lparam);
    ASSERT_TRUE(back) << c.code;
    // The index compares only which kind of message came back, not what it holds; the next test
    // looks at the contents.
    EXPECT_EQ(back->index(), c.message.index());
    EXPECT_EQ(posted_payloads().size(), boxes_before) << "box of code " << c.code << " left behind";
  }
  const auto back = take_settings_message(6, 0);
  EXPECT_FALSE(back);  // no such box
}

TEST(SettingsChannel, ABoxTravelsWhole) {
  posts().clear();
  SettingsRecordBox record;
  record.record.bar_opacity = 70;
  record.rtl = 0;
  ASSERT_TRUE(post_settings_message(accept, 1, SettingsChanged{record}));
  auto back = take_settings_message(posts()[0].wparam, posts()[0].lparam);
  ASSERT_TRUE(back);
  // The pointer reaches into back, so back has to stay alive while changed is used.
  const auto* changed = std::get_if<SettingsChanged>(&*back);
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->box.record, record.record);
  EXPECT_EQ(changed->box.rtl, 0);
  // Taken once: the same id again gives nothing.
  EXPECT_FALSE(take_settings_message(posts()[0].wparam, posts()[0].lparam));
}

TEST(SettingsChannel, AFailedPostFreesItsBox) {
  const size_t before = posted_payloads().size();
  // The box must exist before the post, because its id is part of the message. When the post is
  // refused no receiver will take it, so the sender has to remove it again.
  EXPECT_FALSE(post_settings_message(refuse, 1, SettingsChanged{}));
  EXPECT_FALSE(post_settings_message(refuse, 1, PathSet{{0, "x"}}));
  EXPECT_FALSE(post_settings_placement(refuse, 1, SettingsPlacementBox{1, 2, 3, 4, 1}));
  EXPECT_FALSE(post_viewer_record(refuse, 1, SettingsRecordBox{}));
  // A null post function counts as a failed post and must not be called.
  EXPECT_FALSE(post_settings_message(nullptr, 1, ClearHistory{}));
  EXPECT_EQ(posted_payloads().size(), before);
}

TEST(SettingsChannel, WindowCodes) {
  posts().clear();
  // Codes 1 and 2 need no box: the opened message carries its value, 0x1234, directly in lParam.
  // The placement under code 7 is boxed, so its lParam is given to take_settings_placement below.
  ASSERT_TRUE(post_settings_opened(accept, 9, 0x1234));
  ASSERT_TRUE(post_settings_closed(accept, 9));
  ASSERT_TRUE(post_settings_placement(accept, 9, SettingsPlacementBox{10, 20, 800, 600, 1}));
  ASSERT_EQ(posts().size(), 3u);
  EXPECT_EQ(posts()[0].wparam, 1u);
  EXPECT_EQ(posts()[0].lparam, 0x1234);
  EXPECT_EQ(posts()[1].wparam, 2u);
  EXPECT_EQ(posts()[2].wparam, 7u);
  // Window codes are no page message.
  EXPECT_FALSE(take_settings_message(1, 0x1234));
  EXPECT_EQ(take_settings_placement(posts()[2].lparam), (SettingsPlacementBox{10, 20, 800, 600, 1}));
  // A record to the window: WM_APP+1.
  posts().clear();
  // This direction uses a message number of its own, so the record is taken back by lParam alone,
  // without a code.
  ASSERT_TRUE(post_viewer_record(accept, 5, SettingsRecordBox{}));
  EXPECT_EQ(posts()[0].message, kWmApp + 1);
  EXPECT_TRUE(take_viewer_record(posts()[0].lparam));
  // Preview kinds outside 0 to 6 are refused.
  EXPECT_FALSE(take_settings_message(9, 7));
}

}  // namespace settings_channel_test
}  // namespace velk::app
