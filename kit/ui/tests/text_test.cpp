/*
 * Checks how text is measured, joined, shortened and drawn, using a table of fixed character
 * widths so that expected sizes can be worked out by hand: at size 12 a letter is 7 wide and a
 * blank 3, unless a test sets another width. Drawing tests go through draw, which records into a
 * display list, and only_text, which picks the text command out of it and checks by the number of
 * commands whether a clip surrounds it.
 */
#include "kit/ui/text.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/ui/display_list.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/tests/support.h"

namespace velk::kit {
namespace text_test {

using test::TableMeasure;

// U+2060 in UTF-8: it has no width and forbids a line break where it stands.
const std::string kJoiner = "\xe2\x81\xa0";

struct Drawn {
  bool truncated = false;
  std::vector<DrawCommand> commands;
};

// The inner scope ends the context and its painter, which refers to list, before the commands are
// read. scale is the number of device pixels per DIP.
Drawn draw(TableMeasure& m, const TextBlock& block, Rect rect, float scale = 1) {
  DisplayList list;
  Drawn out;
  {
    DrawContext c = new_draw_context(std::make_unique<DisplayListPainter>(list, scale), m);
    out.truncated = draw_text(block, c, rect, 0xececf1, 1);
  }
  out.commands = list.commands();
  return out;
}

// The one text command of a drawing, with or without a clip around it.
template <class T>
const T& only_text(const Drawn& d, bool clipped) {
  // A clipped drawing is clip, text, unclip, so the text is at index 1. at and get throw on a
  // short list or another command type. The result refers into d, so a temporary Drawn serves only
  // within the same full expression.
  EXPECT_EQ(d.commands.size(), clipped ? 3u : 1u);
  return std::get<T>(d.commands.at(clipped ? 1 : 0));
}

TEST(Text, LineHeightRule) {
  // Sizes 9 and 11 come to one and a half times the size with the half rounded up: 13.5 gives 14
  // and 16.5 gives 17. Sizes 12, 14, 18 and 20 get less than that, for example 16 and not 18.
  const std::pair<float, float> cases[] = {{12, 16}, {13, 20}, {14, 20}, {16, 24}, {18, 24}, {20, 28}, {11, 17}, {9, 14}};
  for (const auto& [size, height] : cases) EXPECT_EQ(line_height_for(size), height) << size;
}

TEST(Text, WordJoinersOnlyBetweenAdjacentSyllables) {
  const std::pair<std::string, std::string> cases[] = {
      {"가나다 라마", "가" + kJoiner + "나" + kJoiner + "다 라" + kJoiner + "마"},
      {"한", "한"},
      {"a가b나", "a가b나"},
      {"가\xe3\x84\xb1나", "가\xe3\x84\xb1나"},  // a compatibility jamo is no syllable
      {"plain", "plain"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(JoinedText(in).view(), out) << in;
  // With no two syllables side by side there is nothing to insert, and no copy is made.
  EXPECT_FALSE(JoinedText("plain").copied());
  EXPECT_TRUE(JoinedText("가나").copied());
}

TEST(Text, StandInNeverBreaksAtAWordJoiner) {
  TableMeasure m;
  const FontSpec f;
  EXPECT_EQ(m.line_count("가나다라", f, 30), 2u);  // breaks between syllables
  EXPECT_EQ(m.line_count("가" + kJoiner + "나" + kJoiner + "다 라", f, 40), 2u);
  EXPECT_EQ(m.line_count("가" + kJoiner + "나" + kJoiner + "다 라", f, 36), 2u);
  // "aa" alone is 14 wide, so the blank at the break takes no room; the whole text needs 14 + 3 +
  // 14 = 31.
  EXPECT_EQ(m.line_count("aa bb", f, 14), 2u);
  EXPECT_EQ(m.line_count("aa bb", f, 31), 1u);
  EXPECT_EQ(m.line_count("", f, 10), 0u);
  // Five letters take 35 and leave 8 for the ellipsis; a sixth would leave 1.
  EXPECT_EQ(m.fit_lines("abcdefghij", f, 43, 1), "abcde\xe2\x80\xa6");
}

TEST(Text, ParagraphSize) {
  TableMeasure m;
  TextBlock b;
  b.text = "aaaa bbbb cccc dddd eeee";  // five lines at 30
  b.wrap = TextWrap::Wrap;
  b.line_limit = 2;
  // Two of the five lines count, 2 * 16 = 32. The width is the 30 offered, not the 28 of a word.
  EXPECT_EQ(paragraph_size(b, true, 30, m), (Size{30, 32}));
  b.line_limit = 0;
  // A limit of 0 means no limit: 5 * 16 = 80.
  EXPECT_EQ(paragraph_size(b, true, 30, m), (Size{30, 80}));
  b.text = "";
  EXPECT_EQ(paragraph_size(b, true, 30, m), (Size{30, 16}));  // no lines still answers one
  b.text = "abc d";  // 31 wide
  b.line_height = 19;
  // Without a width to keep to, the 30 is ignored and the natural width is returned; the explicit
  // line height replaces the rule's.
  EXPECT_EQ(paragraph_size(b, false, 30, m), (Size{31, 19}));
  b.font.size = 14;  // 36.17 wide, rounded up
  b.line_height = 0;
  b.wrap = TextWrap::None;
  // Unwrapped text ignores the 5 as well: 31 * 14 / 12 = 36.17 becomes 37.
  EXPECT_EQ(paragraph_size(b, true, 5, m), (Size{37, 20}));
}

TEST(Text, ParagraphSizeMeasuresKoreanWithJoiners) {
  TableMeasure m;
  TextBlock b;
  b.text = "가 나다 라";
  b.wrap = TextWrap::Wrap;
  // Broken between syllables it would take two lines at 30; kept whole
  // between blanks it takes three.
  EXPECT_EQ(m.line_count(b.text, b.font, 30), 2u);
  EXPECT_EQ(paragraph_size(b, true, 30, m).height, 48);
}

TEST(Text, SingleLineWithinOneDevicePixelIsDrawnUnchanged) {
  TableMeasure m;
  TextBlock b;
  b.text = "abcdefghij";  // 70 wide
  // The text is 0.8 too wide: less than one device pixel at scale 1, more than one at scale 2.
  const auto d = draw(m, b, {0, 0, 69.2f, 16});
  EXPECT_FALSE(d.truncated);
  EXPECT_EQ(only_text<cmd::Text>(d, false).text, "abcdefghij");
  // At scale 2 a device pixel is half a DIP: the same box is too narrow.
  const auto narrow = draw(m, b, {0, 0, 69.2f, 16}, 2);
  EXPECT_TRUE(narrow.truncated);
}

TEST(Text, EllipsisPlacements) {
  struct Case {
    TextOverflow overflow;
    const char* text;
    float width;
    const char* shown;
  };
  // At 43 there is room for five letters beside the ellipsis, split three and two; at 50 there is
  // room for six, split evenly.
  const Case cases[] = {
      {TextOverflow::EllipsisMiddle, "abcdefghij", 43, "abc\xe2\x80\xa6ij"},  // the head gets the odd one
      {TextOverflow::EllipsisStart, "abcdefghij", 43, "\xe2\x80\xa6" "fghij"},
      {TextOverflow::EllipsisEnd, "abcdefghij", 43, "abcde\xe2\x80\xa6"},
      {TextOverflow::EllipsisMiddle, "abcdefghij", 50, "abc\xe2\x80\xa6hij"},
      {TextOverflow::EllipsisMiddle, "가나다라마바", 44, "가나\xe2\x80\xa6바"},  // cuts on characters
      {TextOverflow::EllipsisMiddle, "W", 2, "\xe2\x80\xa6"},  // one character: the ellipsis alone
      {TextOverflow::EllipsisStart, "abcdefghij", 3, "\xe2\x80\xa6"},
  };
  for (const Case& k : cases) {
    TableMeasure m;
    m.widths['W'] = 40;
    TextBlock b;
    b.text = k.text;
    b.overflow = k.overflow;
    const auto d = draw(m, b, {0, 0, k.width, 16});
    // Where even the ellipsis is wider than the box, by more than a device pixel, a clip is
    // expected around it.
    const bool clipped = m.text_width(k.shown, b.font) > k.width + 1;
    EXPECT_TRUE(d.truncated) << k.text;
    EXPECT_EQ(only_text<cmd::Text>(d, clipped).text, k.shown) << k.text << " in " << k.width;
  }
}

TEST(Text, ClipOverflowDrawsWholeTextClippedAndReportsFalse) {
  TableMeasure m;
  TextBlock b;
  b.text = "abcdefghij";
  b.overflow = TextOverflow::Clip;
  const auto d = draw(m, b, {5, 6, 30, 16});
  // The flag reports shortened text; here 70 units are merely cut off by a box of 30.
  EXPECT_FALSE(d.truncated);
  ASSERT_EQ(d.commands.size(), 3u);
  EXPECT_EQ(std::get<cmd::Clip>(d.commands[0]).rect, (Rect{5, 6, 30, 16}));
  EXPECT_EQ(std::get<cmd::Text>(d.commands[1]).text, "abcdefghij");
  EXPECT_TRUE(std::holds_alternative<cmd::Unclip>(d.commands[2]));
}

TEST(Text, EmptyTextDrawsNothing) {
  TableMeasure m;
  const auto d = draw(m, TextBlock{}, {0, 0, 10, 10});
  EXPECT_FALSE(d.truncated);
  EXPECT_TRUE(d.commands.empty());
}

TEST(Text, WrappedKoreanGetsJoiners) {
  TableMeasure m;
  TextBlock b;
  b.text = "가나다 라마";
  b.wrap = TextWrap::Wrap;
  const auto d = draw(m, b, {0, 0, 40, 40});
  const auto& layout = only_text<cmd::Layout>(d, false);
  EXPECT_EQ(layout.text, "가" + kJoiner + "나" + kJoiner + "다 라" + kJoiner + "마");
  // The block sets no line height, so the rule supplies 16 for size 12.
  EXPECT_EQ(layout.line_height, 16);
  EXPECT_EQ(m.line_count(layout.text, b.font, 40), 2u);  // the break falls at the space
}

TEST(Text, WrappedWithLimitIsFittedAndClippedWhenTooTall) {
  TableMeasure m;
  TextBlock b;
  b.text = "aaaa bbbb cccc dddd";
  b.wrap = TextWrap::Wrap;
  b.line_limit = 2;
  const auto d = draw(m, b, {0, 0, 30, 20});  // two lines of 16 do not fit in 20
  EXPECT_TRUE(d.truncated);
  const auto& layout = only_text<cmd::Layout>(d, true);
  // The second line keeps three letters, 21 wide, since a fourth would leave only 2 of the 30 for
  // the ellipsis.
  EXPECT_EQ(layout.text, "aaaa bbb\xe2\x80\xa6");
  EXPECT_EQ(m.line_count(layout.text, b.font, 30), 2u);
}

TEST(Text, NarrowingCentresTheParagraph) {
  TableMeasure m;
  m.widths['W'] = 21.5f;  // seven of them: 150.5
  m.widths['V'] = 21.4f;  // seven of them: 149.8
  TextBlock b;
  b.text = "WWWWWWW VVVVVVV";  // two lines down to 150.5, three below
  b.wrap = TextWrap::Narrow;
  b.align = TextAlign::Center;
  const auto d = draw(m, b, {10, 0, 200, 40});
  const auto& layout = only_text<cmd::Layout>(d, false);
  // The width is 150.5 rounded up to 151, which leaves 49 to share, 24.5 on each side. Right
  // alignment below puts all of it on the left: 10 + 49 = 59.
  EXPECT_EQ(layout.rect, (Rect{35, 0, 151, 40}));  // round(10 + 24.5)
  b.align = TextAlign::Right;
  EXPECT_EQ(only_text<cmd::Layout>(draw(m, b, {10, 0, 200, 40}), false).rect, (Rect{59, 0, 151, 40}));
  b.align = TextAlign::Left;
  EXPECT_EQ(only_text<cmd::Layout>(draw(m, b, {10, 0, 200, 40}), false).rect, (Rect{10, 0, 151, 40}));
}

TEST(Text, NarrowingKeepsFullWidthOutsideTwoToSixLines) {
  TableMeasure m;
  TextBlock b;
  b.wrap = TextWrap::Narrow;
  b.text = "aa bb cc dd ee ff gg";  // seven lines at 20
  // Two words need 31, so each of the seven stands on its own line, one line too many for
  // narrowing.
  EXPECT_EQ(only_text<cmd::Layout>(draw(m, b, {0, 0, 20, 200}), false).rect.width, 20);
  b.text = "aa bb";  // one line
  // A single line is not narrowed either: the layout keeps 100 although the text is 31 wide.
  EXPECT_EQ(only_text<cmd::Layout>(draw(m, b, {0, 0, 100, 20}), false).rect.width, 100);
}

}  // namespace text_test
}  // namespace velk::kit
