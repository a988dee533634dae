/*
 * Checks the arithmetic that sizes menu levels, finds the row under a point, follows a path of
 * submenus and places levels on a work area. Text widths come from HalfEmMeasure, at 7 per code
 * point for a 14 DIP label and 6 at 12 DIP, so the totals can be worked out by hand. Expected
 * values are mostly left as sums whose terms are the parts of a row, which shows the part that
 * moved when one fails. The tests share two looks and the command() builder and keep no state
 * between them.
 */
#include "kit/win/logic/menu_layout.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "kit/core/kit_messages.h"
#include "kit/win/logic/tests/menu_measure.h"

namespace velk::kit {
namespace menu_layout_test {

using test::HalfEmMeasure;
using Entries = std::vector<MenuEntry>;

constexpr MenuLook kContext{false, false};
// Against kContext this look has rows of 26 instead of 32 and adds 28 instead of 32 beside the
// label.
constexpr MenuLook kBar{true, true};

// Leaves the id and badge alone, so tests that need them set them afterwards. A disabled row has
// to pass an empty shortcut list first.
MenuEntry command(std::string label, std::vector<MenuShortcut> shortcuts = {}, bool enabled = true) {
  MenuEntry e = MenuEntry::action(std::move(label), enabled);
  e.shortcuts = std::move(shortcuts);
  return e;
}

// The 8 is the vertical margin, 4 above and 4 below the rows, and it stays even with no rows.
TEST(MenuMeasure, AnEmptyMenuIs220By8) {
  HalfEmMeasure m;
  EXPECT_EQ(measure_menu_level({}, m, kContext), (MenuSize{220, 8}));
  EXPECT_EQ(measure_menu_level({}, m, kBar), (MenuSize{220, 8}));
}

TEST(MenuMeasure, RowHeightsFollowTheLook) {
  HalfEmMeasure m;
  const Entries rows = {command("Open"), MenuEntry::separator(), MenuEntry::caption("Recent"),
                        MenuEntry::submenu("More", {command("A")})};
  EXPECT_EQ(measure_menu_level(rows, m, kContext).height, 8 + 32 + 9 + 32 + 32);
  EXPECT_EQ(measure_menu_level(rows, m, kBar).height, 8 + 26 + 9 + 26 + 26);
}

TEST(MenuMeasure, WidthAddsShortcutColumnLabelGutterAndBadge) {
  HalfEmMeasure m;
  // Long enough to take the row well past the 220 of an empty menu, so that each added part shows
  // in the total.
  const std::string label(40, 'x');  // 280 at 14 DIP
  EXPECT_EQ(measure_menu_level(Entries{command(label)}, m, kContext).width, 8 + 280 + 32 + 10);
  EXPECT_EQ(measure_menu_level(Entries{command(label)}, m, kBar).width, 8 + 280 + 28 + 10);

  // "Ctrl" 24 + 12, "S" max(6 + 12, 22), 13 between: 71; the column adds 24.
  MenuEntry save = command(label, {{{"Ctrl", "S"}, false}});
  EXPECT_EQ(menu_shortcut_column(save, m), 95);
  save.badge = "New";  // 18 + 32
  // The sum is 475: the shortcut column of 95 already holds its spacing of 24, and the badge its
  // 32.
  EXPECT_EQ(measure_menu_level(Entries{save}, m, kContext).width, 8 + 95 + 280 + 32 + 50 + 10);

  // Two shortcuts with 12 between; a twice one joins with 4 and adds its word.
  const MenuEntry two = command("", {{{"G"}, true}, {{"mouse:Back"}, false}});
  const float twice = 22 + HalfEmMeasure().text_width(kit_msg_text(Msg::KeycapTwice), FontSpec{12}) + 5;
  EXPECT_FLOAT_EQ(menu_shortcut_span(two, m), twice + 12 + (24 + 14 + 12));
}

TEST(MenuMeasure, WidthIsRoundedUp) {
  HalfEmMeasure m;
  m.extra = 0.25f;
  // The label measures 280.25, which makes 330.25 in all; rounding to nearest would give 330 and
  // leave the text short of room.
  EXPECT_EQ(measure_menu_level(Entries{command(std::string(40, 'x'))}, m, kContext).width, 331);
}

TEST(MenuMeasure, CaptionsBadgesAndSubmenus) {
  HalfEmMeasure m;
  const std::string label(41, 'x');  // 287
  const MenuEntry caption = MenuEntry::caption(label + "&");  // 42 points: 294, never marker-processed
  EXPECT_EQ(measure_menu_level(Entries{caption}, m, kBar).width, 8 + 294 + 28 + 10);
  MenuEntry odd = command(label);
  odd.badge = "x";  // 6 + 32
  EXPECT_EQ(measure_menu_level(Entries{odd}, m, kContext).width, 8 + 287 + 32 + 38 + 10);
  const MenuEntry sub = MenuEntry::submenu(std::string(31, 'y'), {command("A")});  // 217 + 32 + 50
  // A submenu row ends in 50 where a command without a badge ends in 10, so this one is 307 wide.
  EXPECT_EQ(measure_menu_level(Entries{sub}, m, kContext).width, std::ceil(8 + 217.0f + 32 + 50));
}

// With the flag set, a single ampersand vanishes and a doubled one becomes one literal ampersand;
// without it the label comes back as written.
TEST(MenuMeasure, AccessKeysDropTheMarker) {
  EXPECT_EQ(menu_shown_label(command("Save &As"), false), "Save &As");
  EXPECT_EQ(menu_shown_label(command("Save &As"), true), "Save As");
  EXPECT_EQ(menu_shown_label(command("Fish && &Chips"), false), "Fish && &Chips");
  EXPECT_EQ(menu_shown_label(command("Fish && &Chips"), true), "Fish & Chips");
}

// Rows are half open from top to bottom: the first covers 4 up to but not including 36, the
// separator runs to 45, the caption to 77 and the disabled row to 109. Across, both 0 and the full
// width of 220 would have to be passed to miss, as 220 itself still hits.
TEST(MenuRows, RowUnderAPoint) {
  const Entries rows = {command("Open"), MenuEntry::separator(), MenuEntry::caption("Recent"),
                        command("Off", {}, false)};
  struct Case {
    float x, y;
    std::optional<size_t> row;
  };
  const Case cases[] = {
      {10, 3.9f, std::nullopt},  // the top margin
      {10, 4, 0},        {10, 35.9f, 0},
      {10, 36, std::nullopt},  // the separator
      {10, 45, 2},             // a caption can be under the pointer
      {10, 77, 3},             // so can a disabled row
      {10, 109, std::nullopt},  // the bottom margin
      {-0.5f, 10, std::nullopt}, {220, 10, 0}, {220.5f, 10, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(menu_row_at(rows, false, 220, c.x, c.y), c.row) << c.x << "," << c.y;
  }
  EXPECT_EQ(menu_row_at(rows, true, 220, 10, 29.9f), 0u);  // compact rows are 26 high
  EXPECT_EQ(menu_row_at(rows, true, 220, 10, 30), std::nullopt);
  // The top margin is not counted: this gives 73, while the row itself starts at y 77. An index
  // past the end sums all rows.
  EXPECT_EQ(menu_rows_above(rows, 3, false), 32 + 9 + 32);
  EXPECT_EQ(menu_rows_above(rows, 99, true), 26 + 9 + 26 + 26);
}

// Each step of the path is an index into the level reached so far, and an empty path means the
// root. A walk that stops early returns the last level it reached, not an empty one.
TEST(MenuRows, LevelEntriesFollowThePath) {
  const Entries root = {command("A"), MenuEntry::submenu("B", {command("B1"), MenuEntry::submenu("C", {command("C1")})})};
  EXPECT_EQ(menu_level_entries(root, std::vector<size_t>{}).size(), 2u);
  EXPECT_EQ(menu_level_entries(root, std::vector<size_t>{1})[0].label, "B1");
  EXPECT_EQ(menu_level_entries(root, std::vector<size_t>{1, 1})[0].label, "C1");
  // A step that is out of range or not a submenu stops the walk there.
  EXPECT_EQ(menu_level_entries(root, std::vector<size_t>{1, 0})[0].label, "B1");
  EXPECT_EQ(menu_level_entries(root, std::vector<size_t>{7})[0].label, "A");
}

TEST(MenuPlacement, AContextMenuIsPushedInsideNeverFlipped) {
  const PxRect work{0, 0, 1280, 760};
  EXPECT_EQ(place_menu_level({100, 100}, 220, 8, work), (PxPoint{100, 100}));
  // Each axis is moved on its own: 1280 - 220 = 1060 and 760 - 200 = 560.
  EXPECT_EQ(place_menu_level({1200, 700}, 220, 200, work), (PxPoint{1060, 560}));
  EXPECT_EQ(place_menu_level({-50, -9}, 220, 200, work), (PxPoint{0, 0}));
  // Larger than the work area: the left and top edges win.
  EXPECT_EQ(place_menu_level({500, 500}, 2000, 1000, PxRect{10, 20, 1280, 760}), (PxPoint{10, 20}));
}

// Sizes and rectangles are in pixels, while the overlap of 4 and the row offset are in DIP and
// scaled by dpi / 96. On the right a submenu starts at the parent's right edge less the overlap;
// on the left it ends at the parent's left edge plus the overlap, as in 1000 + 4 - 220 = 784.
TEST(MenuPlacement, ASubmenuOverlapsBy4DipAndOpensLeftWhenItMustNot) {
  const PxRect work{0, 0, 1280, 760};
  const PxRect parent{100, 100, 320, 300};
  EXPECT_EQ(place_submenu(parent, 220, 100, 96, 41, work), (PxPoint{316, 141}));
  EXPECT_EQ(place_submenu(parent, 220, 100, 144, 41, work), (PxPoint{314, 162}));  // 6 px, 61.5 rounds up
  const PxRect right_edge{1000, 100, 1220, 300};
  EXPECT_EQ(place_submenu(right_edge, 220, 100, 96, 0, work), (PxPoint{784, 100}));
  EXPECT_EQ(place_submenu(right_edge, 330, 100, 144, 0, work), (PxPoint{676, 100}));
  // Exactly fitting stays on the right; the bottom pushes it up.
  EXPECT_EQ(place_submenu(PxRect{100, 700, 1064, 740}, 220, 100, 96, 32, work), (PxPoint{1060, 660}));
}

// Converting NaN or a value out of range straight to a 32-bit integer is undefined in C++, so
// these inputs need defined results.
TEST(MenuPlacement, PixelsRoundHalfAwayAndSaturate) {
  EXPECT_EQ(round_px(2.5), 3);
  EXPECT_EQ(round_px(-2.5), -3);
  EXPECT_EQ(round_px(1e12), INT32_MAX);
  EXPECT_EQ(round_px(-1e12), INT32_MIN);
  EXPECT_EQ(round_px(std::nan("")), 0);
}

TEST(MenuRows, HotIdentifiers) {
  MenuEntry sub = MenuEntry::submenu("S", {command("A")});
  EXPECT_EQ(menu_hot_id(sub), std::nullopt);
  sub.id = 9;
  EXPECT_EQ(menu_hot_id(sub), 9u);
  // Its one item is now disabled, so the submenu has nothing to offer and gives no id although it
  // still has one.
  sub.items[0].enabled = false;
  EXPECT_EQ(menu_hot_id(sub), std::nullopt);
  MenuEntry cmd = command("C");
  // Zero is a valid id, so a missing id must be told apart from it.
  cmd.id = 0;
  EXPECT_EQ(menu_hot_id(cmd), 0u);
  cmd.enabled = false;
  EXPECT_EQ(menu_hot_id(cmd), std::nullopt);
  EXPECT_EQ(menu_hot_id(MenuEntry::caption("C")), std::nullopt);
}

}  // namespace menu_layout_test
}  // namespace velk::kit
