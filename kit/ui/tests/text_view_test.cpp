#include "kit/ui/widgets/text_view.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kit/ui/tests/support.h"
#include "kit/ui/tests/text_harness.h"

namespace velk::kit {
namespace text_view_test {

using test::TableMeasure;

constexpr NodeId kNode{1, 1};

// One widget driven directly, with a hand-moved clock.
struct ViewDriver {
  TableMeasure measure;
  TextView view;
  EventContext events;
  Rect rect{0, 0, 200, 100};
  Rect visible{0, 0, 200, 100};
  bool with_measure = true;

  explicit ViewDriver(std::string text, bool wrap = false) {
    test::text_metrics() = test::TextMetrics{};
    view = text_view_new(std::move(text), FontSpec{.size = 12}, 16, {});
    view.wrap = wrap;
  }
  NodeContext context() {
    events.text_measure = with_measure ? &measure : nullptr;
    return NodeContext{.context = events, .node = kNode, .rect = rect, .target = kNode, .visible = visible};
  }
  bool send(const WidgetEvent& e) {
    NodeContext c = context();
    return view.event(e, c);
  }
  void at_ms(uint64_t ms) { events.now = MonoInstant{10 + ms / 1000, uint32_t(ms % 1000 * 1'000'000)}; }
  bool press(float x, float y, uint32_t clicks = 1, Modifiers m = {}) {
    return send(WidgetEvent::pointer_down(x, y, clicks, 0, m));
  }
  bool key(uint16_t code, Modifiers m = {}) {
    return send(WidgetEvent::key(KeyChord{.key = code, .ctrl = m.ctrl, .shift = m.shift, .alt = m.alt}));
  }
  std::string selected() const {
    return view.text.substr(view.selection_start(), view.selection_end() - view.selection_start());
  }
};

TEST(TextView, TwoWordsAtOneWordWidthKeepTheSpaceOnTheUpperLine) {
  ViewDriver d("ab cd", true);
  EXPECT_EQ(text_view_lines(d.view, d.measure, 14, true),
            (std::vector<TextLine>{{0, 3, false}, {3, 5, true}}));
  // The cache is reused at the same width and rebuilt at another.
  const size_t calls = d.measure.width_calls;
  text_view_lines(d.view, d.measure, 14, true);
  EXPECT_EQ(d.measure.width_calls, calls);
  EXPECT_EQ(text_view_lines(d.view, d.measure, 40, true), (std::vector<TextLine>{{0, 5, true}}));
}

TEST(TextView, LineLayoutCases) {
  struct Case {
    const char* text;
    float width;
    bool wrap;
    std::vector<TextLine> lines;
  } cases[] = {
      {"", 50, true, {{0, 0, true}}},
      {"a\n", 50, true, {{0, 1, true}, {2, 2, true}}},
      {"abcdef", 20, true, {{0, 2, false}, {2, 4, false}, {4, 6, true}}},
      {"abcdef", 3, true, {{0, 1, false}, {1, 2, false}, {2, 3, false}, {3, 4, false}, {4, 5, false}, {5, 6, true}}},
      // Hangul syllables are three bytes: cuts stay on character boundaries.
      {"\xEA\xB0\x80\xEB\x82\x98\xEB\x8B\xA4", 25, true, {{0, 6, false}, {6, 9, true}}},
      {"ab\tcd ef", 30, true, {{0, 4, false}, {4, 8, true}}},  // a tab is no break
      {"ab\tcd ef", 40, true, {{0, 6, false}, {6, 8, true}}},
      {"ab cd\r\nx", 5, false, {{0, 6, true}, {7, 8, true}}},
  };
  for (const Case& c : cases) {
    ViewDriver d(c.text, c.wrap);
    EXPECT_EQ(text_view_lines(d.view, d.measure, c.width, true), c.lines) << c.text;
  }
}

TEST(TextView, WordUnits) {
  const std::string text = "ab   cd, e_1\n\nxy \xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 z";
  struct Case {
    uint64_t offset;
    std::string want;
  } cases[] = {
      {3, "   "},  // a run of spaces
      {7, ","},    // punctuation alone
      {9, "e_1"},  // underscore and digits are word characters
      {12, "e_1"}, // at a line feed: the word before it
      {13, ""},    // an empty line
      {17, "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"},
      {text.size(), "z"},
  };
  for (const Case& c : cases) {
    const auto [s, e] = unit_range(text, c.offset, SelectUnit::Word);
    EXPECT_EQ(text.substr(s, e - s), c.want) << c.offset;
  }
  const auto [s, e] = unit_range(text, 2, SelectUnit::Line);
  EXPECT_EQ(text.substr(s, e - s), "ab   cd, e_1");
}

TEST(TextView, DoubleClickSelectsAWordAndAThirdClickTheParagraph) {
  ViewDriver d("ab   cd, ef\nzz");
  d.at_ms(0);
  d.press(19, 4);  // among the spaces (ab = 14, each blank 3)
  d.at_ms(100);
  d.press(19, 4, 2);
  EXPECT_EQ(d.selected(), "   ");
  d.at_ms(300);
  d.press(19, 4, 1);
  EXPECT_EQ(d.selected(), "ab   cd, ef");
  // Later than the double-click time a single click is a click again.
  d.at_ms(400);
  d.press(19, 4, 2);
  d.at_ms(1000);
  d.press(19, 4, 1);
  EXPECT_EQ(d.selected(), "");
  // On the comma: the comma alone; Shift with a double click is ignored.
  d.press(38, 4, 2, Modifiers{.shift = 1});
  EXPECT_EQ(d.selected(), ",");
}

TEST(TextView, ShiftClickExtendsFromTheAnchor) {
  ViewDriver d("abcdef");
  d.press(7, 4);
  d.at_ms(1000);
  d.press(28, 4, 1, Modifiers{.shift = 1});
  EXPECT_EQ(d.selected(), "bcd");
  EXPECT_EQ(d.view.anchor, 1u);
}

TEST(TextView, KeysMoveTheCaret) {
  ViewDriver d("abc def\nx\nlonger line");
  d.view.anchor = 1;
  d.view.caret = 3;
  EXPECT_TRUE(d.key(0x25));  // Left collapses to the start
  EXPECT_EQ(d.view.caret, 1u);
  EXPECT_EQ(d.view.anchor, 1u);
  d.key(0x25, Modifiers{.shift = 1});
  EXPECT_EQ(d.view.caret, 0u);
  EXPECT_EQ(d.view.anchor, 1u);
  d.key(0x27, Modifiers{.ctrl = 1});
  EXPECT_EQ(d.view.caret, 3u);
  d.key(0x23);  // End of the line
  EXPECT_EQ(d.view.caret, 7u);
  // Down keeps its aim across the short line.
  d.key(0x28);
  EXPECT_EQ(d.view.caret, 9u);
  d.key(0x28);
  EXPECT_EQ(d.view.caret, 17u);  // "longer " is 7 * 6 + 3 = 45, nearest to 46 ("abc def")
  d.key(0x26);
  d.key(0x26);
  d.key(0x26);  // Up from the first line stays there
  EXPECT_EQ(d.view.caret, 7u);
  ASSERT_FALSE(d.events.scroll_into_view.empty());
  EXPECT_EQ(d.events.scroll_into_view.back().rect.y, 0);
  d.with_measure = false;
  EXPECT_FALSE(d.key(0x25));
  EXPECT_FALSE(d.key(0x25, Modifiers{.alt = 1}));
}

TEST(TextView, CopyAndSelectAll) {
  ViewDriver d("some text");
  EXPECT_TRUE(d.key('C', Modifiers{.ctrl = 1}));
  EXPECT_FALSE(d.events.clipboard_text);
  EXPECT_EQ(d.view.edit_action(EditAction::Copy), 0);
  EXPECT_TRUE(d.key('A', Modifiers{.ctrl = 1}));
  EXPECT_EQ(d.view.edit_action(EditAction::Copy), 1);
  d.key('C', Modifiers{.ctrl = 1});
  EXPECT_EQ(d.events.clipboard_text, "some text");
}

TEST(TextView, DraggingBelowTheVisiblePartScrollsBySpeed) {
  EXPECT_EQ(text_view_scroll_speed(10), 80);
  EXPECT_EQ(text_view_scroll_speed(2), 40);
  EXPECT_EQ(text_view_scroll_speed(300), 1600);
  EXPECT_EQ(text_view_scroll_speed(-300), -1600);

  struct Case {
    float below;
    float first_y;  // the whole DIP applied by the first 1/60 s step
    float carry;
  } cases[] = {{10, 101, 80.0f / 60 - 1}, {2, 100, 40.0f / 60}, {300, 126, 1600.0f / 60 - 26}};
  for (const Case& c : cases) {
    ViewDriver d("a\nb\nc\nd\ne\nf\ng\nh\ni\nj");
    d.at_ms(0);
    d.press(3, 10);
    d.send(WidgetEvent::pointer(WidgetEventKind::PointerMove, 3, 100 + c.below));
    ASSERT_EQ(d.events.ticks.size(), 1u);
    NodeContext ctx = d.context();
    EXPECT_TRUE(d.view.tick(d.events.now, ctx));
    ASSERT_FALSE(d.events.scroll_into_view.empty());
    EXPECT_EQ(d.events.scroll_into_view.back().rect.y, c.first_y) << c.below;
    EXPECT_NEAR(d.view.carry_y, c.carry, 1e-4) << c.below;
    // Later steps use the time since the last one.
    d.at_ms(50);
    NodeContext later = d.context();
    d.view.tick(d.events.now, later);
    const float speed = text_view_scroll_speed(c.below);
    EXPECT_EQ(d.events.scroll_into_view.back().rect.y, 100 + std::trunc(speed * 0.05f + c.carry)) << c.below;
  }
}

TEST(TextView, MeasureWithAndWithoutAWidth) {
  ViewDriver empty("");
  empty.view.padding = {20, 16, 20, 16};
  EXPECT_EQ(empty.view.measure(false, 0, empty.measure), (Size{40, 48}));
  ViewDriver wrapped("ab cd", true);
  EXPECT_EQ(wrapped.view.measure(true, 20, wrapped.measure), (Size{20, 32}));
  ViewDriver plain("ab cd");
  EXPECT_EQ(plain.view.measure(true, 20, plain.measure), (Size{31, 16}));
}

TEST(TextView, PaintDrawsOnlyTheLinesInTheClipAndSelectsTheLineFeed) {
  ViewDriver d("a\nb\nc\nd");
  d.view.anchor = 0;
  d.view.caret = 3;  // "a\nb"
  const auto calls = test::painter_calls(d.measure, [&](DrawContext& c) {
    draw_push_clip(c, {0, 0, 200, 32});
    d.view.paint(c, {0, 0, 200, 100}, PaintState{});
    draw_pop_clip(c);
  });
  size_t texts = 0, fills = 0;
  for (const std::string& line : calls) {
    texts += line.rfind("text_line", 0) == 0;
    fills += line.rfind("fill_rect", 0) == 0;
  }
  EXPECT_EQ(texts, 2u) << ::testing::PrintToString(calls);
  EXPECT_EQ(fills, 2u) << ::testing::PrintToString(calls);
}

// Through the window's dispatch: a double click on a word selects it and
// Ctrl+C puts it on the host's clipboard.
TEST(TextView, InAWindow) {
  test::TextHarness h;
  TextView view = text_view_new("alpha beta", FontSpec{.size = 12}, 16, {});
  const NodeId id = add_text_view(h.window.tree, h.window.tree.root, {10, 10, 200, 40}, std::move(view));
  EXPECT_TRUE(node_at(h.window.tree, id).interactive);
  h.click(10 + 45, 15, 1);
  h.click(10 + 45, 15, 2);
  EXPECT_EQ(h.window.tree.focused, id);
  h.key('C', Modifiers{.ctrl = 1});
  EXPECT_EQ(h.host->clipboard, "beta");
}

}  // namespace text_view_test
}  // namespace velk::kit
