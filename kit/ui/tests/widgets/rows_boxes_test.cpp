/*
 * Checks the easing curve, the clock arithmetic and a set of small widgets: labeled rows with
 * their reset marker, chord strips, chips, boxes and notes. Pure functions and measures are called
 * directly, with a table text measure that makes widths easy to work out by hand. The row tests
 * run in a scene whose clock moves when a test advances it; they send input, step the time, and
 * read the row's state and the reset messages collected by a listener.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kit/ui/tests/widgets/scene.h"
#include "kit/ui/widgets/anim.h"
#include "kit/ui/widgets/boxes.h"
#include "kit/ui/widgets/choices.h"
#include "kit/ui/widgets/rows.h"

namespace velk::kit {
namespace rows_boxes_test {

using test::WidgetScene;

// After 24 halvings the interval is 2^-24 wide, about 6e-8, which is why a tolerance of 1e-7 holds
// for the straight curve.
TEST(Ease, TwentyFourHalvingsHitTheCurve) {
  // The straight curve gives p back, to the interval's width.
  for (double p : {0.0, 0.1, 0.37, 0.5, 0.9, 1.0}) EXPECT_NEAR(ease(1.0 / 3, 1.0 / 3, 2.0 / 3, 2.0 / 3, p), p, 1e-7);
  // Ends, monotony and a value of the standard ease-out curve.
  EXPECT_NEAR(ease(0.2, 0, 0.2, 1, 0), 0, 1e-6);
  EXPECT_NEAR(ease(0.2, 0, 0.2, 1, 1), 1, 1e-6);
  double last = -1;
  for (int i = 0; i <= 20; ++i) {
    const double v = ease(0.4, 0, 0.6, 1, i / 20.0);
    EXPECT_GE(v, last);
    last = v;
  }
  // x(s) = 0.5 at s = 0.5 for this symmetric curve; y(0.5) = 0.5.
  EXPECT_NEAR(ease(0.4, 0, 0.6, 1, 0.5), 0.5, 1e-6);
  // The same answer every time: bisection has no starting guess to drift from.
  EXPECT_EQ(ease(0.2, 0, 0.2, 1, 0.3), ease(0.2, 0, 0.2, 1, 0.3));
}

TEST(Anim, InstantsAndSeconds) {
  const MonoInstant a{5, 900'000'000};
  const MonoInstant b = instant_after(a, 0.25);
  // 900 + 250 million nanoseconds make 1150 million, so one second carries over and 150 million
  // remain.
  EXPECT_EQ(b, (MonoInstant{6, 150'000'000}));
  EXPECT_DOUBLE_EQ(seconds_between(a, b), 0.25);
  // The result is signed: the second instant minus the first.
  EXPECT_DOUBLE_EQ(seconds_between(b, a), -0.25);
}

// One row with a toggle inside its control node and a reset chord. The listener sits on the row,
// not on the toggle, because the row sends the reset. layout() comes last, as the tests read
// rectangles right after construction.
struct RowScene : WidgetScene {
  NodeId row, toggle;
  std::shared_ptr<std::vector<ResetRequested>> resets;
  RowScene() {
    node_at(tree(), root()).layout = ContainerLayout{.align_items = Align::Stretch, .direction = Direction::Column};
    LabeledRow r;
    r.texts = std::pair{std::string("Smooth scaling"), std::string("")};
    r.has_control = true;
    r.reset_chord = KeyChord{.key = 0x08, .ctrl = 1};
    row = add_labeled_row(window, root(), r).id;
    toggle = add_toggle(window, *widget<LabeledRow>(row).control_node, Toggle{}).id;
    resets = listen<ResetRequested>(row);
    layout();
  }
  LabeledRow& state() { return widget<LabeledRow>(row); }
};

TEST(LabeledRow, AnEmptyDescriptionGivesOneLabel) {
  RowScene s;
  const NodeId title = node_at(s.tree(), s.row).children[0];
  EXPECT_EQ(node_at(s.tree(), title).children.size(), 1u);
  EXPECT_FALSE(s.state().texts);
}

// The reset zone includes x = 25 and ends before 26. The first click hits the zone while the row
// has no marker, so the marker is needed as well as the position.
TEST(LabeledRow, AClickAt25DipResetsAt26Not) {
  RowScene s;
  const Rect r = s.rect(s.row);
  s.click(r.x + 25, r.y + 10);
  EXPECT_TRUE(s.resets->empty());  // unchanged row: no marker
  row_highlight_set(s.window, s.row, true);
  s.click(r.x + 26, r.y + 10);
  EXPECT_TRUE(s.resets->empty());
  s.click(r.x + 25, r.y + 10);
  EXPECT_EQ(s.resets->size(), 1u);
}

// Focus is on the toggle, so the chord has to travel from there to the row. Modifiers must match
// exactly: adding Shift or leaving out Ctrl makes the key go unhandled.
TEST(LabeledRow, TheResetChordWorksFromTheControlAndNotWithAnExtraModifier) {
  RowScene s;
  row_highlight_set(s.window, s.row, true);
  s.focus(s.toggle);
  EXPECT_TRUE(s.key(0x08, true, {.ctrl = 1}));
  EXPECT_EQ(s.resets->size(), 1u);
  EXPECT_FALSE(s.key(0x08, true, {.ctrl = 1, .shift = 1}));
  EXPECT_FALSE(s.key(0x08, true));
  EXPECT_EQ(s.resets->size(), 1u);
  EXPECT_FALSE(s.widget<Toggle>(s.toggle).on);  // the chord did not reach the toggle as a click
}

TEST(LabeledRow, SettingTheMarkerTwiceDoesNotRestartIt) {
  RowScene s;
  row_highlight_set(s.window, s.row, true);
  const auto shown = s.state().marker.shown_at;
  // Moves the clock so that a restarted marker would get a different shown_at.
  s.advance_ms(100);
  row_highlight_set(s.window, s.row, true);
  EXPECT_EQ(s.state().marker.shown_at, shown);
}

TEST(LabeledRow, AMarkerTurnedOffWhileExpandedIsGoneAfter0_18s) {
  RowScene s;
  row_highlight_set(s.window, s.row, true);
  const Rect r = s.rect(s.row);
  s.move(r.x + 10, r.y + 10);
  EXPECT_TRUE(s.state().hovered);
  s.run_frames(400);
  EXPECT_TRUE(s.state().marker.expanded);
  EXPECT_NEAR(s.state().marker.expansion(ui_now(s.window)), 1, 1e-6);
  EXPECT_TRUE(s.window.tick_list.empty());  // at rest: no ticks

  row_highlight_set(s.window, s.row, false);
  EXPECT_FALSE(s.state().marker.expanded);  // collapses first
  EXPECT_TRUE(s.state().marker.hidden_at);
  // 170 ms is still within the 180 ms, so the marker is present while it goes away; 12 more make
  // 182 and it is gone.
  s.advance_ms(170);
  EXPECT_TRUE(s.state().marker.present());
  s.advance_ms(12);
  EXPECT_FALSE(s.state().marker.present());
  EXPECT_TRUE(s.window.tick_list.empty());
  // One more step shows that the finished marker does not ask for ticks again.
  s.advance_ms(16);
  EXPECT_TRUE(s.window.tick_list.empty());
  // A click in the zone now does nothing.
  s.click(r.x + 10, r.y + 10);
  EXPECT_TRUE(s.resets->empty());
}

TEST(LabeledRow, RefreshShowsAChangedRowAtOnce) {
  LabeledRow row;
  row.top_rule = true;
  const MonoInstant now{10, 0};
  const LabeledRow on = labeled_row_refresh(row, true, now);
  // The start is set one second back, from 10 to 9, so the marker appears without playing its
  // entrance. The other fields, such as top_rule, carry over.
  EXPECT_EQ(on.marker.shown_at, (MonoInstant{9, 0}));
  EXPECT_TRUE(on.top_rule);
  EXPECT_FALSE(labeled_row_refresh(row, false, now).marker.present());
}

// With 7 per character at size 12, "Press" is 35 wide and the parts start at 0, 38, 81, 106 and
// 120. "!" ends at 127, and the strip adds 2 to make 129. An empty strip still measures those 2.
TEST(ChordStrip, GapsBetweenKeysAndTexts) {
  test::TableMeasure m;
  ChordStrip strip;
  strip.parts = {ChordText{"Press"}, ChordKey{"Ctrl"}, ChordKey{"K"}, ChordText{"or"}, ChordText{"!"}};
  const auto placed = strip.layout(m);
  ASSERT_EQ(placed.size(), 5u);
  const float press = m.text_width("Press", {.size = 12});
  EXPECT_EQ(placed[1].x, press + 3);                          // a key after a text
  EXPECT_EQ(placed[1].width, 4 * 7 + 12);                     // "Ctrl" + 12
  EXPECT_EQ(placed[2].x, placed[1].x + placed[1].width + 3);  // key after key
  EXPECT_EQ(placed[2].width, 22);                             // a narrow letter: the minimum
  EXPECT_EQ(placed[3].x, placed[2].x + 22 + 3);
  EXPECT_EQ(placed[4].x, placed[3].x + placed[3].width);      // texts touch
  EXPECT_EQ(strip.measure(false, 0, m).width, std::ceil(placed[4].x + placed[4].width + 2));
  EXPECT_EQ(ChordStrip{}.measure(false, 0, m), (Size{2, 22}));
  ChordStrip mouse;
  mouse.parts = {ChordKey{"mouse:Left"}};
  // The "mouse:" prefix is not measured: "Left" gives 28, and 14 more are added on top of the
  // usual 12.
  EXPECT_EQ(mouse.layout(m)[0].width, 4 * 7 + 14 + 12);
}

// Each chip takes its width plus 6, so 46, and the third argument is taken off the room as well.
// If some chips do not fit, the "+N" chip needs room too: two chips need 92 + 37 + 10 = 139, and
// at 138 the count drops to one.
TEST(Chips, VisibleChipCountWhenAllOrNoneFit) {
  test::TableMeasure m;
  const float chips[] = {40, 40, 40};
  EXPECT_EQ(visible_chip_count(m, chips, 10, 3 * 46 + 10), 3u);  // all: no "+N" chip reserved
  // "+1" at 14 px: 2 characters of 7 x 14 / 12, + 20, rounded up: 37.
  EXPECT_EQ(visible_chip_count(m, chips, 10, 2 * 46 + 37 + 10), 2u);
  EXPECT_EQ(visible_chip_count(m, chips, 10, 2 * 46 + 37 + 9), 1u);
  EXPECT_EQ(visible_chip_count(m, chips, 10, 20), 0u);
  EXPECT_EQ(visible_chip_count(m, {}, 0, 100), 0u);
}

TEST(Chips, BindingHints) {
  EXPECT_EQ(binding_hint_keycaps(0x35), (std::vector<KeyHint>{{{"Shift"}, true}}));
  EXPECT_EQ(binding_hint_keycaps(0x2D), (std::vector<KeyHint>{{{"Esc"}, false}}));
  // Code 0 gives an empty list, not a blank keycap.
  EXPECT_TRUE(binding_hint_keycaps(0).empty());
}

TEST(Boxes, FormatRectAndMeasures) {
  EXPECT_EQ(format_rect({1, 2.5f, 30, 4}), "[1.000,2.500 30.000x4.000]");
  test::TableMeasure m;
  TagLabel tag;
  tag.text = "New";
  EXPECT_EQ(tag.measure(false, 0, m), (Size{35, 18}));
  KindBadge badge;
  EXPECT_EQ(badge.measure(false, 0, m), (Size{26, 26}));
  PlaceholderBox box;
  box.text = "Nothing";
  // With a width offered, the box takes the full 250. Without one it takes its text, 7 characters
  // of 7 * 14 / 12, plus 32, about 89.2.
  EXPECT_EQ(box.measure(true, 250, m), (Size{250, 80}));
  EXPECT_EQ(box.measure(false, 0, m).width, 7 * 7 * 14.0f / 12 + 32);
}

// Both texts are far longer than a line. The plain note's label grows past 16 as it wraps, while
// the warning's label stays at one line of 20.
TEST(NoteBox, AWarningHasOneLineAPlainNoteWraps) {
  WidgetScene s;
  node_at(s.tree(), s.root()).layout = ContainerLayout{.align_items = Align::Stretch, .direction = Direction::Column};
  NoteBox note;
  note.text = std::string(60, 'a') + " " + std::string(60, 'b') + " " + std::string(60, 'c');
  const NodeId plain = add_widget_child(s.window, s.root(), note).id;
  note.text = std::string(60, 'a') + " " + std::string(60, 'b');
  note.warning = true;
  const NodeId warning = add_widget_child(s.window, s.root(), note).id;
  s.layout();
  const NodeId plain_label = node_at(s.tree(), plain).children[0];
  const NodeId warning_label = node_at(s.tree(), warning).children[0];
  EXPECT_GT(s.rect(plain_label).height, 16);  // several lines
  EXPECT_EQ(s.rect(warning_label).height, 20);
}

}  // namespace rows_boxes_test
}  // namespace velk::kit
