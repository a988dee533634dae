/*
 * Drives the Select widget and its search field with synthetic keys, pointer events and a fake
 * clock, then checks what they post and show. A SelectScene holds one focused select and logs its
 * messages as lines, which the tests drain with take() and compare. State is read back from the
 * widget's model or from the node tree. The filter, geometry and measuring tests call the select
 * code directly instead, with a TableMeasure where widths matter.
 */
#include "kit/ui/widgets/select.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kit/ui/tests/text_harness.h"
#include "kit/ui/widgets/search_field.h"

namespace velk::kit {
namespace select_test {

using Lines = std::vector<std::string>;
constexpr uint16_t kEnter = 13, kTab = 9, kEsc = 27, kPageDown = 34, kEnd = 35, kHome = 36, kDown = 40;

std::vector<SelectOption> numbered(size_t n) {
  std::vector<SelectOption> out;
  for (size_t i = 0; i < n; ++i) out.push_back({.label = "Option " + std::to_string(i)});
  return out;
}

// The message handlers capture this and write into chosen, so a scene must stay where it was
// constructed: a moved or copied one would leave them pointing at the old object.
struct SelectScene {
  test::TextHarness h;
  NodeId select;
  Lines chosen;  // "changed N", "rechosen N"

  explicit SelectScene(std::vector<SelectOption> options, size_t initial = 0, bool search = false,
                       Rect rect = {10, 10, 200, 32}) {
    Select s;
    s.model->options = std::move(options);
    s.model->chosen = initial;
    s.clock_ns = test::fake_clock;
    if (search) s.search_placeholder = "Filter";
    select = h.add(std::move(s), rect);
    on_message<SelectChanged>(h.window, select, [this](UiWindow&, NodeId, SelectChanged& m) {
      chosen.push_back("changed " + std::to_string(m.index));
    });
    on_message<SelectRechosen>(h.window, select, [this](UiWindow&, NodeId, SelectRechosen& m) {
      chosen.push_back("rechosen " + std::to_string(m.index));
    });
    change_focus(h.window.tree, select);
  }
  SelectModel& model() { return *h.widget<Select>(select).model; }
  // Empties the log as it returns it, so each check sees just the messages since the previous
  // take().
  Lines take() { return std::exchange(chosen, {}); }
};

// From 3, PageDown moves 9 options to 12, End goes to 19, the second PageDown has nowhere to go
// and Home returns to 0.
TEST(Select, ClosedKeysStepThroughTheOptions) {
  SelectScene s(numbered(20), 3);
  EXPECT_TRUE(s.h.key(kPageDown));
  EXPECT_TRUE(s.h.key(kEnd));
  EXPECT_TRUE(s.h.key(kPageDown));  // on the last: nothing to post, still handled
  EXPECT_TRUE(s.h.key(kHome));
  EXPECT_EQ(s.take(), (Lines{"changed 12", "changed 19", "changed 0"}));
  EXPECT_FALSE(s.model().open);
}

// From Alpha, b steps to Bravo at 1. A second b 300 ms later steps on to Beta at 2 instead of
// looking for "bb".
TEST(Select, TypeAheadStepsByInitialAndRestartsAfterAPause) {
  std::vector<SelectOption> options;
  for (const char* label : {"Alpha", "Bravo", "Beta", "Brown", "Charlie", "Bronze"}) options.push_back({.label = label});
  SelectScene s(std::move(options));
  s.h.chars("b");
  test::g_fake_now_ns += 300'000'000;
  s.h.chars("b");
  EXPECT_EQ(s.take(), (Lines{"changed 1", "changed 2"}));
  test::g_fake_now_ns += 1'100'000'000;  // a pause: the buffer starts afresh
  s.h.chars("b");
  s.h.chars("r");
  EXPECT_EQ(s.take(), (Lines{"changed 3"}));  // b steps to Brown, br keeps it
  test::g_fake_now_ns += 1'100'000'000;
  s.h.chars("x");
  EXPECT_EQ(s.take(), Lines{});
}

// The query becomes "zo" and hits the label Zoom, the keywords of Fit and the key text of the
// fourth option. The hover goes to the chosen option while it is visible, otherwise to the first
// visible one. The visible list holds indices into options.
TEST(Select, FilterTrimsLowerCasesAndSearchesKeywords) {
  SelectModel m;
  m.options = {{.label = "Zoom"}, {.label = "Fit", .keywords = "zoom to fit"}, {.label = "Pan"},
               {.label = "Ctrl", .key_text = "ZO"}};
  m.chosen = 2;
  select_filter(m, "  Zo ");
  EXPECT_EQ(m.visible, (std::vector<size_t>{0, 1, 3}));
  EXPECT_EQ(m.hovered, 0u);  // the chosen one is filtered out
  select_filter(m, "");
  EXPECT_EQ(m.visible.size(), 4u);
  EXPECT_EQ(m.hovered, 2u);
  select_filter(m, "nothing");
  EXPECT_TRUE(m.visible.empty());
  EXPECT_EQ(m.hovered, std::nullopt);
}

TEST(Select, TwentyFiveOptionsShowTenRowsWithTheChosenCentred) {
  SelectModel m;
  m.options = numbered(25);
  m.chosen = 12;
  select_filter(m, "");
  test::TableMeasure measure;
  // Ten rows of 34 take 340, and 8 more make the height 348. Row 12 starts at 408 and its middle
  // is put at 174, half that height, so the scroll is 408 + 21 - 174 = 255.
  const SelectGeometry g = select_open_geometry(m, false, 200, measure);
  EXPECT_EQ(g.height, 348);
  EXPECT_EQ(g.width, 200);
  EXPECT_EQ(g.scroll_y, std::round(12 * 34 + 21 - 174.0f));
  select_filter(m, "zzz");
  EXPECT_EQ(select_open_geometry(m, true, 200, measure).list_height, 42);
  EXPECT_EQ(select_open_geometry(m, true, 200, measure).width, 340);
}

TEST(Select, WithNoMatchEnterAndTabChooseNothing) {
  SelectScene s(numbered(5), 2, true);
  s.h.key(kEnter);
  ASSERT_TRUE(s.model().open);
  EXPECT_EQ(s.h.window.tree.focused, s.h.widget<Select>(s.select).search);
  s.h.chars("qq");
  EXPECT_TRUE(s.model().visible.empty());
  EXPECT_TRUE(s.h.key(kTab));
  EXPECT_TRUE(s.model().open);
  s.h.key(kEnter);  // the search field submits; there is nothing to choose
  EXPECT_TRUE(s.model().open);
  EXPECT_EQ(s.take(), Lines{});
  EXPECT_EQ(s.model().chosen, 2u);
  s.h.key(kEsc);  // empties the query: every option again, the chosen one hovered
  EXPECT_EQ(s.model().visible.size(), 5u);
  EXPECT_EQ(s.model().hovered, 2u);
  s.h.key(kEsc);
  EXPECT_FALSE(s.model().open);
  EXPECT_EQ(s.take(), Lines{});
}

TEST(Select, SearchEnterChoosesTheHoveredMatchAndRechoosingSaysSo) {
  SelectScene s(numbered(12), 0, true);
  s.h.key(kEnter);
  s.h.chars("1");  // Option 1, 10, 11
  // The chosen option 0 does not match, so the hover starts on the first match, 1, and one step
  // down reaches 10. The message carries the index in options, not the position in visible.
  EXPECT_EQ(s.model().visible, (std::vector<size_t>{1, 10, 11}));
  s.h.key(kDown);
  s.h.key(kEnter);
  EXPECT_EQ(s.take(), Lines{"changed 10"});
  EXPECT_FALSE(s.model().open);
  EXPECT_EQ(s.h.window.tree.focused, s.select);
  // Focus is back on the select, so the first Enter opens the list with 10 hovered and the second
  // chooses it again.
  s.h.key(kEnter);
  s.h.key(kEnter);
  EXPECT_EQ(s.take(), Lines{"rechosen 10"});
}

TEST(Select, ReleasingOnAnotherRowChoosesThatRow) {
  SelectScene s(numbered(5), 0);
  s.h.click(50, 20);
  ASSERT_TRUE(s.model().open);
  // The press lands in row 0 and the release 112 below the top, which is inside row 3 at 34 a row.
  const Rect rows = node_layer_rect(s.h.window.tree, s.h.widget<Select>(s.select).rows);
  s.h.send(InputEvent::pointer(InputKind::PointerDown, rows.x + 20, rows.y + 10));
  s.h.send(InputEvent::pointer(InputKind::PointerMove, rows.x + 20, rows.y + 34 * 3 + 10));
  s.h.send(InputEvent::pointer(InputKind::PointerUp, rows.x + 20, rows.y + 34 * 3 + 10));
  EXPECT_EQ(s.take(), Lines{"changed 3"});
  EXPECT_FALSE(s.model().open);
}

TEST(Select, PageDownInTheOpenListStepsAViewAndEnterChoosesIt) {
  SelectScene s(numbered(25), 0);
  s.h.key(kEnter);
  ASSERT_TRUE(s.model().open);
  EXPECT_EQ(s.model().hovered, 0u);
  // The list is cut to the 254 DIP below the field: rows 0 to 6 lie wholly in view.
  EXPECT_EQ(node_at(s.h.window.tree, s.h.widget<Select>(s.select).panel).rect.height, 254);
  // Seven rows take 238 of the 254 and an eighth would need 272, so the first PageDown stops on
  // row 6.
  s.h.key(kPageDown);
  s.h.send(InputEvent::of(InputKind::TimerTick));
  EXPECT_EQ(s.model().hovered, 6u);
  s.h.key(kPageDown);
  s.h.send(InputEvent::of(InputKind::TimerTick));
  EXPECT_GT(*s.model().hovered, 6u);
  const size_t hovered = *s.model().hovered;
  s.h.key(kEnter);
  EXPECT_EQ(s.take(), Lines{"changed " + std::to_string(hovered)});
}

TEST(Select, MeasureFitsTheWidestLabelAndKeyColumn) {
  Select s;
  s.model->options = {{.label = "Short"}, {.label = "A longer label", .key_text = "Ctrl+K"}};
  test::TableMeasure m;  // letters 7 DIP at 12: 14 px letters are 8.17
  const Size size = s.measure(false, 0, m);
  // The key text gives 42 and the label about 105; with 18 and 52 the width is about 217, above
  // the floor of 168. The lone label A further down stays below the floor and gets 168.
  const float keys = std::ceil(m.text_width("Ctrl+K", FontSpec{.size = 12}));
  const float label = m.text_width("A longer label", FontSpec{.size = 14});
  EXPECT_EQ(size.width, std::ceil(std::max(keys + 18 + label + 52, 168.0f)));
  EXPECT_EQ(size.height, 32);
  s.compact = true;
  EXPECT_EQ(s.measure(false, 0, m).height, 28);
  s.model->options = {{.label = "A"}};
  EXPECT_EQ(s.measure(false, 0, m).width, 168);
}

TEST(Select, AnOutsidePressClosesWithoutAMessage) {
  SelectScene s(numbered(5), 0);
  s.h.click(50, 20);
  ASSERT_TRUE(s.model().open);
  s.h.click(390, 290);
  EXPECT_FALSE(s.model().open);
  EXPECT_EQ(s.take(), Lines{});
}

TEST(Select, NearTheBottomTheListOpensAboveAndShrinks) {
  SelectScene s(numbered(25), 0, false, {10, 250, 200, 32});
  s.h.click(50, 260);
  const Rect panel = node_at(s.h.window.tree, s.h.widget<Select>(s.select).panel).rect;
  // The panel ends 4 above the field's top at 250, and a height of 246 puts its own top at 0.
  EXPECT_EQ(panel.y + panel.height, 246);
  EXPECT_EQ(panel.height, 246);  // the room above, less than 348
}

TEST(SearchField, TheClearButtonFollowsTheText) {
  test::TextHarness h;
  SearchField field = search_field_new("Find");
  field.input.clock_ns = test::fake_clock;
  const NodeId id = h.add(std::move(field), {10, 10, 240, 32});
  h.click(40, 20);
  auto& f = h.widget<SearchField>(id);
  ASSERT_TRUE(f.clear_button);
  EXPECT_FALSE(node_at(h.window.tree, *f.clear_button).shown);
  EXPECT_EQ(f.input.right_inset, 6);
  h.compose(std::nullopt, "ㅎ");  // a composition counts as text
  EXPECT_TRUE(node_at(h.window.tree, *f.clear_button).shown);
  h.compose("하", std::nullopt);
  EXPECT_EQ(f.input.right_inset, 33);
  h.take_posted();
  const Rect button = node_layer_rect(h.window.tree, *f.clear_button);
  EXPECT_EQ(button.right(), 10 + 240 - 7);
  h.click(button.x + 5, button.y + 5);
  EXPECT_EQ(h.take_posted(), Lines{"changed "});
  EXPECT_FALSE(node_at(h.window.tree, *f.clear_button).shown);
  EXPECT_EQ(h.window.tree.focused, id);
  h.chars("x");
  EXPECT_TRUE(h.key(kEsc));
  EXPECT_EQ(h.take_posted(), (Lines{"changed x", "changed "}));
  // With the text already gone, Esc is reported as unhandled.
  EXPECT_FALSE(h.key(kEsc));
}

}  // namespace select_test
}  // namespace velk::kit
