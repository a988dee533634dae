/*
 * Tests the choice widgets, the splitter, the tab close button and the dialog and page frames in a
 * test window. Input goes in as keys, clicks or pointer moves, and the tests read the messages
 * posted and the state the widget keeps. The two groups hold the focus themselves while their
 * items are child nodes, so a click on an item acts on the group. The frame tests check the child
 * nodes a widget builds when it is added, then their places after a layout.
 */
#include "kit/ui/widgets/choices.h"

#include <gtest/gtest.h>

#include "kit/ui/tests/widgets/scene.h"
#include "kit/ui/widgets/frames.h"
#include "kit/ui/widgets/page.h"

namespace velk::kit {
namespace choices_test {

using test::WidgetScene;

// An option group above a swatch group, each with its own listener. Having two lets a test move
// the focus from one to the other.
struct GroupScene : WidgetScene {
  NodeId options, swatches;
  std::shared_ptr<std::vector<SelectChanged>> option_changes, swatch_changes;
  GroupScene(std::vector<std::string> labels = {"Fit", "Width", "Actual"},
             std::vector<uint32_t> colours = {0x000000, 0x808080, 0xffffff}) {
    node_at(tree(), root()).layout = ContainerLayout{.gap = 10, .direction = Direction::Column};
    OptionGroup o;
    o.options = std::move(labels);
    options = add_option_group(window, root(), o).id;
    SwatchGroup s;
    s.colours = std::move(colours);
    swatches = add_swatch_group(window, root(), s).id;
    option_changes = listen<SelectChanged>(options);
    swatch_changes = listen<SelectChanged>(swatches);
    layout();
  }
  uint64_t option() { return *widget<OptionGroup>(options).chosen; }
  // A swatch group can have nothing chosen, so this may be empty, while an option group starts at
  // 0.
  std::optional<uint64_t> swatch() { return *widget<SwatchGroup>(swatches).chosen; }
};

// Right goes from 0 to 1, End to 2 and Home back to 0, which makes three messages. A key that
// cannot move the choice posts nothing and is left unhandled, as are Up, Down and Ctrl+Left.
TEST(OptionGroup, ArrowKeysMoveTheChoiceAndRightOnTheLastBubbles) {
  GroupScene s;
  s.focus(s.options);
  EXPECT_TRUE(s.key(test::kRight));
  EXPECT_TRUE(s.key(test::kEnd));
  EXPECT_EQ(s.option(), 2u);
  ASSERT_EQ(s.option_changes->size(), 2u);
  EXPECT_EQ(s.option_changes->back().index, 2u);
  EXPECT_FALSE(s.key(test::kRight));  // nothing past the last: it goes on up
  EXPECT_FALSE(s.key(test::kUp));
  EXPECT_FALSE(s.key(test::kDown));
  EXPECT_FALSE(s.key(test::kLeft, true, {.ctrl = 1}));
  EXPECT_TRUE(s.key(test::kHome));
  EXPECT_FALSE(s.key(test::kLeft));
  EXPECT_EQ(s.option_changes->size(), 3u);
}

// With no items there is no last index, and a count of 0 minus 1 would wrap round in an unsigned
// number. The groups therefore leave the keys alone.
TEST(OptionGroup, WithoutOptionsNoKeyIsHandled) {
  GroupScene s({}, {});
  s.focus(s.options);
  for (uint16_t key : {test::kEnd, test::kHome, test::kLeft, test::kRight}) EXPECT_FALSE(s.key(key)) << key;
  EXPECT_EQ(s.option(), 0u);  // End chose no index past the end
  EXPECT_TRUE(s.option_changes->empty());
  s.focus(s.swatches);
  for (uint16_t key : {test::kEnd, test::kHome, test::kUp, test::kDown}) EXPECT_FALSE(s.key(key)) << key;
  EXPECT_FALSE(s.swatch());
}

TEST(OptionGroup, ClickingAnItemChoosesItAndTheChosenOneOnlyFocuses) {
  GroupScene s;
  const NodeId second = node_at(s.tree(), s.options).children[1];
  const Rect r = s.rect(second);
  s.click(r.x + 5, r.y + 5);
  EXPECT_EQ(s.option(), 1u);
  ASSERT_EQ(s.option_changes->size(), 1u);
  EXPECT_EQ(s.option_changes->back().index, 1u);
  // The group gets the focus and not the item that was hit, so the arrow keys work straight after
  // a click.
  EXPECT_EQ(s.tree().focused, s.options);
  // The focus is moved away first, so the second click can be seen to bring it back.
  s.focus(s.swatches);
  s.click(r.x + 5, r.y + 5);
  EXPECT_EQ(s.option_changes->size(), 1u);  // already chosen: nothing for the page
  EXPECT_EQ(s.tree().focused, s.options);   // but the group takes the focus
}

// With nothing chosen yet, Home, Right and Down start at the first swatch, and End, Left and Up at
// the last, 2. Unlike an option group, this one also uses Up and Down and consumes a key that has
// nowhere to go.
TEST(SwatchGroup, FirstKeyChoosesAnEndAndRightOnTheLastIsConsumed) {
  struct Case {
    uint16_t key;
    uint64_t chosen;
  };
  for (const Case c : {Case{test::kHome, 0}, Case{test::kRight, 0}, Case{test::kDown, 0}, Case{test::kEnd, 2},
                       Case{test::kLeft, 2}, Case{test::kUp, 2}}) {
    // A new scene for each key, since the first key leaves a choice behind.
    GroupScene s;
    s.focus(s.swatches);
    EXPECT_TRUE(s.key(c.key));
    EXPECT_EQ(s.swatch(), c.chosen) << c.key;
  }
  GroupScene s;
  s.focus(s.swatches);
  s.key(test::kEnd);
  EXPECT_TRUE(s.key(test::kRight));  // at the last: consumed, nothing posted
  EXPECT_TRUE(s.key(test::kDown));
  // The one message is from End; Right and Down at the last swatch were consumed without posting.
  EXPECT_EQ(s.swatch_changes->size(), 1u);
  EXPECT_TRUE(s.key(test::kUp));
  EXPECT_EQ(s.swatch(), 1u);
  // Swatches are 30 DIP apart.
  const auto& kids = node_at(s.tree(), s.swatches).children;
  EXPECT_EQ(s.rect(kids[1]).x - s.rect(kids[0]).x, 30);
}

// The value changes and is posted when Space comes up, and the knob follows over later frames.
TEST(Toggle, SpacePostsTheNewValueOnReleaseAndTheKnobMoves) {
  WidgetScene s;
  node_at(s.tree(), s.root()).layout = ContainerLayout{.direction = Direction::Row};
  const NodeId id = add_toggle(s.window, s.root(), Toggle{}).id;
  auto changes = s.listen<ToggleChanged>(id);
  s.layout();
  EXPECT_EQ(s.rect(id).width, 40);
  s.focus(id);
  EXPECT_TRUE(s.key(test::kSpace, true));
  EXPECT_TRUE(changes->empty());
  EXPECT_TRUE(s.key(test::kSpace, false));
  ASSERT_EQ(changes->size(), 1u);
  EXPECT_TRUE(changes->back().on);
  // The toggle is already on, but no time has passed, so the knob is still at its old end.
  EXPECT_EQ(s.widget<Toggle>(id).knob_position(), 0);
  // 70 ms is half of the knob's run, and the easing has by then covered 0.75 of the way.
  s.advance_ms(70);
  EXPECT_NEAR(s.widget<Toggle>(id).knob_position(), 0.75f, 1e-3);  // 1 - (1 - 0.5)^2
  s.run_frames(100);
  // The finished run clears its start time, and the knob rests exactly at 1.
  EXPECT_FALSE(s.widget<Toggle>(id).anim_at);
  EXPECT_EQ(s.widget<Toggle>(id).knob_position(), 1);
}

// Phase 0 is the press, 1 a move and 2 the end. Each delta is measured from the press at x 103 and
// not from the last move: x 143 gives 40, then x 113 gives 10 and not -30. The change in y from 50
// to 60 has no effect.
TEST(Splitter, DeltasFromThePressAndCaptureLossEnds) {
  WidgetScene s;
  Splitter sp;
  sp.id = 3;
  sp.path = {1, 0};
  const NodeId id = add_widget_with_rect(s.tree(), s.root(), {100, 0, 7, 300}, sp);
  auto drags = s.listen<SplitterDrag>(id);
  s.layout();
  s.press(103, 50);
  s.move(143, 50);
  s.move(113, 60);
  // Losing the capture ends the drag like a release would, so the listener still gets its phase 2,
  // here with a delta of 0.
  s.send(InputEvent::of(InputKind::HostCaptureLost));
  ASSERT_EQ(drags->size(), 4u);
  const uint32_t phases[] = {0, 1, 1, 2};
  const float deltas[] = {0, 40, 10, 0};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ((*drags)[i].phase, phases[i]) << i;
    EXPECT_EQ((*drags)[i].delta, deltas[i]) << i;
    EXPECT_EQ((*drags)[i].id, 3u);
    // Id and path come back unchanged in each message, so a listener can tell which splitter
    // moved.
    EXPECT_EQ((*drags)[i].path, (std::vector<uint64_t>{1, 0}));
  }
  EXPECT_FALSE(s.widget<Splitter>(id).dragging);
  EXPECT_EQ(s.widget<Splitter>(id).cursor(), CursorKind::SizeWestEast);

  // A right press starts nothing.
  EventContext requests;
  // From here events are handed to the widget directly, because the checks need the return value
  // of event().
  NodeContext c = make_node_context(s.tree(), id, id, requests);
  Splitter& w = s.widget<Splitter>(id);
  EXPECT_FALSE(w.event(WidgetEvent::pointer_down(103, 50, 1, 1), c));
  EXPECT_FALSE(w.dragging);
  // A right release during a primary drag does not end it.
  EXPECT_TRUE(w.event(WidgetEvent::pointer_down(103, 50), c));
  WidgetEvent up = WidgetEvent::pointer(WidgetEventKind::PointerUp, 103, 50);
  up.button = 1;
  // Unhandled, and the drag goes on until the button that started it is released.
  EXPECT_FALSE(w.event(up, c));
  EXPECT_TRUE(w.dragging);
}

// The same click rule as a button's: Enter on the way down, once however long it is held, Space on
// the way up, and nothing with Ctrl.
TEST(TabCloseButton, EnterOnceCtrlEnterNothingShiftSpaceOnRelease) {
  WidgetScene s;
  const NodeId id = add_widget_with_rect(s.tree(), s.root(), {0, 0, 22, 22}, TabCloseButton{});
  node_at(s.tree(), id).interactive = 1;
  auto clicks = s.listen<TabCloseClicked>(id);
  s.layout();
  s.focus(id);
  s.key(test::kEnter);
  s.key(test::kEnter, true, {}, true);
  s.key(test::kEnter, true, {}, true);
  EXPECT_EQ(clicks->size(), 1u);
  s.key(test::kEnter, true, {.ctrl = 1});
  EXPECT_EQ(clicks->size(), 1u);
  s.key(test::kSpace, true, {.shift = 1});
  EXPECT_EQ(clicks->size(), 1u);
  s.key(test::kSpace, false, {.shift = 1});
  EXPECT_EQ(clicks->size(), 2u);
}

// The painted frame and footer must not disturb the layout: the body keeps its padding and the
// footer its fixed height of 60.
TEST(DialogFrame, ThePaintedFrameKeepsTheLayoutAndTheDragArea) {
  NewUiTree d = new_dialog_tree(96);
  const UiTree& tree = d.window.tree;
  EXPECT_EQ(node_at(tree, d.frame).widget->type_id(), type_id_of<DialogFrame>());
  EXPECT_EQ(node_at(tree, d.buttons).widget->type_id(), type_id_of<DialogFooter>());
  EXPECT_EQ(node_at(tree, d.body).layout->padding, (std::array<float, 4>{24, 24, 24, 18}));
  EXPECT_EQ(node_at(tree, d.buttons).style->height, (SizeSpec{SizeKind::Fixed, 60}));
  test::TableMeasure m;
  // The drag area is looked up by position, so the nodes need their rects first.
  layout_ui_window(d.window, m);
  EXPECT_TRUE(is_window_drag_area(tree, 10, 10));
}

TEST(Breadcrumb, LinksPostTheirPositionAndTheLastIsPlainText) {
  WidgetScene s;
  node_at(s.tree(), s.root()).layout = ContainerLayout{.align_items = Align::Stretch, .direction = Direction::Column};
  Breadcrumb b;
  b.items = {"Settings", "Viewer", "Colours"};
  const NodeId id = add_widget_child(s.window, s.root(), b).id;
  auto changes = s.listen<SelectChanged>(id);
  s.layout();
  const auto& kids = node_at(s.tree(), id).children;
  // The children alternate, crumbs at 0, 2 and 4 and separators at 1 and 3, so n items give 2n - 1
  // children.
  ASSERT_EQ(kids.size(), 5u);  // three crumbs and two separators
  EXPECT_EQ(s.rect(kids[1]).width, 18);
  EXPECT_TRUE(node_at(s.tree(), kids[0]).interactive);
  EXPECT_FALSE(node_at(s.tree(), kids[4]).interactive);
  const Rect first = s.rect(kids[0]);
  s.click(first.x + 2, first.y + 5);
  ASSERT_EQ(changes->size(), 1u);
  EXPECT_EQ(changes->back().index, 0u);
  const Rect last = s.rect(kids[4]);
  // The last crumb names the current place, so a click on it posts nothing and the count stays at
  // 1.
  s.click(last.x + 2, last.y + 5);
  EXPECT_EQ(changes->size(), 1u);

  Breadcrumb one;
  one.items = {"Settings"};
  const NodeId single = add_widget_child(s.window, s.root(), one).id;
  ASSERT_EQ(node_at(s.tree(), single).children.size(), 1u);
  // A single item is both first and last, so it is plain text too and has no separator.
  EXPECT_FALSE(node_at(s.tree(), node_at(s.tree(), single).children[0]).interactive);
}

TEST(SectionHeader, AnEmptyDescriptionStillTakesALineAndCardsHaveNoGap) {
  WidgetScene s({0, 0, 400, 1000});
  node_at(s.tree(), s.root()).layout = ContainerLayout{.align_items = Align::Stretch, .direction = Direction::Column};
  SectionHeader a;
  a.title = "Pages";
  // An empty description is not the same as none: this header gets three children, while the one
  // below, which sets no description, gets two.
  a.description = "";
  SectionHeader b;
  b.title = "Colours";
  b.card = true;
  const NodeId plain = add_section_header(s.window, s.root(), a).id;
  const NodeId carded = add_section_header(s.window, s.root(), b).id;
  const NodeId plain_body = *s.widget<SectionHeader>(plain).body;
  const NodeId card_body = *s.widget<SectionHeader>(carded).body;
  // Both bodies get two rows of fixed height, so the space between the rows can come only from the
  // body.
  for (NodeId body : {plain_body, card_body}) {
    for (int i = 0; i < 2; ++i) {
      const NodeId row = add_empty_child(s.tree(), body);
      node_at(s.tree(), row).style = NodeStyle{.width = {SizeKind::Fill, 1}, .height = {SizeKind::Fixed, 40}};
    }
  }
  s.layout();
  EXPECT_EQ(node_at(s.tree(), plain).children.size(), 3u);
  EXPECT_EQ(node_at(s.tree(), carded).children.size(), 2u);
  // Title 24, 2 + 20 for the empty description, then 12 before the body.
  EXPECT_EQ(s.rect(plain_body).y - s.rect(plain).y, 24 + 2 + 20 + 12);
  const auto& p = node_at(s.tree(), plain_body).children;
  // A plain body keeps 12 between its rows, and a card puts them edge to edge.
  EXPECT_EQ(s.rect(p[1]).y - s.rect(p[0]).bottom(), 12);
  const auto& c = node_at(s.tree(), card_body).children;
  EXPECT_EQ(s.rect(c[1]).y - s.rect(c[0]).bottom(), 0);
  EXPECT_EQ(s.rect(c[0]).y - s.rect(card_body).y, 1);  // inside the card's border
}

}  // namespace choices_test
}  // namespace velk::kit

namespace velk::kit {
namespace choices_test {

// Adding the frame builds its parts and stores their ids in the widget, and the caller then puts
// rows into the content node.
TEST(PageFrame, BuildsTheHeaderToolbarRuleAndScrollingContent) {
  test::WidgetScene s({0, 0, 600, 400});
  node_at(s.tree(), s.root()).layout = ContainerLayout{.align_items = Align::Stretch, .direction = Direction::Column};
  PageFrame page;
  page.crumbs = {{"Settings"}};
  page.title = "Viewer";
  page.description = "How pages are shown.";
  const NodeId id = add_widget_child(s.window, s.root(), page).id;
  // Filling the height ties the page to the 400 of the window, so the scroll view ends at 400
  // instead of growing with its rows.
  node_at(s.tree(), id).style->height = {SizeKind::Fill, 1};
  const PageFrame& built = s.widget<PageFrame>(id);
  ASSERT_TRUE(built.content && built.actions && built.toolbar && built.text_column);
  // 30 rows of 40 make 1200, far more than the window shows, so the content must be larger than
  // its view.
  for (int i = 0; i < 30; ++i) {
    const NodeId row = add_empty_child(s.tree(), *built.content);
    node_at(s.tree(), row).style = NodeStyle{.width = {SizeKind::Fill, 1}, .height = {SizeKind::Fixed, 40}};
  }
  s.layout();
  const auto& kids = node_at(s.tree(), id).children;
  ASSERT_EQ(kids.size(), 4u);  // header, toolbar strip, rule, scroll view
  EXPECT_EQ(node_at(s.tree(), kids[2]).widget->type_id(), type_id_of<RuleLine>());
  EXPECT_EQ(s.rect(kids[2]).height, 1);
  EXPECT_EQ(s.rect(kids[3]).bottom(), 400);
  EXPECT_GT(node_at(s.tree(), *built.content).content_size.height, s.rect(*built.content).height);
  // The breadcrumb lists the trail and then the page itself.
  const NodeId crumbs = node_at(s.tree(), *built.text_column).children[0];
  EXPECT_EQ(s.widget<Breadcrumb>(crumbs).items, (std::vector<std::string>{"Settings", "Viewer"}));
}

}  // namespace choices_test
}  // namespace velk::kit
