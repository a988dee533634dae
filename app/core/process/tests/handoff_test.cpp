/*
 * Checks the block of bytes that hands a start over to a running instance, and the loop that sends
 * it. A block is an eight-byte stamp, then 16-bit units, low byte first: the path, a 0 unit, and
 * an optional second string that runs to the end. Parser and encoder are held against hand-built
 * bytes and against each other. The sender runs on FakeSystem, whose callbacks replace the window
 * search, the send, the clock and the sleep, so three seconds of retries take no real time.
 */
#include "app/core/process/handoff.h"

#include <gtest/gtest.h>

namespace velk::app {
namespace handoff_test {

// Writes 0xCDEF as EF CD whatever the machine's byte order, so expected blocks do not lean on the
// encoder under test.
std::vector<uint8_t> le_units(std::initializer_list<uint16_t> units) {
  std::vector<uint8_t> bytes;
  for (const uint16_t u : units) {
    bytes.push_back(uint8_t(u & 0xFF));
    bytes.push_back(uint8_t(u >> 8));
  }
  return bytes;
}

// All eight bytes differ, so a swapped byte or unit in the stamp shows.
constexpr uint64_t kStamp = 0x0123456789ABCDEFull;

TEST(HandoffPayload, ParsesTheTableOfBlocks) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::optional<HandoffRecord> want;
  };
  const std::vector<uint8_t> stamp = le_units({0xCDEF, 0x89AB, 0x4567, 0x0123});
  auto with = [&](std::initializer_list<uint16_t> rest) {
    std::vector<uint8_t> b = stamp;
    const std::vector<uint8_t> r = le_units(rest);
    b.insert(b.end(), r.begin(), r.end());
    return b;
  };
  // Valid up to here; the one extra byte makes 13 in all, and that alone must get it refused.
  std::vector<uint8_t> odd = with({'x', 0});
  odd.push_back(0x41);
  // The 0 unit after the path is required even when the path is empty, so the shortest valid block
  // is 10 bytes. The second string must be well-formed UTF-16 without a 0 unit, while the path may
  // hold lone surrogates, as Windows file names can.
  const Case cases[] = {
      {"stamp and one 0 unit", with({0}), HandoffRecord{u"", std::nullopt, kStamp}},
      {"8 bytes", stamp, std::nullopt},
      {"shorter than a stamp", {1, 2, 3}, std::nullopt},
      {"no 0 unit after the stamp", with({'a', 'b'}), std::nullopt},
      {"path and second string", with({'a', '.', 'j', 'p', 'g', 0, 'b', '.', 't', 'x', 't'}),
       HandoffRecord{u"a.jpg", u"b.txt", kStamp}},
      {"an odd length is refused", odd, std::nullopt},
      {"9 bytes is the stamp alone", [&] { auto b = stamp; b.push_back(0); return b; }(), std::nullopt},
      {"a second 0 unit in the second string", with({'a', 0, 'b', 0, 'c'}), std::nullopt},
      {"a second string ending in 0", with({'a', 0, 'b', 0}), std::nullopt},
      {"a lone surrogate in the second string", with({'a', 0, 'b', 0xD800}), std::nullopt},
      {"a reversed pair in the second string", with({'a', 0, 0xDC00, 0xD800}), std::nullopt},
      {"a pair in the second string", with({'a', 0, 0xD83D, 0xDE00}),
       HandoffRecord{u"a", std::u16string{0xD83D, 0xDE00}, kStamp}},
      {"a lone surrogate in the path passes", with({0xD800, 0}),
       HandoffRecord{std::u16string{0xD800}, std::nullopt, kStamp}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_handoff_payload(c.bytes), c.want) << c.what;
}

TEST(HandoffPayload, StringsLongerThanASystemPathAreRefused) {
  const std::u16string longest(kHandoffMaxPathUnits, u'a'), longer(kHandoffMaxPathUnits + 1, u'a');
  // The limit is inclusive and counts for each string by itself: both may have the full length in
  // one block.
  EXPECT_TRUE(parse_handoff_payload(encode_handoff_payload(1, longest, std::u16string_view(longest))));
  EXPECT_FALSE(parse_handoff_payload(encode_handoff_payload(1, longer, std::nullopt)));
  EXPECT_FALSE(parse_handoff_payload(encode_handoff_payload(1, u"a", std::u16string_view(longer))));
  std::vector<uint8_t> huge = encode_handoff_payload(1, longest, std::u16string_view(longest));
  // These two bytes are one more unit 'a' at the end of the second string, which puts it one past
  // the limit.
  huge.insert(huge.end(), {'a', 0});
  EXPECT_FALSE(parse_handoff_payload(huge));
}

TEST(HandoffPayload, EncodesWhatTheParserReadsBackUnitForUnit) {
  const std::u16string lone = {u'C', u':', u'\\', char16_t(0xD800), u'x', char16_t(0xDC01)};
  const std::vector<uint8_t> bytes = encode_handoff_payload(kStamp, lone, std::u16string_view(u"Z:\\t.txt"));
  // 8 for the stamp, 12 for the six path units, 2 for the 0 unit and 16 for the eight units of the
  // second string: 38 bytes.
  EXPECT_EQ(bytes.size(), 8 + 2 * lone.size() + 2 + 2 * 8);
  EXPECT_EQ(parse_handoff_payload(bytes), (HandoffRecord{lone, u"Z:\\t.txt", kStamp}));

  const std::vector<uint8_t> bare = encode_handoff_payload(7, u"", std::nullopt);
  // The stamp 7 takes the first four units and the fifth ends the empty path. Nothing follows it,
  // which reads back as no second string rather than an empty one.
  EXPECT_EQ(bare, le_units({7, 0, 0, 0, 0}));
  EXPECT_EQ(parse_handoff_payload(bare), (HandoffRecord{u"", std::nullopt, 7}));
}

TEST(HandoffPayload, ForwardCallsBackOnlyForWellFormedBlocks) {
  std::vector<HandoffRecord> got;
  const auto callback = [&](HandoffRecord r) { got.push_back(std::move(r)); };
  forward_handoff(callback, encode_handoff_payload(1, u"a", std::nullopt));
  // Just a stamp of 1, without the 0 unit that ends a path, so it is dropped without a call.
  forward_handoff(callback, le_units({1, 0, 0, 0}));
  forward_handoff(callback, {});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].path, u"a");
}

// A clock that moves only when the sender sleeps.
struct FakeSystem {
  // In nanoseconds, and not 0, so the limit has to be counted from the sender's first reading.
  // Counted from 0, the looks would fall at 1, 11, ..., 3001 ms and the sender would give up after
  // 300 sleeps, not 301.
  uint64_t now = 1'000'000;
  uint32_t sleeps = 0;
  int found_at_look = -1;                // the look (0-based) that finds the window
  int taken_at_send = 0;                 // sends answered FALSE before one is taken
  int looks = 0, sends = 0;
  std::vector<uintptr_t> foreground;
  std::vector<uint8_t> sent;

  // The callbacks hold this, so the FakeSystem must outlive the seams and stay where it is.
  // became_first is left unset, and the sender has to work without it.
  HandoffSenderSeams seams() {
    HandoffSenderSeams s;
    s.find_window = [this]() -> std::optional<uintptr_t> {
      const int look = looks++;
      // Once found, the window is found at every later look too.
      if (found_at_look >= 0 && look >= found_at_look) return uintptr_t(42);
      return std::nullopt;
    };
    s.allow_foreground = [this](uintptr_t w) { foreground.push_back(w); };
    s.send = [this](uintptr_t, std::span<const uint8_t> b) {
      // Refused sends are counted as well: with taken_at_send at 3, calls 0 to 2 fail and the
      // fourth is taken.
      if (sends++ < taken_at_send) return false;
      sent.assign(b.begin(), b.end());
      return true;
    };
    s.now_ns = [this] { return now; };
    s.sleep_ms = [this](uint32_t ms) {
      ++sleeps;
      now += uint64_t(ms) * 1'000'000;
    };
    return s;
  }
};

TEST(HandoffSender, RetriesEveryTenMillisecondsUntilTheWindowTakesIt) {
  FakeSystem sys;
  sys.found_at_look = 5;
  const std::vector<uint8_t> payload = encode_handoff_payload(3, u"b.jpg", std::nullopt);
  EXPECT_EQ(send_handoff(sys.seams(), payload), HandoffSent::Delivered);
  // Looks 0 to 4 find nothing and each is followed by a sleep; look 5 finds the window and the
  // send is taken at once.
  EXPECT_EQ(sys.sleeps, 5u);
  EXPECT_EQ(sys.sent, payload);
  EXPECT_EQ(sys.foreground, std::vector<uintptr_t>{42});
}

TEST(HandoffSender, AWindowWithoutHandlerIsNotDeliveredAndTheSearchGoesOn) {
  FakeSystem sys;
  sys.found_at_look = 0;
  sys.taken_at_send = 3;
  EXPECT_EQ(send_handoff(sys.seams(), encode_handoff_payload(3, u"", std::nullopt)), HandoffSent::Delivered);
  // Three refusals, each with a sleep after it, then the send that is taken. A refusal is retried
  // just like a missing window.
  EXPECT_EQ(sys.sends, 4);
  EXPECT_EQ(sys.sleeps, 3u);
}

TEST(HandoffSender, GivesUpAfterThreeSeconds) {
  FakeSystem sys;  // never found
  EXPECT_EQ(send_handoff(sys.seams(), encode_handoff_payload(3, u"", std::nullopt)), HandoffSent::GaveUp);
  // Looks at 0, 10, ..., 3010 ms: the first past 3 s is the last.
  EXPECT_EQ(sys.sleeps, 301u);
  // One more than the sleeps, because the first look comes before any sleep.
  EXPECT_EQ(sys.looks, 302);
  EXPECT_TRUE(sys.sent.empty());

  FakeSystem stuck;  // found but never taking the bytes
  stuck.found_at_look = 0;
  stuck.taken_at_send = 1'000'000;
  EXPECT_EQ(send_handoff(stuck.seams(), encode_handoff_payload(3, u"", std::nullopt)), HandoffSent::GaveUp);
  // The window is found at each of the 302 looks and gets one send each time, so refusals do not
  // extend the limit.
  EXPECT_EQ(stuck.sends, 302);
}

// The last instance is ending: its window refuses, then its mutex goes.
TEST(HandoffSender, AStartWhileTheLastInstanceEndsBecomesTheFirst) {
  FakeSystem sys;
  sys.found_at_look = 0;
  sys.taken_at_send = 1'000'000;
  int asked = 0;
  HandoffSenderSeams seams = sys.seams();
  // Asked once a round, after the refused send and before the sleep: three times no, each followed
  // by a sleep, then yes in round four. That gives the 4 sends and 3 sleeps below.
  seams.became_first = [&] { return ++asked == 4; };
  EXPECT_EQ(send_handoff(seams, encode_handoff_payload(3, u"a.png", std::nullopt)), HandoffSent::BecameFirst);
  EXPECT_EQ(sys.sends, 4);
  EXPECT_EQ(sys.sleeps, 3u);
  EXPECT_TRUE(sys.sent.empty());

  FakeSystem gone;  // no window at all and the mutex free at once
  HandoffSenderSeams free_seams = gone.seams();
  free_seams.became_first = [] { return true; };
  EXPECT_EQ(send_handoff(free_seams, encode_handoff_payload(3, u"", std::nullopt)), HandoffSent::BecameFirst);
  // The question is put in the first round already, so a free mutex costs no wait.
  EXPECT_EQ(gone.sleeps, 0u);
}

}  // namespace handoff_test
}  // namespace velk::app
