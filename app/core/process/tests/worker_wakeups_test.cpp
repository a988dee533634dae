/*
 * Checks how producers wake a window and hand over their results. Some results go through a
 * Channel and the posted message only says that something waits; others are small enough to be
 * packed into wParam and lParam. The fake post functions note each call in posts(), which tests
 * clear before counting. The last test covers the table that keeps payloads under ids, on a table
 * of its own.
 */
#include <gtest/gtest.h>

#include "app/core/base/commands.h"
#include "app/core/base/posted_payloads.h"
#include "app/core/process/worker_wakeups.h"

namespace velk::app {
namespace worker_wakeups_test {

struct Post {
  uintptr_t window;
  uint32_t message;
  uint64_t wparam;
  int64_t lparam;
};
// Each thread has its own list, so a post made from another thread would not show up in the test's
// list.
std::vector<Post>& posts() {
  thread_local std::vector<Post> p;
  return p;
}
// Matches the two-argument post of the channel notifiers. The window is dropped and stored as 0,
// so tests using this fake can check only the message and the count.
bool count_post(uintptr_t, uint32_t message) {
  posts().push_back({0, message, 0, 0});
  return true;
}
bool record_params(uintptr_t window, uint32_t message, uint64_t wparam, int64_t lparam) {
  posts().push_back({window, message, wparam, lparam});
  return true;
}
bool refuse_params(uintptr_t, uint32_t, uint64_t, int64_t) { return false; }

TEST(WorkerWakeups, PrefetchResultsWakeTheWindowAfterEverySixteenth) {
  posts().clear();
  auto channel = std::make_shared<Channel<int>>();
  PrefetchNotifier<int> prefetch{{channel, 1, 0x8019, count_post}, std::make_shared<std::atomic<bool>>(false)};
  std::vector<size_t> posted_after;
  for (int i = 1; i <= 40; ++i) {
    const size_t before = posts().size();
    EXPECT_TRUE(prefetch.send(i));
    if (posts().size() > before) posted_after.push_back(size_t(i));
  }
  // 40 sends wake the window at 16 and 32. The last 8 are in the channel without a wake of their
  // own, which is why 40 are found waiting below.
  EXPECT_EQ(posted_after, (std::vector<size_t>{16, 32}));
  size_t waiting = 0;
  while (channel->try_receive()) ++waiting;
  EXPECT_EQ(waiting, 40u);

  prefetch.stop->store(true);
  // The flag is read before the channel is touched, so the value 41 is dropped and the two earlier
  // posts stay the only ones.
  EXPECT_FALSE(prefetch.send(41));
  EXPECT_FALSE(channel->try_receive()) << "nothing is sent after the stop flag";
  EXPECT_EQ(posts().size(), 2u);
}

TEST(WorkerWakeups, OneShotAnswersPostEvenWhenTheSendFailed) {
  posts().clear();
  auto channel = std::make_shared<Channel<std::optional<std::string>>>();
  open_file_job({channel, 1, 0x800E, count_post}, [] { return std::optional<std::string>(); });
  ASSERT_EQ(posts().size(), 1u);
  EXPECT_EQ(posts()[0].message, 0x800Eu);
  const auto answer = channel->try_receive();
  // Two optionals are nested: the outer one says that an answer arrived, the inner one whether it
  // holds a path.
  ASSERT_TRUE(answer);
  EXPECT_FALSE(*answer) << "a cancelled dialog sends none";

  channel->close_receiver();
  // The type is spelled out because the compiler would otherwise deduce std::string from the
  // value, which doesn't fit the channel. With the receiver closed the send fails, but the post
  // still happens, so the count goes from 1 to 2.
  send_once<std::optional<std::string>>({channel, 1, 0x8009, count_post}, std::string("secret"));
  EXPECT_EQ(posts().size(), 2u);
}

TEST(WorkerWakeups, MenuReportsMapToTheirRowsInTheCommandTable) {
  // The id is read from row 5 of the table itself, so the test holds even if the command ids
  // change.
  const uint8_t row5 = uint8_t(COMMANDS[5].command);
  struct Case {
    MenuChoice choice;
    std::optional<std::pair<uint64_t, int64_t>> want;
  };
  // 200 and 255 stand for ids without a row: a chosen one falls back to row 0, a highlighted one
  // to -1.
  const Case cases[] = {
      {{MenuChoice::Chosen, row5}, std::pair<uint64_t, int64_t>{1, 5}},
      {{MenuChoice::Highlighted, row5}, std::pair<uint64_t, int64_t>{2, 5}},
      {{MenuChoice::Chosen, 200}, std::pair<uint64_t, int64_t>{1, 0}},
      {{MenuChoice::Highlighted, 200}, std::pair<uint64_t, int64_t>{2, -1}},
      {{MenuChoice::Highlighted, 255}, std::pair<uint64_t, int64_t>{2, -1}},
      {{MenuChoice::Closed, 0}, std::pair<uint64_t, int64_t>{0, 0}},
      {{MenuChoice::Nothing, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Names the failing case in one number: Highlighted (1) with command 200 reads 1200.
    SCOPED_TRACE(int(c.choice.tag) * 1000 + c.choice.command);
    EXPECT_EQ(menu_choice_params(c.choice), c.want);
  }
  posts().clear();
  post_menu_choice({3, 0x8014, record_params}, {MenuChoice::Nothing, 0});
  EXPECT_TRUE(posts().empty());
}

TEST(WorkerWakeups, ChooserResultsCarryTheirIndexOrKey) {
  // The fields are variant, key and index. The unused one is often set as well, so a mix-up shows:
  // variant 4 must give 0x41 and not 9, and variant 3 must give 0 although both are 9.
  EXPECT_EQ(chooser_result_params({0, 0, 7}), (std::pair<uint64_t, int64_t>{0, 7}));
  EXPECT_EQ(chooser_result_params({1, 0, 3}), (std::pair<uint64_t, int64_t>{1, 3}));
  EXPECT_EQ(chooser_result_params({3, 9, 9}), (std::pair<uint64_t, int64_t>{3, 0}));
  EXPECT_EQ(chooser_result_params({4, 0x41, 9}), (std::pair<uint64_t, int64_t>{4, 0x41}));
  posts().clear();
  post_chooser_result({3, 0x8017, record_params}, {4, 0x25, 0});
  post_confirm_answer({3, 0x8016, record_params}, 1, true);
  post_confirm_answer({3, 0x8016, record_params}, 0, false);
  ASSERT_EQ(posts().size(), 3u);
  EXPECT_EQ(std::pair(posts()[0].wparam, posts()[0].lparam), (std::pair<uint64_t, int64_t>{4, 0x25}));
  EXPECT_EQ(std::pair(posts()[1].wparam, posts()[1].lparam), (std::pair<uint64_t, int64_t>{1, 1}))
      << "confirmed, don't ask again";
  EXPECT_EQ(std::pair(posts()[2].wparam, posts()[2].lparam), (std::pair<uint64_t, int64_t>{0, 0}));
  EXPECT_EQ(posts()[1].message, 0x8016u);
}

TEST(PostedPayloads, AnIdIsTakenOnceAndOnlyAsItsOwnType) {
  PostedPayloads table;
  const uint64_t id = table.put(std::string("record"));
  const uint64_t other = table.put(42);
  EXPECT_NE(id, other);
  // The order matters: the wrongly typed take comes first and removes the entry, so even the right
  // type finds nothing afterwards.
  EXPECT_FALSE(table.take<int>(id)) << "another type";
  EXPECT_FALSE(table.take<std::string>(id)) << "a wrongly typed take still used the id up";
  EXPECT_EQ(table.take<int>(other), 42);
  EXPECT_FALSE(table.take<int>(other));
  // Both ids are used up by now, so a number that happens to equal one of them finds nothing
  // either.
  for (uint64_t forged : {uint64_t(0), uint64_t(1), uint64_t(0x1000), ~uint64_t(0)})
    EXPECT_FALSE(table.take<std::string>(forged));
  EXPECT_EQ(table.size(), 0u);
}

}  // namespace worker_wakeups_test
}  // namespace velk::app
