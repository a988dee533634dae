#include "kit/core/event_handlers.h"

#include <gtest/gtest.h>

#include <vector>

#include "kit/core/tests/ui_test_widgets.h"
#include "kit/core/ui_tree.h"

namespace velk::kit {
namespace event_handlers_test {

using K = WidgetEventKind;

// A pressable node under the root and the context its handler sees.
struct Press {
  UiTree tree;
  EventContext requests;
  NodeId button = add_widget_with_rect(tree, tree.root, Rect{0, 0, 40, 20}, test::TestButton{});
  NodeId child = add_widget_with_rect(tree, button, Rect{0, 0, 10, 10}, test::TestButton{});

  bool send(const WidgetEvent& e, NodeId target) {
    NodeContext c = make_node_context(tree, button, target, requests);
    return press_activation(e, c);
  }
  bool send(const WidgetEvent& e) { return send(e, button); }
  size_t activations() const {
    size_t n = 0;
    for (const auto& m : requests.messages) n += m.payload.type() == activated_type_id() && m.target == button;
    return n;
  }
};

WidgetEvent key(uint16_t code, bool down, bool repeat = false, KeyChord mods = {}) {
  mods.key = code;
  return WidgetEvent::key(mods, down, repeat);
}

TEST(PressActivation, EnterActivatesOnceIgnoringRepeats) {
  Press p;
  EXPECT_TRUE(p.send(key(kKeyEnter, true)));
  EXPECT_TRUE(p.send(key(kKeyEnter, true, true)));
  EXPECT_TRUE(p.send(key(kKeyEnter, true, true)));
  EXPECT_FALSE(p.send(key(kKeyEnter, false)));
  EXPECT_EQ(p.activations(), 1u);
  EXPECT_TRUE(p.requests.redraw);
}

TEST(PressActivation, SpaceActivatesOnRelease) {
  Press p;
  EXPECT_TRUE(p.send(key(kKeySpace, true)));
  EXPECT_TRUE(p.send(key(kKeySpace, true, true)));
  EXPECT_EQ(p.activations(), 0u);
  EXPECT_FALSE(p.requests.redraw);
  EXPECT_TRUE(p.send(key(kKeySpace, false)));
  EXPECT_EQ(p.activations(), 1u);
}

TEST(PressActivation, CommandModifiersBlockButShiftDoesNot) {
  struct Case {
    KeyChord mods;
    uint16_t key;
    bool activates;
  };
  const Case cases[] = {
      {{.ctrl = 1}, kKeyEnter, false}, {{.alt = 1}, kKeySpace, false}, {{.cmd = 1}, kKeyEnter, false},
      {{.shift = 1}, kKeyEnter, true}, {{.shift = 1}, kKeySpace, true},
  };
  for (const Case& c : cases) {
    Press p;
    const bool down_handled = p.send(key(c.key, true, false, c.mods));
    const bool up_handled = p.send(key(c.key, false, false, c.mods));
    EXPECT_EQ(p.activations(), c.activates ? 1u : 0u) << c.key << " ctrl " << int(c.mods.ctrl);
    EXPECT_EQ(down_handled || up_handled, c.activates);
  }
  // Held through the event's modifiers rather than the chord.
  Press p;
  WidgetEvent e = key(kKeyEnter, true);
  e.modifiers.ctrl = 1;
  EXPECT_FALSE(p.send(e));
  EXPECT_EQ(p.activations(), 0u);
}

TEST(PressActivation, PointerAndOtherKinds) {
  Press p;
  EXPECT_TRUE(p.send(WidgetEvent::pointer_down(5, 5)));
  EXPECT_FALSE(p.send(WidgetEvent::pointer_down(5, 5, 1, 1)));  // right press: left to the parent
  EXPECT_FALSE(p.send(key(0x41, true)));
  EXPECT_FALSE(p.send(WidgetEvent::simple(K::HoverEnter)));
  EXPECT_EQ(p.activations(), 0u);
  EXPECT_TRUE(p.send(WidgetEvent::simple(K::Click)));
  EXPECT_EQ(p.activations(), 1u);
}

TEST(PressActivation, EventsFromDescendantsAreNotHandled) {
  Press p;
  EXPECT_FALSE(p.send(WidgetEvent::simple(K::Click), p.child));
  EXPECT_FALSE(p.send(WidgetEvent::pointer_down(1, 1), p.child));
  EXPECT_FALSE(p.send(key(kKeyEnter, true), p.child));
  EXPECT_EQ(p.activations(), 0u);
}

TEST(ContextMenuRequest, TheNewestRequestWins) {
  Press p;
  NodeContext c = make_node_context(p.tree, p.button, p.button, p.requests);
  request_context_menu(c, "First", {MenuItem::action("A"), MenuItem::action("B")}, 1, 2, false);
  request_context_menu(c, "Second", {MenuItem::action("C")}, 7, 8, true);
  ASSERT_TRUE(p.requests.menu);
  EXPECT_EQ(p.requests.menu->title, "Second");
  ASSERT_EQ(p.requests.menu->items.size(), 1u);
  EXPECT_EQ(p.requests.menu->items[0].label, "C");
  EXPECT_EQ(p.requests.menu->node, p.button);
  EXPECT_EQ(p.requests.menu->x, 7);
  EXPECT_EQ(p.requests.menu->y, 8);
  EXPECT_TRUE(p.requests.menu->from_keyboard);
}

// Twenty rows of 20 DIP, ids 10, 11, ...
std::vector<PageRow> rows() {
  std::vector<PageRow> out;
  for (uint64_t i = 0; i < 20; ++i) out.push_back({10 + i, i * 20.0f, i * 20.0f + 20});
  return out;
}

TEST(PageStepRow, PageDownGoesToTheLastFullyVisibleRowThenByAViewport) {
  const auto r = rows();
  // Viewport 0..110: rows 10..14 are whole, 15 is cut.
  EXPECT_EQ(page_step_row(r, 10, 1, 0, 110), (PageStep{true, 14}));
  // Scrolled so that 14 is the last whole row: about one viewport further.
  EXPECT_EQ(page_step_row(r, 14, 1, 0, 110), (PageStep{true, 18}));  // bottoms up to 80 + 110.5
  // Half a pixel of slack counts as visible.
  EXPECT_EQ(page_step_row(r, 10, 1, 0, 99.6f), (PageStep{true, 14}));
}

TEST(PageStepRow, PageUpMirrorsPageDown) {
  const auto r = rows();
  // Viewport 205..310: rows 21 (220..240) to 25 (300..320 is cut; 24 ends at 300).
  EXPECT_EQ(page_step_row(r, 25, -1, 205, 310), (PageStep{true, 21}));
  EXPECT_EQ(page_step_row(r, 21, -1, 205, 310), (PageStep{true, 17}));  // tops down to 240 - 105.5
}

TEST(PageStepRow, EndsAndSmallViewports) {
  const auto r = rows();
  EXPECT_EQ(page_step_row(r, 10, -1, 0, 110), (PageStep{true, 10}));   // Page Up on the first row stays
  EXPECT_EQ(page_step_row(r, 29, 1, 300, 400), (PageStep{true, 29}));  // Page Down on the last row stays
  // A viewport lower than a row: no row is whole and none fits, so one row at a time.
  EXPECT_EQ(page_step_row(r, 12, 1, 45, 55), (PageStep{true, 13}));
  EXPECT_EQ(page_step_row(r, 12, -1, 45, 55), (PageStep{true, 11}));
}

TEST(PageStepRow, AnUnknownIdIsReported) {
  const auto r = rows();
  EXPECT_EQ(page_step_row(r, 3, 1, 0, 100), (PageStep{false, 3}));
  EXPECT_EQ(page_step_row({}, 5, -1, 0, 100), (PageStep{false, 5}));
}

}  // namespace event_handlers_test
}  // namespace velk::kit
