/*
 * Tests the arithmetic between Windows input messages and the toolkit: wheel steps, joining UTF-16
 * halves into characters, composition strings, reconversion, timer delays and the composition
 * rectangle. Much of it translates between units, since the text state counts characters while the
 * IME counts UTF-16 units or bytes. Out-of-range values are expected to clamp rather than wrap.
 */
#include "kit/win/logic/ime_rules.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velk::kit {
namespace ime_rules_test {

TEST(WheelStep, NotchesAndDirections) {
  struct Case {
    int16_t delta;
    bool horizontal;
    float notch;
    WheelStep want;
  };
  const Case cases[] = {
      {60, false, 96, {0, -48, false}},  {-240, false, 96, {0, 192, true}}, {120, true, 96, {96, 0, true}},
      {-30, true, 32, {-8, 0, false}},   {120, false, 0, {0, 0, true}},
  };
  for (const Case& c : cases) {
    // A full notch is a delta of 120, so 60 with a notch of 96 moves 48. The vertical sign is
    // flipped and the horizontal one kept; only multiples of 120 count as whole notches.
    WheelStep got = wheel_step(c.delta, c.horizontal, c.notch);
    EXPECT_FLOAT_EQ(got.dx, c.want.dx) << c.delta;
    EXPECT_FLOAT_EQ(got.dy, c.want.dy) << c.delta;
    EXPECT_EQ(got.whole_notch, c.want.whole_notch) << c.delta;
  }
}

TEST(SurrogatePairer, PairsAHighHalfWithTheNextLowOne) {
  // One pairer is used throughout, because what a feed returns depends on the half kept from
  // earlier feeds.
  SurrogatePairer p;
  EXPECT_EQ(p.feed(0xD83D), std::nullopt);
  EXPECT_EQ(p.feed(0xDE00), std::optional<char32_t>(U'\U0001F600'));
  EXPECT_EQ(p.feed('a'), std::optional<char32_t>(U'a'));
  // A lone low half, and a high half followed by a plain unit.
  EXPECT_EQ(p.feed(0xDE00), std::nullopt);
  EXPECT_EQ(p.feed(0xD83D), std::nullopt);
  EXPECT_EQ(p.feed('b'), std::optional<char32_t>(U'b'));
  // The plain 'b' discarded the waiting high half, so this low half has no partner.
  EXPECT_EQ(p.feed(0xDE00), std::nullopt);
  // A second high half replaces the first.
  EXPECT_EQ(p.feed(0xD800), std::nullopt);
  EXPECT_EQ(p.feed(0xDBFF), std::nullopt);
  EXPECT_EQ(p.feed(0xDFFF), std::optional<char32_t>(U'\U0010FFFF'));
}

TEST(ImeString, ReadsWholeUnitsOnly) {
  // Negative results are error codes from the input method and must not turn into huge unsigned
  // sizes.
  EXPECT_EQ(ime_string_read_bytes(-1), 0u);
  EXPECT_EQ(ime_string_read_bytes(0), 0u);
  EXPECT_EQ(ime_string_read_bytes(1), 0u);
  EXPECT_EQ(ime_string_read_bytes(7), 6u);
  EXPECT_EQ(ime_string_read_bytes(8), 8u);
  EXPECT_EQ(ime_string_text(u"\xD55C\xAE00"), "한글");
  EXPECT_EQ(ime_string_text(u"a\xD800"), "a\xEF\xBF\xBD");
}

TextInputState input(std::string text, uint64_t start, uint64_t end) {
  TextInputState s;
  s.text = std::move(text);
  s.selection_start = start;
  s.selection_end = end;
  return s;
}

TEST(Reconvert, FillsTheBlockFromTheSelection) {
  // "a", a non-BMP character, "b": the selection covers the second and third.
  auto block = reconvert_block(input("a\xF0\x9F\x98\x80" "b", 3, 1), false);
  ASSERT_TRUE(block);
  // Counted in UTF-16 units: one for 'a', two for the pair, one for 'b'.
  EXPECT_EQ(block->str_len, 4u);
  // A 32-byte RECONVERTSTRING header followed by four units of two bytes.
  EXPECT_EQ(block->size, 32u + 8u);
  // The offset is in bytes but the length below is in units: 'a' takes 2 bytes, and the pair plus
  // 'b' make 3 units. The selection was given backwards, 3 to 1, and is put in order first.
  EXPECT_EQ(block->comp_offset, 2u);
  EXPECT_EQ(block->comp_len, 3u);
  EXPECT_EQ(block->units, (std::u16string{u'a', 0xD83D, 0xDE00, u'b'}));
}

TEST(Reconvert, AnswersNothingForSecretOrComposingInput) {
  EXPECT_FALSE(reconvert_block(std::nullopt, false));
  // The flag marks secret input, whose text must not be handed to the input method.
  EXPECT_FALSE(reconvert_block(input("hunter2", 0, 7), true));
  TextInputState composing = input("ab", 1, 1);
  composing.composition = TextInputState::Range{1, 2};
  EXPECT_FALSE(reconvert_block(composing, false));
  // A selection past the end covers the whole text.
  auto block = reconvert_block(input("ab", 1, 99), false);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->comp_len, 1u);
}

TEST(Reconvert, ConfirmedRangeInCharacters) {
  const std::string text = "a\xF0\x9F\x98\x80" "b";  // units: a=0, pair=1..2, b=3
  using R = TextInputState::Range;
  // The arguments are a byte offset and a length in units, the result a character range. Byte 2 is
  // unit 1, and two units cover the pair, so characters 1 to 2.
  EXPECT_EQ(confirm_reconvert_range(text, 2, 2), (R{1, 2}));
  EXPECT_EQ(confirm_reconvert_range(text, 2, 3), (R{1, 3}));
  // Mid-pair counts the pair as begun before.
  EXPECT_EQ(confirm_reconvert_range(text, 4, 1), (R{2, 2}));
  // Byte 4 falls on the pair's second unit, so the start moves on to character 2; two units reach
  // the end of the text.
  EXPECT_EQ(confirm_reconvert_range(text, 4, 2), (R{2, 3}));
  EXPECT_EQ(confirm_reconvert_range(text, 0, 0), (R{0, 0}));
  // Offsets and lengths past the text clamp; a length that wraps 32 bits
  // never puts the end before the start.
  EXPECT_EQ(confirm_reconvert_range(text, 200, 5), (R{3, 3}));
  EXPECT_EQ(confirm_reconvert_range(text, 2, 0xFFFFFFFFu), (R{1, 3}));
  EXPECT_EQ(confirm_reconvert_range(text, 0xFFFFFFFFu, 0xFFFFFFFFu), (R{3, 3}));
}

TEST(TimerElapse, WholeMillisecondsAtLeastOne) {
  MonoInstant now{100, 500'000'000};
  EXPECT_EQ(timer_elapse_ms(now, {100, 500'400'000}), 1u);
  // A deadline already past still gives 1 ms, so the timer fires at once.
  EXPECT_EQ(timer_elapse_ms(now, {99, 0}), 1u);
  EXPECT_EQ(timer_elapse_ms(now, now), 1u);
  // The remaining 2000.9 ms are cut to whole milliseconds, not rounded.
  EXPECT_EQ(timer_elapse_ms(now, {102, 500'900'000}), 2000u);
  EXPECT_EQ(timer_elapse_ms(now, {103, 100'000'000}), 2600u);
  // Fifty days are about 4.32 billion ms, more than 32 bits hold, so the delay stops at the
  // maximum.
  EXPECT_EQ(timer_elapse_ms(now, {100 + 50 * 86400, 0}), 4294967295u);
  EXPECT_EQ(timer_elapse_ms({0, 0}, {UINT64_MAX, 999'999'999}), 4294967295u);
}

TEST(CompositionRect, ScalesAndRounds) {
  // Edges are scaled and then rounded one by one: the right edge is (10.25 + 1) x 1.5 = 16.875, so
  // 17, and the bottom is (20 + 18) x 1.5 = 57.
  EXPECT_EQ(composition_rect({10.25f, 20, 1, 18}, 1.5f), (PixelRect{15, 30, 17, 57}));
  EXPECT_EQ(composition_rect({1e30f, -1e30f, 0, 0}, 2), (PixelRect{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN}));
  EXPECT_EQ(composition_rect({NAN, 0, 0, 0}, 1).left, 0);
}

}  // namespace ime_rules_test
}  // namespace velk::kit
