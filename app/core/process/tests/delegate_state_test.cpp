// The Explorer verb's shared state: the parameter tokens, the start-up slot
// and the launch it makes, the window published once, and the wait for the
// start-up object's release.
#include "app/core/process/delegate_state.h"

#include <gtest/gtest.h>

#include <thread>

namespace velk::app {
namespace delegate_state_test {

// What these tests touch is shared by the whole process, so it is reset on both sides of each
// test: before, to drop what an earlier test may have left, and after, so that a published window
// or a counted object does not reach the next one.
class DelegateState : public ::testing::Test {
 protected:
  void SetUp() override { reset_delegate_state(); }
  void TearDown() override { reset_delegate_state(); }
};

// 18446744073709551615 is the largest uint64_t, so it is read, while one more gives no value
// instead of wrapping to 0. A leading plus is accepted before digits; a minus or a plus alone is
// not. When an option is repeated the last value counts, names match by exact case, and unknown
// tokens are passed over.
TEST_F(DelegateState, ParametersGiveTheBenchOptions) {
  struct Case {
    const char* text;
    std::optional<uint64_t> start;
    std::optional<std::string> out;
  } cases[] = {
      {"--bench-start +123 --bench-out x.txt", 123, "x.txt"},
      {"--bench-start 18446744073709551615", 18446744073709551615ull, std::nullopt},
      {"--bench-start 18446744073709551616", std::nullopt, std::nullopt},
      {"--bench-start abc --bench-out a --bench-out b", std::nullopt, "b"},
      {"--bench-start -1", std::nullopt, std::nullopt},
      {"--bench-start +", std::nullopt, std::nullopt},
      {"--bench-start", std::nullopt, std::nullopt},
      {"--bench-out", std::nullopt, std::nullopt},
      {"  --bench-start\t7\n", 7, std::nullopt},
      // U+3000 and U+00A0 separate tokens as well.
      {"--bench-start\u30009\u00a0--bench-out\u3000\xed\x95\x9c.txt", 9, "\xed\x95\x9c.txt"},
      {"--BENCH-START 5 other tokens", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const DelegateParameters p = parse_delegate_parameters(c.text);
    EXPECT_EQ(p.bench_start, c.start) << c.text;
    EXPECT_EQ(p.bench_out, c.out) << c.text;
  }
}

TEST_F(DelegateState, TheSlotHoldsTheNewestRequestOnce) {
  EXPECT_FALSE(take_startup_delegate_request());
  put_startup_delegate_request({{"C:\\a.jpg"}, 1, std::nullopt});
  // Replaces the first request whole; the two are not queued or merged.
  put_startup_delegate_request({{"C:\\b.jpg", "C:\\c.jpg"}, std::nullopt, "bench.txt"});
  const std::optional<DelegateRequest> taken = take_startup_delegate_request();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->paths, (std::vector<std::string>{"C:\\b.jpg", "C:\\c.jpg"}));
  EXPECT_EQ(taken->bench_out, "bench.txt");
  EXPECT_FALSE(take_startup_delegate_request());
}

TEST_F(DelegateState, ARequestBecomesAShellLaunch) {
  // Only adds a prefix, so the result does not depend on the current folder.
  const auto made = [](std::string_view p) { return "/abs/" + std::string(p); };
  // Without paths there is nothing to open, so no launch is made.
  EXPECT_FALSE(launch_from_delegate({}, made));
  const std::optional<LaunchRequest> launch = launch_from_delegate({{"a.jpg", "b.jpg"}, 42, "out.txt"}, made);
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->path, "/abs/a.jpg");
  // The first path is both the launch's path and the head of shell_items, so the list alone still
  // holds the whole selection in its order.
  EXPECT_EQ(launch->shell_items, (std::vector<std::string>{"/abs/a.jpg", "/abs/b.jpg"}));
  EXPECT_EQ(launch->bench_out, "out.txt");
  EXPECT_TRUE(launch->from_shell);
  EXPECT_FALSE(launch->new_instance);
}

TEST_F(DelegateState, TheWindowIsPublishedOnce) {
  EXPECT_EQ(delegate_window_state(), DelegateWindow::None);
  EXPECT_TRUE(publish_delegate_window_state(0x10));
  EXPECT_FALSE(publish_delegate_window_state(0x20));
  // Comes too late to change anything: the state has already left None, so it stays Published.
  mark_delegate_handed_off();
  EXPECT_EQ(delegate_window_state(), DelegateWindow::Published);
  reset_delegate_state();
  // The other order: marked while still None, the state becomes HandedOff and the publish after it
  // is refused. The first of the two wins until a reset.
  mark_delegate_handed_off();
  EXPECT_FALSE(publish_delegate_window_state(0x10));
  EXPECT_EQ(delegate_window_state(), DelegateWindow::HandedOff);
}

TEST_F(DelegateState, WaitingWithoutAStartupObjectReturnsAtOnce) {
  // A limit the test would never outlive: returning at all is the check.
  EXPECT_TRUE(wait_delegate_release(std::chrono::hours(1)));
}

TEST_F(DelegateState, WaitingEndsAtTheReleaseOrTheLimit) {
  note_delegate_server_counted();
  // With a zero limit the wait is a plain check, and false means the counted object is still held.
  EXPECT_FALSE(wait_delegate_release(std::chrono::milliseconds(0)));
  std::thread releaser([] { note_delegate_server_released(); });
  // The release may run before or during this wait, and both must give true, so the test does not
  // hang on thread timing.
  EXPECT_TRUE(wait_delegate_release(std::chrono::hours(1)));
  releaser.join();
  // A release is remembered, so a later wait succeeds even with no time to spend.
  EXPECT_TRUE(wait_delegate_release(std::chrono::milliseconds(0)));
}

}  // namespace delegate_state_test
}  // namespace velk::app
