/*
 * Sends key and character events to a Scene and checks who receives them, where the focus goes and
 * what counts as handled. Tab walks the stops, the arrows walk those of a focus scope, and an open
 * layer keeps Tab to itself and closes on Esc. Typed characters go to the focused widget, access
 * keys to the node that carries the letter. In menu mode the bar is asked before the focused
 * widget, which gets the key when the bar declines it. Tests empty the log with `seen` before the
 * step they examine.
 */
#include "kit/core/ui_keyboard.h"

#include <gtest/gtest.h>

#include "kit/core/tests/ui_input_scene.h"

namespace velk::kit {
namespace ui_keyboard_test {

using test::Scene;
using Lines = std::vector<std::string>;

// Windows virtual-key codes: they name keys, not characters, so kA is the same with and without
// Shift.
constexpr uint16_t kTab = 9, kEsc = 27, kLeft = 37, kRight = 39, kHome = 36, kEnd = 35, kAlt = 18, kF10 = 121;
constexpr uint16_t kA = 0x41, kSpace = 0x20;

TEST(Keyboard, TabIsHandledWithNoStopsArrowsOutsideAScopeAreNot) {
  Scene s;
  // Tab is handled and turns the focus ring on even when the tree has no stop to go to.
  EXPECT_TRUE(s.key(kTab));
  EXPECT_EQ(s.window.focus_ring_visible, 1);
  EXPECT_FALSE(s.tree().focused.has_value());

  const NodeId a = s.add(s.tree().root, "a", {0, 0, 50, 20}, true);
  const NodeId b = s.add(s.tree().root, "b", {0, 30, 50, 20}, true);
  EXPECT_TRUE(s.key(kTab));
  EXPECT_EQ(s.tree().focused, a);
  EXPECT_TRUE(s.key(kTab));
  EXPECT_EQ(s.tree().focused, b);
  EXPECT_TRUE(s.key(kTab));  // wraps
  EXPECT_EQ(s.tree().focused, a);
  // Backwards from the first stop wraps to the last one.
  EXPECT_TRUE(s.key(kTab, Modifiers{.shift = 1}));
  EXPECT_EQ(s.tree().focused, b);
  EXPECT_FALSE(s.key(kRight));  // no focus scope around b
  EXPECT_EQ(s.tree().focused, b);
  // Ctrl+Tab is not focus movement: it stays unhandled and `b` keeps the focus.
  EXPECT_FALSE(s.key(kTab, Modifiers{.ctrl = 1}));
  EXPECT_EQ(s.tree().focused, b);
}

TEST(Keyboard, ArrowsHomeAndEndMoveInsideAScopeAndStopAtItsEnds) {
  Scene s;
  const NodeId group = s.add(s.tree().root, "group", {0, 0, 300, 30});
  node_at(s.tree(), group).focus_scope = 1;
  std::vector<NodeId> stops;
  for (int i = 0; i < 3; ++i) stops.push_back(s.add(group, "s" + std::to_string(i), {100.0f * i, 0, 90, 30}, true));
  s.key(kTab);
  ASSERT_EQ(s.tree().focused, stops[0]);
  // The arrows do not wrap as Tab does, and a step that moves nothing is reported as unhandled.
  EXPECT_FALSE(s.key(kLeft));  // at the start: nothing moves
  EXPECT_TRUE(s.key(kRight));
  EXPECT_EQ(s.tree().focused, stops[1]);
  EXPECT_TRUE(s.key(kEnd));
  EXPECT_EQ(s.tree().focused, stops[2]);
  // Shift does not stop Home from moving the focus, while Ctrl stops the arrow below.
  EXPECT_TRUE(s.key(kHome, Modifiers{.shift = 1}));
  EXPECT_EQ(s.tree().focused, stops[0]);
  EXPECT_FALSE(s.key(kRight, Modifiers{.ctrl = 1}));

  // The focused widget gets the key first. Once it takes it the key is handled, but the scope no
  // longer moves the focus.
  s.widget(stops[0]).handles = true;  // a widget that keeps the arrows
  EXPECT_TRUE(s.key(kRight));
  EXPECT_EQ(s.tree().focused, stops[0]);
}

TEST(Keyboard, InADropDownTabCyclesItsStopsAndEscClosesIt) {
  Scene s;
  const NodeId outside = s.add(s.tree().root, "outside", {0, 0, 50, 20}, true);
  const NodeId list = s.add(s.tree().root, "list", {});
  const NodeId one = s.add(list, "one", {0, 0, 100, 20}, true);
  const NodeId two = s.add(list, "two", {0, 20, 100, 20}, true);
  s.key(kTab);
  ASSERT_EQ(s.tree().focused, outside);
  open_layer(s.tree(), list, Rect{0, 40, 100, 40}, std::nullopt);
  std::vector<NodeId> visited;
  // Four Tabs over two stops show the wrap inside the layer. The first starts from `outside`,
  // which the cycle then never visits.
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(s.key(kTab));
    visited.push_back(*s.tree().focused);
  }
  EXPECT_EQ(visited, (std::vector<NodeId>{one, two, one, two}));
  s.seen();
  EXPECT_TRUE(s.key(kEsc, Modifiers{.shift = 1}));
  EXPECT_TRUE(s.tree().layers.empty());
  const Lines seen = s.seen();
  EXPECT_NE(std::find(seen.begin(), seen.end(), "list LayerClosed"), seen.end());
  EXPECT_EQ(s.tree().focused, outside);  // back where it was at the opening
  EXPECT_FALSE(s.key(kEsc));  // no layer left
}

TEST(Keyboard, ALetterIsHandledForATextFieldNotForAButton) {
  Scene s;
  const NodeId field = s.add(s.tree().root, "field", {0, 0, 100, 20}, true);
  const NodeId button = s.add(s.tree().root, "button", {0, 30, 100, 20}, true);
  // The probe does not take keys itself, since `handles` stays off. Being a text input is enough
  // to make a typed key count as handled; with Ctrl held the key is no typing.
  s.widget(field).text_input = true;
  change_focus(s.tree(), field);
  EXPECT_TRUE(s.key(kA));
  EXPECT_TRUE(s.key(kSpace, Modifiers{.shift = 1}));
  EXPECT_FALSE(s.key(kA, Modifiers{.ctrl = 1}));
  EXPECT_FALSE(s.key(kA, Modifiers{}, false));  // the key-up is the widget's answer
  change_focus(s.tree(), button);
  EXPECT_FALSE(s.key(kA));
}

TEST(Keyboard, CharactersBelow32AndFrom127To159AreNeverText) {
  Scene s;
  const NodeId field = s.add(s.tree().root, "field", {0, 0, 100, 20}, true);
  s.widget(field).handles = true;
  EXPECT_FALSE(s.send(InputEvent::character(InputKind::Char, 'a')).handled);  // nothing focused
  change_focus(s.tree(), field);
  s.seen();
  // The rows sit on both sides of the limits: 31 and 32, 126 and 127, 159 and 160. 0xD800 is a
  // surrogate and 0x110000 lies past the last code point, 0x10FFFF, so neither is a character.
  // 0x1F600 shows that codes above 16 bits get through.
  const struct {
    uint32_t code;
    bool delivered;
  } rows[] = {{0, false}, {9, false}, {31, false}, {32, true}, {126, true}, {127, false},
              {159, false}, {160, true}, {0xD800, false}, {0x110000, false}, {0x1F600, true}};
  for (const auto& row : rows) {
    EXPECT_EQ(s.send(InputEvent::character(InputKind::Char, row.code)).handled, row.delivered) << row.code;
    EXPECT_EQ(s.seen().size(), row.delivered ? 1u : 0u) << row.code;
  }
  s.send(InputEvent::character(InputKind::Char, 0xE9));
  // The text arrives as UTF-8: U+00E9 becomes the two bytes C3 A9.
  EXPECT_EQ(s.events_of(WidgetEventKind::Text).at(0).text, "\xC3\xA9");
}

TEST(Keyboard, AccessKeysAndAltSpace) {
  Scene s;
  const NodeId save = s.add(s.tree().root, "save", {0, 0, 100, 20}, true);
  node_at(s.tree(), save).access_key = U's';
  // The typed capital finds the node because it is lower-cased before the lookup.
  EXPECT_TRUE(s.send(InputEvent::character(InputKind::SysChar, 'S'), Modifiers{.alt = 1}, 1).handled);
  EXPECT_EQ(s.seen(), Lines{"save AccessKey"});
  // No node has this key, yet the character counts as handled.
  EXPECT_TRUE(s.send(InputEvent::character(InputKind::SysChar, 'q'), Modifiers{.alt = 1}, 1).handled);
  // Alt+Space has to stay unhandled, because Windows opens the window's system menu with it.
  EXPECT_FALSE(s.send(InputEvent::character(InputKind::SysChar, ' '), Modifiers{.alt = 1}, 1).handled);
  EXPECT_TRUE(s.seen().empty());
}

TEST(Keyboard, AnAltTapAndF10StartMenuModeAndAnIgnoredKeyEndsItAndGoesOn) {
  for (const uint16_t arming : {kAlt, kF10}) {
    SCOPED_TRACE(arming);
    Scene s;
    const NodeId bar = s.add(s.tree().root, "bar", {0, 0, 400, 20});
    const NodeId field = s.add(s.tree().root, "field", {0, 30, 100, 20}, true);
    s.tree().menu_bar = bar;
    s.widget(bar).handles = true;
    change_focus(s.tree(), field);
    EXPECT_TRUE(s.tap(arming));
    EXPECT_EQ(s.window.menu_mode, 1);
    // Drops the lines from entering menu mode, so the exact list below starts with the next key.
    s.seen();
    s.widget(bar).handles = false;  // the bar ignores the next key
    s.key(kA);
    EXPECT_EQ(s.window.menu_mode, 0);
    // The order matters: the bar is offered the key, is told that menu mode is over, and then the
    // field gets the same key.
    EXPECT_EQ(s.seen(), (Lines{"bar Key", "bar MenuMode", "field Key"}));
  }
}

TEST(Keyboard, AnAltTapWithAnotherKeyBetweenDoesNotStartMenuMode) {
  Scene s;
  const NodeId bar = s.add(s.tree().root, "bar", {0, 0, 400, 20});
  s.tree().menu_bar = bar;
  s.widget(bar).handles = true;
  // Alt alone goes down here. The A pressed before its release makes this a shortcut, so the
  // release is not handled.
  s.key(kAlt);
  s.tap(kA, Modifiers{.alt = 1});
  EXPECT_FALSE(s.key(kAlt, Modifiers{}, false));
  EXPECT_EQ(s.window.menu_mode, 0);
  EXPECT_EQ(s.window.access_keys_shown, 0);
  s.widget(bar).handles = false;  // a bar that refuses menu mode still takes the key
  EXPECT_TRUE(s.tap(kAlt));
  EXPECT_EQ(s.window.menu_mode, 0);
}

TEST(Keyboard, AVanishedMenuBarEndsMenuModeSilently) {
  Scene s;
  const NodeId bar = s.add(s.tree().root, "bar", {0, 0, 400, 20});
  s.tree().menu_bar = bar;
  // Set directly, since no key needs to be involved to test what the lookup does.
  s.window.menu_mode = 1;
  remove_ui_node(s.window, bar);
  s.tree().menu_bar = bar;  // the stale id the bar left behind
  // The lookup has a side effect: when the bar's node is gone it also clears `menu_mode`.
  EXPECT_FALSE(menu_mode_target(s.window).has_value());
  EXPECT_EQ(s.window.menu_mode, 0);
}

TEST(Keyboard, ATabbedFocusIsScrolledIntoViewWithAMargin) {
  Scene s;
  const NodeId pane = s.add(s.tree().root, "pane", {0, 0, 200, 100});
  node_at(s.tree(), pane).content_size = {200, 1000};
  const NodeId low = s.add(pane, "low", {0, 500, 100, 20}, true);
  s.key(kTab);
  ASSERT_EQ(s.tree().focused, low);
  // The stop ends at 500 + 20 = 520. With the margin of 12 below it and a pane 100 high, the
  // offset is 532 - 100 = 432, less than the 900 the pane can scroll.
  EXPECT_EQ(node_at(s.tree(), pane).scroll_y, 500 + 20 + 12 - 100);
}

}  // namespace ui_keyboard_test
}  // namespace velk::kit
