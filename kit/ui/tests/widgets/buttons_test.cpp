/*
 * Runs the button widgets in a test window with simulated keys, pointer events and time, and
 * counts the Clicked messages they post. The scenes build a small tree, attach a listener and lay
 * it out before any input is sent. A plain button posts from its own node, while a confirm button
 * is a mount node whose child, the face, takes the focus and posts. Mount and face share one state
 * object, which holds the labels and the armed flag.
 */
#include "kit/ui/widgets/buttons.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kit/ui/tests/widgets/scene.h"
#include "kit/ui/theme.h"

namespace velk::kit {
namespace buttons_test {

using test::WidgetScene;

// One button with a known rect: (20, 20) is on it and (300, 200) is off it, which the pointer
// tests rely on.
struct ButtonScene : WidgetScene {
  NodeId button;
  std::shared_ptr<std::vector<Clicked>> clicks;
  ButtonScene() {
    Button b;
    b.label = "Save";
    button = add_button(tree(), root(), {10, 10, 100, 32}, b);
    clicks = listen<Clicked>(button);
    layout();
  }
};

// Enter clicks when it goes down and Space when it comes up. Repeats are consumed without a click,
// Shift makes no difference, and Ctrl or Alt leaves the key unhandled.
TEST(ClickRule, TableOfInputs) {
  struct Step {
    const char* what;
    uint16_t key;  // 0: a pointer press and release
    bool down;
    Modifiers modifiers;
    bool repeat;
    bool handled;
    // This is a running total over the whole table, because the steps share one scene. A step put
    // in the middle changes the count in every row below it if it clicks.
    size_t clicks;  // after the step
  };
  const Step steps[] = {
      {"Enter down", test::kEnter, true, {}, false, true, 1},
      {"Enter repeat", test::kEnter, true, {}, true, true, 1},
      {"Enter up", test::kEnter, false, {}, false, false, 1},
      {"Shift+Enter", test::kEnter, true, {.shift = 1}, false, true, 2},
      {"Ctrl+Enter", test::kEnter, true, {.ctrl = 1}, false, false, 2},
      {"Alt+Enter", test::kEnter, true, {.alt = 1}, false, false, 2},
      {"Space down", test::kSpace, true, {}, false, true, 2},
      {"Space repeat", test::kSpace, true, {}, true, true, 2},
      {"Space up", test::kSpace, false, {}, false, true, 3},
      {"Shift+Space up", test::kSpace, false, {.shift = 1}, false, true, 4},
      {"Ctrl+Space up", test::kSpace, false, {.ctrl = 1}, false, false, 4},
      {"other key", 'A', true, {}, false, false, 4},
  };
  ButtonScene s;
  s.focus(s.button);
  for (const Step& step : steps) {
    // The return value tells whether the key was consumed. "Enter repeat" is consumed yet adds no
    // click, so handled and clicked are checked separately.
    EXPECT_EQ(s.key(step.key, step.down, step.modifiers, step.repeat), step.handled) << step.what;
    EXPECT_EQ(s.clicks->size(), step.clicks) << step.what;
  }
}

TEST(ClickRule, APressIsTakenAndTheClickActivates) {
  ButtonScene s;
  s.press(20, 20);
  EXPECT_TRUE(s.clicks->empty());  // the press alone posts nothing
  s.release(20, 20);
  EXPECT_EQ(s.clicks->size(), 1u);
  // A press released over another place gives no click.
  s.press(20, 20);
  s.release(300, 200);
  EXPECT_EQ(s.clicks->size(), 1u);
  // A right press is not the button's.
  s.press(20, 20, 1);
  s.release(20, 20, 1);
  EXPECT_EQ(s.clicks->size(), 1u);
}

TEST(ClickRule, AnEventBubblingFromADescendantIsNotHandled) {
  WidgetScene s;
  Button b;
  b.label = "Outer";
  const NodeId button = add_button(s.tree(), s.root(), {0, 0, 200, 100}, b);
  // (20, 20) falls inside this child as well as inside the outer button, so the click below starts
  // at the child and only passes the button on its way up.
  const NodeId inner = add_widget_with_rect(s.tree(), button, {10, 10, 50, 20}, test::TestButton{});
  auto clicks = s.listen<Clicked>(button);
  s.layout();
  s.focus(inner);
  // The focus is on the child, so Enter reaches the outer button by bubbling. If the button took
  // it, one key press on a nested control would also activate its container.
  EXPECT_FALSE(s.key(test::kEnter));
  s.click(20, 20);
  EXPECT_TRUE(clicks->empty());
}

// A confirm button next to a plain one, which gives Tab somewhere to go. Focus and listener are
// put on the face, not on the mount.
struct ConfirmScene : WidgetScene {
  NodeId confirm, face, other;
  std::shared_ptr<std::vector<Clicked>> clicks;
  ConfirmScene() {
    ConfirmButton c;
    c.shared->label = "Reset";
    c.shared->confirm_label = "Really reset";
    node_at(tree(), root()).layout = ContainerLayout{.gap = 4, .direction = Direction::Row};
    confirm = add_confirm_button(window, root(), c).id;
    // The mount fills in its face when it is added, so the id can be read only after
    // add_confirm_button.
    face = *widget<ConfirmButton>(confirm).face;
    Button b;
    b.label = "Other";
    other = add_widget_child(window, root(), b).id;
    clicks = listen<Clicked>(face);
    layout();
  }
  bool armed() { return widget<ConfirmButton>(confirm).shared->armed; }
};

TEST(ConfirmButton, ArmedThenTabbedAwayPostsNothing) {
  ConfirmScene s;
  s.focus(s.face);
  // The first activation arms the button and posts nothing.
  s.key(test::kEnter);
  EXPECT_TRUE(s.armed());
  EXPECT_TRUE(s.clicks->empty());
  // Losing the focus disarms it. Otherwise a single Enter after coming back would confirm.
  s.key(test::kTab);
  EXPECT_EQ(s.tree().focused, s.other);
  EXPECT_FALSE(s.armed());
  EXPECT_TRUE(s.clicks->empty());
  // Back again: two activations confirm.
  s.focus(s.face);
  s.key(test::kEnter);
  s.key(test::kEnter);
  EXPECT_EQ(s.clicks->size(), 1u);
  EXPECT_FALSE(s.armed());
}

TEST(ConfirmButton, KeepsItsWidthWhenArmedUnlessFittingTheCurrentLook) {
  ConfirmScene s;
  // "Reset" alone would need 5 x 7 x 14/12 + 28 = 68.83, rounded up to 69. The button takes the
  // 122 of its longer label from the start, so arming it does not move its neighbours.
  const float width = s.rect(s.confirm).width;
  // "Really reset" at 14 px: 11 letters of 7 x 14/12 and a blank of 3.5, + 28.
  EXPECT_EQ(width, std::ceil(11 * 7 * 14.0f / 12 + 3.5f + 28));
  s.focus(s.face);
  s.key(test::kEnter);
  s.layout();
  EXPECT_EQ(s.rect(s.confirm).width, width);
}

TEST(Button, MeasureAddsTheMarkAndFlashesWiden) {
  test::TableMeasure m;
  Button b;
  b.label = "Add";
  // Three letters of 7 x 14/12 make 24.5. The widths are therefore 53 with no mark (+ 28), 65 with
  // a plus (+ 40) and 73 with a box (+ 48), each rounded up after adding.
  const float text = m.text_width("Add", {.size = 14});
  EXPECT_EQ(b.measure(false, 0, m).width, std::ceil(text + 28));
  b.mark = ButtonMark::Plus;
  EXPECT_EQ(b.measure(false, 0, m).width, std::ceil(text + 40));
  b.mark = ButtonMark::CheckedBox;
  EXPECT_EQ(b.measure(false, 0, m).width, std::ceil(text + 48));
  b.compact = true;
  EXPECT_EQ(b.measure(false, 0, m).height, 28);
}

TEST(Button, AFlashEndsAtItsDeadlineAndTheButtonShrinksBack) {
  WidgetScene s;
  node_at(s.tree(), s.root()).layout = ContainerLayout{.direction = Direction::Row};
  Button b;
  b.label = "Copy";
  const NodeId id = add_widget_child(s.window, s.root(), b).id;
  s.layout();
  const float rest = s.rect(id).width;
  Button* live = node_widget_mut<Button>(s.window, id);
  const MonoInstant now = ui_now(s.window);
  // The deadline is one second from the window's own clock, which advance_ms moves, so the test
  // does not wait for real time.
  flash_button_label(live->flash, "Copied to the clipboard", MonoInstant{now.seconds + 1, now.nanoseconds});
  // The flash helper is given the flash state and not the window, so the node is put on the tick
  // list here to be called as time passes.
  s.window.tick_list.push_back(id);
  s.advance_ms(16);
  EXPECT_GT(s.rect(id).width, rest);
  // 516 ms have gone by, short of the 1000 ms deadline; the next step makes it 1016.
  s.advance_ms(500);
  EXPECT_TRUE(s.widget<Button>(id).flash.text);
  s.advance_ms(500);
  EXPECT_FALSE(s.widget<Button>(id).flash.text);
  // The width is back without a layout call here, so the end of the flash also has the button
  // measured again.
  EXPECT_EQ(s.rect(id).width, rest);
}

}  // namespace buttons_test
}  // namespace velk::kit

namespace velk::kit {
namespace buttons_test {

// Adding a confirm button builds its child at once but leaves sizes to the layout: the rect is
// empty until then, and the node goes after its existing siblings.
TEST(Helpers, FitStyleNodesWaitForLayoutAndComeLast) {
  test::WidgetScene s;
  node_at(s.tree(), s.root()).layout = ContainerLayout{.gap = 4, .direction = Direction::Row};
  const NodeId first = add_button(s.tree(), s.root(), {0, 0, 10, 10}, Button{});
  ConfirmButton c;
  c.shared->label = "Delete";
  c.shared->confirm_label = "Delete";
  const NodeRef ref = add_confirm_button(s.window, s.root(), c);
  // The mount's face is in place before the helper returns; the state holds its id.
  ASSERT_EQ(node_at(s.tree(), ref.id).children.size(), 1u);
  EXPECT_EQ(s.widget<ConfirmButton>(ref.id).face, node_at(s.tree(), ref.id).children[0]);
  EXPECT_TRUE(node_at(s.tree(), *s.widget<ConfirmButton>(ref.id).face).interactive);
  // The mount takes no input itself; the face inside it does.
  EXPECT_FALSE(node_at(s.tree(), ref.id).interactive);
  EXPECT_TRUE(node_at(s.tree(), first).interactive);
  EXPECT_EQ(node_at(s.tree(), ref.id).rect, Rect{});
  EXPECT_EQ(node_at(s.tree(), s.root()).children.back(), ref.id);
  EXPECT_EQ(*node_at(s.tree(), ref.id).style, (NodeStyle{.width = {SizeKind::Fit, 0}, .height = {SizeKind::Fit, 0}}));
  s.layout();
  EXPECT_EQ(s.rect(ref.id).height, 32);
  // 28 is what a button adds around its text, so a greater width shows that the label was
  // measured.
  EXPECT_GT(s.rect(ref.id).width, 28);
}

}  // namespace buttons_test
}  // namespace velk::kit
