/*
 * Checks the keyboard help sheet: which groups and rows it has, how labels and keycaps wrap, how
 * groups share the columns, how large the panel gets and which keycaps light up. help_view builds
 * the sheet from the key bindings in force, help_overlay_panel turns it into nodes of a UiWindow,
 * and light_help_keycaps then changes the held flags on the chips of those nodes. Text widths come
 * from a measuring table, so the expected sizes are fixed numbers. Bindings are shared between
 * tests, so a test changes them through BindingsScope.
 */
#include "app/ui/viewer/overlay/help_overlay.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/core/base/app_messages.h"
#include "app/core/base/commands.h"
#include "kit/core/key_chord.h"
#include "kit/core/ui_layout.h"
#include "kit/ui/paint_tree.h"
#include "kit/ui/tests/support.h"
#include "kit/ui/widgets/boxes.h"
#include "kit/ui/widgets/chips.h"

namespace velk::app {
namespace help_overlay_test {

using kit::KeyCaps;

// The user bindings for one test, put back afterwards.
struct BindingsScope {
  // Members are initialised before the constructor body runs, so this holds the bindings from
  // before the change. Read after set_user_key_bindings, it would save the test's own rows.
  std::vector<UserKeyBinding> saved = current_key_bindings();
  explicit BindingsScope(std::vector<UserKeyBinding> rows) { set_user_key_bindings(std::move(rows)); }
  // Runs on the early return of a failed ASSERT as well, so the next test starts from the former
  // bindings.
  ~BindingsScope() { set_user_key_bindings(saved); }
};

std::string msg(AppMsg m) { return std::string(app_msg_text(m)); }
// A second overload, because command_info gives its label as a MessageIndex and not as an AppMsg.
std::string msg(MessageIndex m) { return std::string(app_msg_text(m)); }

// Gives the first row with exactly this label, or null. The pointer leads into the sheet, so with
// a temporary sheet it may be compared within the same expression but must not be kept.
const HelpRow* find_row(const HelpSheet& sheet, std::string_view label) {
  for (const HelpGroup& g : sheet)
    for (const HelpRow& r : g.rows)
      if (r.label == label) return &r;
  return nullptr;
}

// Webtoon mode puts one group in front of the usual seven, which makes eight. The wheel is the
// last chord of that group's first row.
TEST(HelpSheet, GroupsComeInTableOrderAndTheWebtoonGroupFirstInWebtoonMode) {
  kit::test::TableMeasure measure;
  const std::vector<std::string> expected = {msg(AppMsg::CommandTurning), "View", msg(AppMsg::CommandZoom), "Rotate",
                                             "Animation", "File", msg(AppMsg::CommandWindow)};
  std::vector<std::string> titles;
  for (const HelpGroup& g : help_view(measure, false)) titles.push_back(g.title);
  EXPECT_EQ(titles, expected);
  EXPECT_EQ(titles.front(), "Navigation");
  const HelpSheet webtoon = help_view(measure, true);
  ASSERT_EQ(webtoon.size(), expected.size() + 1);
  EXPECT_EQ(webtoon.front().title, msg(AppMsg::HelpWebtoon));
  EXPECT_EQ(webtoon.front().rows.size(), 5u);
  EXPECT_EQ(webtoon.front().rows[0].chords.back(), (KeyCaps{{"mouse:Wheel"}, false}));
}

TEST(HelpSheet, FixedRowsEndTheirGroups) {
  kit::test::TableMeasure measure;
  const HelpSheet sheet = help_view(measure, false);
  const HelpGroup& nav = sheet.front();
  // Asserted first because the sizes are unsigned: size() - 2 on a shorter list would wrap to a
  // huge index. The fixed rows are found by counting from the end, whatever number of bound
  // commands comes before them.
  ASSERT_GE(nav.rows.size(), 2u);
  EXPECT_EQ(nav.rows[nav.rows.size() - 2].label, msg(AppMsg::CommandScrollZoomedImageNext));
  EXPECT_EQ(nav.rows.back().label, msg(AppMsg::CommandScrollZoomedImagePrevious));
  const HelpGroup& window = sheet.back();
  ASSERT_GE(window.rows.size(), 2u);
  EXPECT_EQ(window.rows[window.rows.size() - 2].chords, (std::vector<KeyCaps>{KeyCaps{{"Esc"}, false}}));
  EXPECT_EQ(window.rows.back().label, msg(AppMsg::CommandCommandPalette));
  EXPECT_EQ(window.rows.back().chords.front(), (KeyCaps{{"Shift"}, true}));
  EXPECT_EQ(find_row(sheet, msg(AppMsg::CommandHelp)), nullptr) << "Help itself has no row";
}

TEST(HelpSheet, MouseWheelDownOpensANewKeycapLineAfterTheArrowChords) {
  kit::test::TableMeasure measure;
  // Narrow key names: the wheel would fit beside the arrow chords.
  for (char32_t c = 0x20; c < 0x7f; ++c) measure.widths[c] = 1;
  for (char32_t c : {U'←', U'→', U'↑', U'↓'}) measure.widths[c] = 1;
  const HelpSheet sheet = help_view(measure, false);
  const HelpRow* row = find_row(sheet, msg(AppMsg::CommandScrollZoomedImageNext));
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->chords.back(), (KeyCaps{{"mouse:Wheel down"}, false}));
  const std::vector<kit::ChipRow> lines = kit::layout_chip_rows(measure, row->chords, true, kHelpChordWidth);
  ASSERT_GE(lines.size(), 2u);
  // start is the index of a line's first chord, so a last line that starts at the last chord holds
  // the wheel alone.
  EXPECT_EQ(lines.back().start, row->chords.size() - 1) << "the wheel opens its own line";
  EXPECT_LT(lines[lines.size() - 2].width + 12 + lines.back().width, kHelpChordWidth)
      << "it would have fitted beside the arrows";
  // The row's stored line count must agree with the real layout, because the height of a group is
  // worked out from it.
  EXPECT_EQ(row->chord_lines, lines.size());
  // "Ctrl" + wheel holds a keyboard key: it is fitted like any chord.
  const HelpRow* zoom = find_row(sheet, msg(AppMsg::CommandZoomAroundMousePosition));
  ASSERT_NE(zoom, nullptr);
  EXPECT_EQ(zoom->chords, (std::vector<KeyCaps>{{{"Ctrl", "mouse:Wheel"}, false}}));
  EXPECT_EQ(zoom->chord_lines, 1u);
}

TEST(HelpSheet, ACommandWhoseBindingsWereRemovedHasNoRow) {
  kit::test::TableMeasure measure;
  const std::string label = msg(command_info(CommandId::Bookmark).label);
  EXPECT_NE(find_row(help_view(measure, false), label), nullptr);
  // An entry with an empty chord list takes the command's chords away, and with no chord left the
  // row goes. The lookup before it shows that the row is there by default.
  BindingsScope scope({UserKeyBinding{CommandId::Bookmark, {}}});
  EXPECT_EQ(find_row(help_view(measure, false), label), nullptr);
}

TEST(HelpSheet, LabelsWrapAtBlanksAndALongWordOverflowsOnItsLine) {
  kit::test::TableMeasure measure;  // 7 per letter, 3 per blank at 12 px: x 14/12 at 14 px
  // At 14 px a letter takes 8.17 and a blank 3.5. The three words of the second case would need
  // 105 on one line, over 80, so the label breaks before cccc. In the third, aa takes 16.3 and
  // fits in 40, but the long word needs 130.7, so it keeps bb on its line.
  struct Case {
    std::string label;
    float width;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"short", 200, {"short"}},
      {"aaaa bbbb cccc", 80, {"aaaa bbbb", "cccc"}},  // 9 chars = 8 x 7 + 3 = 59 x 14/12 = 68.8
      {"aa aaaaaaaaaaaaaaaa bb", 40, {"aa", "aaaaaaaaaaaaaaaa bb"}},  // no prefix fits: the rest stays
      {"aaaaaaaaaaaaaaaa", 40, {"aaaaaaaaaaaaaaaa"}},
  };
  for (const Case& c : cases) EXPECT_EQ(wrap_help_label(measure, c.label, c.width), c.lines) << c.label;
}

TEST(HelpColumns, GroupsBalanceByHeightAndNeverSplit) {
  // Groups keep their order, and fewer than n columns can come out, as with the one tall group. In
  // the last case a target of 152.67 for three columns means 458 in total, 108 more than the seven
  // heights, so the space between groups counts too. The first two columns take two groups and the
  // last takes the three that are left.
  struct Case {
    std::vector<float> heights;
    size_t n;
    std::vector<std::vector<size_t>> columns;
  };
  const Case cases[] = {
      {{300, 100, 300}, 2, {{0, 1}, {2}}},
      {{5000}, 3, {{0}}},                 // one tall group: one tall column
      {{100, 100, 100, 100}, 2, {{0, 1}, {2, 3}}},
      {{100, 100, 100, 100, 100}, 1, {{0, 1, 2, 3, 4}}},
      {{50, 50, 50, 50, 50, 50, 50}, 3, {{0, 1}, {2, 3}, {4, 5, 6}}},  // target 152.67
  };
  for (const Case& c : cases) {
    const auto got = balance_help_columns(c.heights, c.n);
    EXPECT_EQ(got, c.columns) << c.heights.size() << " groups in " << c.n;
    EXPECT_LE(got.size(), c.n);
  }
  // Without rows a group is its heading, 22 high. The row adds max(47, 20) + 12 = 59, since two
  // keycap lines outweigh one label line, which makes 81.
  HelpGroup g{"G", {}};
  EXPECT_EQ(help_group_height(g), 22);
  HelpRow r;
  r.chord_lines = 2;
  r.label_lines = {"a"};
  g.rows.push_back(r);  // max(2 x 22 + 4 - 1, 20) + 12
  EXPECT_EQ(help_group_height(g), 22 + 59);
}

class HelpPanelTest : public ::testing::Test {
 protected:
  kit::test::TableMeasure measure;
  kit::UiWindow window{96};

  // The chips node and its chords whose first chord is `parts`.
  kit::ChordChips* chips_with(const HelpPanel& panel, const std::vector<std::string>& parts) {
    // Looks at all chords of a node, not just its first, and passes over press-twice chords. The
    // cast relies on panel.keycaps listing nodes whose widget is a ChordChips.
    for (kit::NodeId id : panel.keycaps) {
      auto* chips = static_cast<kit::ChordChips*>(kit::node_at(window.tree, id).widget.get());
      for (const KeyCaps& c : chips->chords)
        if (c.parts == parts && !c.twice) return chips;
    }
    return nullptr;
  }
  // Lit flags of every keycap named `name`, over the whole panel.
  std::vector<bool> lit_named(const HelpPanel& panel, std::string_view name, bool require_all_of = false,
                              std::vector<std::string> holding = {}) {
    std::vector<bool> out;
    for (kit::NodeId id : panel.keycaps) {
      auto* chips = static_cast<kit::ChordChips*>(kit::node_at(window.tree, id).widget.get());
      for (size_t i = 0; i < chips->chords.size(); ++i) {
        const KeyCaps& c = chips->chords[i];
        if (require_all_of && !std::all_of(holding.begin(), holding.end(), [&](const std::string& h) {
              return std::find(c.parts.begin(), c.parts.end(), h) != c.parts.end();
            }))
          continue;
        // held runs parallel to chords: the first index picks the chord, the second its part.
        // Chips without held flags count as dark.
        for (size_t k = 0; k < c.parts.size(); ++k)
          if (c.parts[k] == name) out.push_back(chips->held && (*chips->held)[i][k]);
      }
    }
    return out;
  }
};

TEST_F(HelpPanelTest, ThePanelIsAsWideAsItsColumnsAndHoldsOneChipsNodePerRow) {
  // One more column adds 361.33 to the width: 377.33, 738.67, 1100.
  const struct {
    size_t n;
    float width;
  } cases[] = {{1, 377.33334f}, {2, 738.6667f}, {3, 1100}};
  for (const auto& c : cases) {
    kit::UiWindow w(96);
    const HelpPanel panel = help_overlay_panel(w, w.tree.root, measure, false, c.n, false, 0);
    EXPECT_NEAR(panel.size.width, c.width, 0.01) << c.n;
    EXPECT_GT(panel.size.height, 100);
    size_t rows = 0;
    for (const HelpGroup& g : help_view(measure, false)) rows += g.rows.size();
    // The rows are counted from a fresh sheet, so this holds for any number of columns and shows
    // that spreading the groups loses no row.
    EXPECT_EQ(panel.keycaps.size(), rows);
    EXPECT_FALSE(panel.scroll);
  }
  // Every group title and the header's title are drawn with room of their own.
  {
    kit::UiWindow w(96);
    const HelpPanel panel = help_overlay_panel(w, w.tree.root, measure, false, 2, false, 0);
    // The root and the panel get their rectangles by hand because nothing else places them here.
    // The layout call then works inwards from these two.
    kit::set_node_rect(w.tree, w.tree.root, {0, 0, 1200, 2000});
    kit::set_node_rect(w.tree, panel.panel, {0, 0, panel.size.width, panel.size.height});
    kit::layout_ui_window(w, measure);
    const std::vector<std::string> calls =
        kit::test::painter_calls(measure, [&](kit::DrawContext& c) { kit::paint_tree(w, c); });
    std::vector<std::string> titles = {msg(AppMsg::HelpShortcuts)};
    for (const HelpGroup& g : help_view(measure, false)) titles.push_back(g.title);
    for (const std::string& t : titles) {
      // Paint calls are lines of text with the drawn string in quotes. A size of 0 x 0 in such a
      // line would mean that the title was given no room.
      const auto it = std::find_if(calls.begin(), calls.end(),
                                   [&](const std::string& l) { return l.find("\"" + t + "\"") != l.npos; });
      ASSERT_NE(it, calls.end()) << t;
      EXPECT_EQ(it->find("0.0000x0.0000"), std::string::npos) << *it;
    }
  }
  kit::UiWindow w(96);
  // With scrolling on, the given height of 200 takes the place of the columns' full height,
  // whatever the sheet needs.
  const HelpPanel scrolled = help_overlay_panel(w, w.tree.root, measure, false, 1, true, 200);
  ASSERT_TRUE(scrolled.scroll);
  EXPECT_NEAR(scrolled.size.height, scrolled.header_height + 1 + 200, 0.01) << "header, divider and the scroll height";
}

TEST_F(HelpPanelTest, ThePaletteHintKeepsShiftTwiceWhenKeysJsonRebindsPalette) {
  BindingsScope scope({UserKeyBinding{CommandId::Palette, {*kit::parse_key_chord("Ctrl+P")}}});
  const HelpPanel panel = help_overlay_panel(window, window.tree.root, measure, false, 1, false, 0);
  const kit::UiNode& header = kit::node_at(window.tree, panel.header);
  auto* hint = static_cast<kit::ChordStrip*>(kit::node_at(window.tree, header.children.back()).widget.get());
  // Checked before parts is read, because static_cast does not test the type. The hint is the last
  // child of the header.
  ASSERT_EQ(hint->type_id(), kit::type_id_of<kit::ChordStrip>());
  ASSERT_EQ(hint->parts.size(), 2u);
  EXPECT_EQ(std::get<KeyCaps>(hint->parts[1]), (KeyCaps{{"Shift"}, true}));
}

TEST_F(HelpPanelTest, HeldModifiersAndPressedChordsLightTheirKeycaps) {
  const HelpPanel panel = help_overlay_panel(window, window.tree.root, measure, false, 2, false, 0);
  // Holding Ctrl lights every Ctrl keycap.
  EXPECT_FALSE(light_help_keycaps(window, panel, HeldChord{HeldChord::Kind::Modifiers, 0, true, false, false}));
  const std::vector<bool> ctrl = lit_named(panel, "Ctrl");
  // all_of is true for an empty list, so the number of matches is checked first.
  ASSERT_GT(ctrl.size(), 3u);
  EXPECT_TRUE(std::all_of(ctrl.begin(), ctrl.end(), [](bool b) { return b; }));
  EXPECT_TRUE(lit_named(panel, "B", true, {"Ctrl"}) == std::vector<bool>(lit_named(panel, "B", true, {"Ctrl"}).size(), false))
      << "the chords' other keys stay dark";
  // Ctrl and Shift: only the chords holding both.
  light_help_keycaps(window, panel, HeldChord{HeldChord::Kind::Modifiers, 0, true, true, false});
  // With two modifiers down, a chord has to hold both to light up. Ctrl+B goes dark although Ctrl
  // is held, and Ctrl+Shift+B lights its two modifiers but not the B.
  kit::ChordChips* bookmark = chips_with(panel, {"Ctrl", "B"});
  ASSERT_NE(bookmark, nullptr);
  ASSERT_TRUE(bookmark->held);
  EXPECT_EQ(bookmark->held->front(), (std::vector<bool>{false, false})) << "Ctrl+B lacks Shift";
  kit::ChordChips* bookmarks = chips_with(panel, {"Ctrl", "Shift", "B"});
  ASSERT_NE(bookmarks, nullptr);
  EXPECT_EQ(bookmarks->held->front(), (std::vector<bool>{true, true, false}));
  // Ctrl+B: the Bookmark chord whole, every other keycap dark.
  EXPECT_TRUE(light_help_keycaps(window, panel, HeldChord{HeldChord::Kind::Full, 'B', true, false, false}));
  // A full chord has to match exactly: Ctrl+Shift+B stays dark although it contains both keys. The
  // total of 2 further down shows that nothing else in the panel is lit.
  EXPECT_EQ(bookmark->held->front(), (std::vector<bool>{true, true}));
  EXPECT_EQ(bookmarks->held->front(), (std::vector<bool>{false, false, false}));
  size_t lit = 0;
  for (kit::NodeId id : panel.keycaps) {
    auto* chips = static_cast<kit::ChordChips*>(kit::node_at(window.tree, id).widget.get());
    if (chips->held)
      for (const auto& chord : *chips->held) lit += size_t(std::count(chord.begin(), chord.end(), true));
  }
  EXPECT_EQ(lit, 2u);
  // Shift pressed alone is never the palette's press-twice chord.
  light_help_keycaps(window, panel, HeldChord{HeldChord::Kind::Full, 0x10, false, false, false});
  kit::ChordChips* palette = nullptr;
  // chips_with passes over press-twice chords, so the palette's row is found here by its first
  // chord.
  for (kit::NodeId id : panel.keycaps) {
    auto* chips = static_cast<kit::ChordChips*>(kit::node_at(window.tree, id).widget.get());
    if (chips->chords.front() == KeyCaps{{"Shift"}, true}) palette = chips;
  }
  ASSERT_NE(palette, nullptr);
  EXPECT_FALSE(palette->held && palette->held->front().front());
  // Nothing held: all dark.
  light_help_keycaps(window, panel, HeldChord{});
  EXPECT_EQ(bookmark->held->front(), (std::vector<bool>{false, false}));
}

}  // namespace help_overlay_test
}  // namespace velk::app
