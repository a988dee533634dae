// Key chord chips, choice cards, the slider, the icon menu button, the chord
// field, the reorderable list and the counted tab.
#include <gtest/gtest.h>

#include <cmath>

#include "kit/core/ui_tree.h"
#include "kit/ui/tests/support.h"
#include "kit/ui/widgets/chips.h"
#include "kit/ui/widgets/choices.h"
#include "kit/ui/widgets/controls.h"
#include "kit/ui/widgets/counted_tab.h"
#include "kit/ui/widgets/reorder.h"

namespace velk::kit {
namespace small_controls_test {

using test::TableMeasure;

// There is no tree behind most of these tests. Widgets are called directly, and this made-up id
// serves as both node and target, as if the event were addressed to the widget itself.
constexpr NodeId kNode{1, 1};

// Messages, menus and raise requests that a widget makes through the returned context end up in
// the caller's events, where the tests read them. Keep that object alive as long as the context is
// in use.
NodeContext context_for(EventContext& events, Rect rect, std::vector<NodeContext::Child> children = {}) {
  return NodeContext{.children = std::move(children), .context = events, .node = kNode, .rect = rect, .target = kNode,
                     .visible = rect};
}

WidgetEvent key(uint16_t code) { return WidgetEvent::key(KeyChord{.key = code}); }

// A cap is its text plus 12 and at least 22 wide: W gives 20 + 12 = 32, while i would give 20 and
// is raised to 22. The 13 is the room between two caps. A twice chord adds the word's own width, 5
// * 6 = 30, and 5 more. A mouse part is measured without its prefix, so only the 40 of Left
// counts, plus 14 and the usual 12.
TEST(ChordChips, KeycapWidths) {
  TableMeasure m;
  m.widths = {{U'W', 20}, {U'i', 8}};
  EXPECT_EQ(measure_chord_keycaps(m, ChordCaps{.parts = {"W", "i"}}), 67);  // 32 + 13 + 22
  TableMeasure twice;
  for (char32_t ch : std::u32string(U"twice")) twice.widths[ch] = 6;
  twice.widths[U'x'] = 8;
  EXPECT_EQ(measure_chord_keycaps(twice, ChordCaps{.parts = {"x"}, .twice = true}), 57);  // 22 + 30 + 5
  TableMeasure mouse;
  for (char32_t ch : std::u32string(U"Left")) mouse.widths[ch] = 10;
  EXPECT_EQ(measure_chord_keycaps(mouse, ChordCaps{.parts = {"mouse:Left"}}), 66);  // 40 + 14 + 12
  EXPECT_EQ(measure_chord_keycaps(m, ChordCaps{}), 0);
}

TEST(ChordChips, RowsWrapAtTheMaximumWidth) {
  TableMeasure m;
  m.widths = {{U'Q', 88}};  // a 100-DIP cap
  const ChordCaps q{.parts = {"Q"}};
  ChordChips chips;
  chips.chords = {q, q, q};
  chips.wrap = true;
  chips.max_width = 220;
  // A row holds its first chord, the one past its last, and its width. Two caps and a gap make 100
  // + 12 + 100 = 212; a third would make 324, over the limit of 220, and starts the next row.
  EXPECT_EQ(layout_chip_rows(m, chips.chords, true, 220), (std::vector<ChipRow>{{0, 2, 212}, {2, 3, 100}}));
  // Two rows of 22 with 4 between them make 48. With no chords the width is 0 but the height of
  // one row stays.
  EXPECT_EQ(chips.measure(false, 0, m), (Size{212, 48}));
  EXPECT_EQ(layout_chip_rows(m, chips.chords, false, 220), (std::vector<ChipRow>{{0, 3, 324}}));
  EXPECT_EQ(ChordChips{}.measure(false, 0, m), (Size{0, 22}));

  // A mouse-only chord after a keyboard chord starts a row; the reverse shares it.
  const ChordCaps key{.parts = {"A"}}, mouse{.parts = {"mouse:L"}};
  // The limit of 1000 is far from reached, so the break comes from the kind of chord and not from
  // the width.
  EXPECT_EQ(layout_chip_rows(m, {key, mouse}, true, 1000).size(), 2u);
  EXPECT_EQ(layout_chip_rows(m, {mouse, key}, true, 1000).size(), 1u);
}

TEST(ChordChips, TheSecondRowIsDrawnTwentySixBelow) {
  TableMeasure m;
  m.widths = {{U'Q', 88}};
  ChordChips chips;
  chips.chords = {ChordCaps{.parts = {"Q"}}, ChordCaps{.parts = {"Q"}}, ChordCaps{.parts = {"Q"}}};
  chips.wrap = true;
  chips.max_width = 220;
  // Rows are aligned one by one to the right edge at 10 + 300 = 310, so the short second row
  // starts further right than the first. Its top is 20 + 26 = 46.
  chips.right_align = true;
  const auto calls = test::painter_calls(m, [&](DrawContext& c) { chips.paint(c, {10, 20, 300, 48}, PaintState{}); });
  std::vector<std::string> caps;
  for (const std::string& line : calls) {
    // Of the recorded calls this keeps the filled rectangles that are 22 high, which are the caps;
    // there must be one for each of the three chords.
    if (line.rfind("fill_rect [", 0) == 0 && line.find("x22.0000]") != std::string::npos) caps.push_back(line);
  }
  ASSERT_EQ(caps.size(), 3u) << ::testing::PrintToString(calls);
  EXPECT_NE(caps[0].find("[98.0000,20.0000 100.0000x22.0000]"), std::string::npos) << caps[0];  // 310 - 212
  EXPECT_NE(caps[2].find("[210.0000,46.0000 100.0000x22.0000]"), std::string::npos) << caps[2];  // 310 - 100
}

TEST(ChoiceCards, MountAddsOneCardPerItem) {
  UiTree tree;
  ChoiceCardGroup group;
  group.items = {{"One", ""}, {"Two", "second"}};
  const NodeId id = add_widget_with_rect(tree, tree.root, {0, 0, 200, 100}, group);
  const UiNode& node = node_at(tree, id);
  ASSERT_EQ(node.children.size(), 2u);
  EXPECT_EQ(node.layout->gap, 4);
  EXPECT_EQ(node_at(tree, node.children[1]).style->width, (SizeSpec{SizeKind::Fill, 1}));
  const auto& card = static_cast<const ChoiceCard&>(*node_at(tree, node.children[1]).widget);
  EXPECT_EQ(card.index, 1u);
  // Compares the pointers, not the values: the card in the tree and the group built here share one
  // selection, so a change through either is seen by both.
  EXPECT_EQ(card.selection, group.selection);

  CountedTab plain;
  EXPECT_TRUE(node_at(tree, add_widget_with_rect(tree, tree.root, {}, plain)).children.empty());
  CountedTab closable;
  closable.closable = true;
  // The one child comes from closable; a plain tab mounts without children.
  EXPECT_EQ(node_at(tree, add_widget_with_rect(tree, tree.root, {}, closable)).children.size(), 1u);
}

TEST(ChoiceCards, ArrowsMoveTheSelection) {
  EventContext events;
  NodeContext c = context_for(events, {0, 0, 200, 100});
  ChoiceCardGroup group;
  group.items = {{"One", ""}, {"Two", "second"}, {"Three", ""}};
  // With nothing selected, Down takes the first card and Up, below, the last one.
  EXPECT_TRUE(group.event(key(0x28), c));
  EXPECT_EQ(*group.selection, 0u);
  *group.selection = std::nullopt;
  EXPECT_TRUE(group.event(key(0x26), c));
  EXPECT_EQ(*group.selection, 2u);
  // The selection does not wrap. At the end the key is refused, so it can go on to others, and no
  // message is posted, which keeps the count at two.
  EXPECT_FALSE(group.event(key(0x28), c));  // Down on the last card
  ASSERT_EQ(events.messages.size(), 2u);
  EXPECT_EQ(events.messages[1].payload.get<SelectChanged>()->index, 2u);
  EXPECT_FALSE(group.event(WidgetEvent::key(KeyChord{.key = 0x26, .ctrl = 1}), c));

  // An empty group has nothing to select.
  ChoiceCardGroup empty;
  // Up and End choose the last card, and a group without cards has none, so the keys are refused
  // and the selection stays empty.
  EXPECT_FALSE(empty.event(key(0x28), c));
  EXPECT_FALSE(empty.event(key(0x23), c));
  EXPECT_EQ(*empty.selection, std::nullopt);

  TableMeasure m;
  ChoiceCard card;
  card.title = "Two";
  card.description = "second";
  // The wider of the two texts sets the width: six characters of 7 for the description, plus 44,
  // make 86.
  EXPECT_EQ(card.measure(false, 0, m), (Size{std::ceil(7 * 6 * 1.0f + 44), 51}));
}

TEST(Slider, PointerPositionsAndKeys) {
  EventContext events;
  const Rect rect{0, 0, 100, 18};
  Slider s;
  s.count = 11;
  EXPECT_EQ(slider_position_at(s, rect, 34), 3u);
  s.reversed = true;
  // Eleven positions run from 0 to 10, and reversing mirrors them: 10 - 3 = 7.
  EXPECT_EQ(slider_position_at(s, rect, 34), 7u);
  s.reversed = false;

  NodeContext c = context_for(events, rect);
  EXPECT_TRUE(s.event(WidgetEvent::pointer_down(34, 9), c));
  EXPECT_TRUE(s.event(WidgetEvent::pointer(WidgetEventKind::PointerMove, 30, 9), c));  // still 3: no preview
  // The pointer is far to the right of the 100-wide slider, so the position is held at the last
  // one, 10.
  EXPECT_TRUE(s.event(WidgetEvent::pointer(WidgetEventKind::PointerMove, 250, 9), c));
  EXPECT_TRUE(s.event(WidgetEvent::pointer(WidgetEventKind::PointerUp, 250, 9), c));
  // One message each from the press, the move that changed the position, and the release. The
  // release commits; the moves before it just preview.
  ASSERT_EQ(events.messages.size(), 3u);
  EXPECT_EQ(events.messages[1].payload.get<SliderPreview>()->position, 10u);
  EXPECT_EQ(events.messages[2].payload.get<SliderCommit>()->position, 10u);

  events.messages.clear();
  s.position = 0;
  EXPECT_TRUE(s.event(key(0x24), c));  // Home at 0: nothing to post
  EXPECT_TRUE(s.event(key(0x22), c));  // PageDown with page 0 steps by one, saturated at 0
  // PageUp raises the position and PageDown lowers it. Home and PageDown at 0 are still handled,
  // though they post nothing, so the two messages are from PageUp and End.
  EXPECT_TRUE(s.event(key(0x21), c));
  EXPECT_TRUE(s.event(key(0x23), c));
  ASSERT_EQ(events.messages.size(), 2u);
  EXPECT_EQ(events.messages[0].payload.get<SliderCommit>()->position, 1u);
  EXPECT_EQ(events.messages[1].payload.get<SliderCommit>()->position, 10u);

  // Modifiers and a held thumb leave the keys to others.
  events.messages.clear();
  s.position = 0;
  for (const KeyChord chord : {KeyChord{.key = 0x23, .shift = 1}, KeyChord{.key = 0x23, .ctrl = 1},
                               KeyChord{.key = 0x23, .alt = 1}, KeyChord{.key = 0x22, .shift = 1}})
    EXPECT_FALSE(s.event(WidgetEvent::key(chord), c)) << chord.key << " with a modifier";
  EXPECT_TRUE(s.event(WidgetEvent::pointer_down(34, 9), c));
  // Drops what the press posted, so that the counts below concern the keys alone.
  events.messages.clear();
  EXPECT_FALSE(s.event(key(0x23), c)) << "End while the thumb is held";
  EXPECT_TRUE(s.event(WidgetEvent::pointer(WidgetEventKind::PointerUp, 34, 9), c));
  events.messages.clear();
  EXPECT_TRUE(s.event(key(0x23), c));
  ASSERT_EQ(events.messages.size(), 1u);
  EXPECT_EQ(events.messages[0].payload.get<SliderCommit>()->position, 10u) << "released: End goes to the end";

  // No positions: End has nothing to commit.
  Slider none;
  events.messages.clear();
  EXPECT_FALSE(none.event(key(0x23), c));
  EXPECT_TRUE(events.messages.empty());
}

TEST(IconMenuButton, SeparatorsAndChecks) {
  EventContext events;
  NodeContext c = context_for(events, {10, 10, 32, 32});
  IconMenuButton b;
  b.items = {"a", "b", "c", "d"};
  b.separators = {0, 3};
  b.checked = {false, true};
  b.disabled = {2};
  EXPECT_TRUE(b.event(WidgetEvent::simple(WidgetEventKind::Click), c));
  ASSERT_TRUE(events.menu);
  const auto& items = events.menu->items;
  // Four items and one separator: the one asked for before item 0 is left out, because nothing
  // stands above it. The other goes in before item 3, so that item becomes entry 4.
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[3].kind, MenuEntry::Kind::Separator);
  // The checked list is shorter than the items; those past its end count as unchecked.
  EXPECT_EQ(items[1].mark, MenuEntry::Mark::Check);
  EXPECT_FALSE(items[2].enabled);
  // The menu opens 4 DIP under the button: 10 + 32 + 4.
  EXPECT_EQ(events.menu->y, 46);
  WidgetEvent reply = WidgetEvent::simple(WidgetEventKind::MenuReplyValue);
  // The reply counts items and not menu entries, so 3 means "d" even though a separator sits at
  // entry 3.
  reply.value = 3;
  EXPECT_TRUE(b.event(reply, c));
  EXPECT_EQ(events.messages.back().payload.get<MenuItemChosen>()->index, 3u);

  TableMeasure m;
  KeyChordField field;
  field.chord = ChordCaps{.parts = {"Ctrl", "S"}};
  const float open = field.measure(false, 0, m).width;
  field.locked = true;
  // Widths are compared with and without the lock, so the test does not depend on the width of the
  // text. The lock takes 20, or 22 beside a twice chord.
  EXPECT_EQ(field.measure(false, 0, m).width, open + 20);
  field.chord.twice = true;
  field.locked = false;
  const float twice = field.measure(false, 0, m).width;
  field.locked = true;
  EXPECT_EQ(field.measure(false, 0, m).width, twice + 22);
}

// Three children of 40 with gaps of 14, so one slot is 54 high. The context is rebuilt from the
// same rectangles for each call: the layout stays put during a drag, and what moves is kept in the
// list's own offsets.
struct ReorderDriver {
  EventContext events;
  ReorderList list;
  std::vector<NodeContext::Child> children{
      {NodeId{2, 1}, {0, 0, 200, 40}}, {NodeId{3, 1}, {0, 54, 200, 40}}, {NodeId{4, 1}, {0, 108, 200, 40}}};
  ReorderDriver() { list.gap = 14; }
  bool send(const WidgetEvent& e) {
    NodeContext c = context_for(events, {0, 0, 200, 148}, children);
    return list.event(e, c);
  }
  // The milliseconds become the nanosecond part of second 5, so ms has to stay below 1000.
  bool tick_at(uint32_t ms) {
    NodeContext c = context_for(events, {0, 0, 200, 148}, children);
    return list.tick(MonoInstant{5, ms * 1'000'000}, c);
  }
};

TEST(ReorderList, DraggingTheFirstChildDownBySixty) {
  ReorderDriver d;
  // Starts the drag's time in the same second that tick_at uses, so the first tick sees 16 ms.
  d.events.now = MonoInstant{5, 0};
  EXPECT_TRUE(d.send(WidgetEvent::pointer_down(10, 10)));
  EXPECT_TRUE(d.send(WidgetEvent::pointer(WidgetEventKind::PointerMove, 10, 70)));
  ASSERT_EQ(d.events.raise.size(), 1u);
  EXPECT_EQ(d.events.raise[0].node, (NodeId{2, 1}));
  EXPECT_TRUE(d.tick_at(16));
  // The second child heads for -54, one slot up, to fill the place of the dragged one. The
  // distance left shrinks by 0.7 for each 10 ms, so 16 ms leave 0.7 to the power 1.6, about 0.565,
  // and the child has moved about 23.5.
  EXPECT_NEAR(d.list.offsets[1], -54 * (1 - std::pow(0.7, 1.6)), 1e-3);
  EXPECT_NEAR(d.list.offsets[1], -23.5f, 0.1f);
  EXPECT_EQ(d.list.offsets[2], 0);
  // The dragged child follows the pointer without easing: 70 - 10 = 60. The third child is not
  // passed and stays at 0.
  EXPECT_EQ(d.list.offsets[0], 60);
  // Within half a DIP it snaps to the target and stops asking for ticks.
  d.list.offsets[1] = -53.7f;
  EXPECT_FALSE(d.tick_at(32));
  EXPECT_EQ(d.list.offsets[1], -54);

  EXPECT_TRUE(d.send(WidgetEvent::pointer(WidgetEventKind::PointerUp, 10, 70)));
  ASSERT_FALSE(d.events.messages.empty());
  EXPECT_EQ(*d.events.messages.back().payload.get<ItemMoved>(), (ItemMoved{0, 1}));
  EXPECT_FALSE(d.list.snapshot);
  EXPECT_TRUE(d.list.offsets.empty());
}

TEST(ReorderList, SmallMovesAndMissedPresses) {
  ReorderDriver d;
  EXPECT_FALSE(d.send(WidgetEvent::pointer_down(10, 45)));  // in the gap
  EXPECT_TRUE(d.send(WidgetEvent::pointer_down(10, 60)));
  // Two DIP each way are too little to start a drag, so nothing is shifted and the release posts
  // no move.
  EXPECT_TRUE(d.send(WidgetEvent::pointer(WidgetEventKind::PointerMove, 12, 62)));
  EXPECT_TRUE(d.events.paint_offsets.empty());
  EXPECT_TRUE(d.send(WidgetEvent::pointer(WidgetEventKind::PointerUp, 12, 62)));
  EXPECT_TRUE(d.events.messages.empty());
  // Any button's release, and a lost capture, end the drag.
  EXPECT_TRUE(d.send(WidgetEvent::pointer_down(10, 120)));
  EXPECT_TRUE(d.send(WidgetEvent::pointer(WidgetEventKind::PointerMove, 10, 10)));
  EXPECT_TRUE(d.send(WidgetEvent::simple(WidgetEventKind::CaptureLost)));
  // Losing the capture commits the move reached so far and does not cancel it: the third child was
  // dragged up by 110, to the first place.
  EXPECT_EQ(*d.events.messages.back().payload.get<ItemMoved>(), (ItemMoved{2, 0}));
}

TEST(CountedTab, WidthsAndActivation) {
  TableMeasure m;
  m.widths = {{U'L', 40}};
  const float label14 = m.text_width("L", FontSpec{.size = 14});
  CountedTab pill;
  pill.label = "L";
  pill.compact = true;
  // The table's width of 40 for the label plus 24 of padding.
  EXPECT_EQ(pill.measure(false, 0, m), (Size{64, 28}));
  pill.compact = false;
  EXPECT_EQ(pill.measure(false, 0, m), (Size{std::ceil(label14 + 24), 32}));
  pill.count = 120;
  const float wide = pill.measure(false, 0, m).width;
  EXPECT_EQ(wide, std::ceil(label14 + 12 + m.text_width("120", FontSpec{.size = 14, .weight = 1}) + 6 + 12));
  pill.count = 9;
  // A count of 9 takes as much room as 120, so the tab keeps its width while the number changes.
  EXPECT_EQ(pill.measure(false, 0, m).width, wide);

  CountedTab box;
  box.label = "L";
  box.pill = false;
  box.closable = true;
  box.check = 0;
  EXPECT_EQ(box.measure(false, 0, m).width, std::ceil(label14 + 59));
  EventContext events;
  NodeContext c = context_for(events, {0, 0, 99, 32});
  EXPECT_TRUE(box.event(WidgetEvent::simple(WidgetEventKind::Click), c));
  // A click on a tab with a check turns the check on and selects the tab, but posts a single
  // message, the toggle.
  EXPECT_EQ(box.check, 1);
  EXPECT_TRUE(box.selected);
  ASSERT_EQ(events.messages.size(), 1u);
  EXPECT_TRUE(events.messages[0].payload.get<ToggleChanged>()->on);
}

}  // namespace small_controls_test
}  // namespace velk::kit
