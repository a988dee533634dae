/*
 * Exercises the dock model with no window or nodes: a tree of central, group and split nodes, and
 * the lists of places, windows, hidden and floating panels beside it. Many tests edit a DockLayout
 * and then compare the whole tree, so they also fix how splits are merged and collapsed after an
 * edit. Others check the geometry: distribute_dock_split gives the lengths along a split,
 * layout_dock turns a tree into rectangles with a divider of 1 between neighbours, and
 * dock_drop_side maps a point to an edge.
 */
#include "kit/ui/dock/dock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velk::kit {
namespace dock_test {

using Names = std::vector<std::string>;

DockNode group(Names panels, float size = 0) { return DockNode::group(std::move(panels), size); }

void expect_lengths(const std::vector<float>& got, const std::vector<float>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-3) << i;
}

TEST(DockModel, ConsoleAtTheBottomThenAPanelAtTheTopAndAtTheLeft) {
  DockLayout layout;
  dock_insert_panel(layout, "console", DockSide::Bottom, 280);
  EXPECT_EQ(layout.tree, DockNode::split(DockAxis::Column, {DockNode::central(0), group({"console"}, 280)}));

  DockLayout top = layout;
  dock_insert_panel(top, "info", DockSide::Top, 100);
  EXPECT_EQ(top.tree, DockNode::split(DockAxis::Column,
                                      {group({"info"}, 100), DockNode::central(0), group({"console"}, 280)}));

  // A left panel can't join a column, so the old root becomes the second child of a new row, with
  // size 0 because it holds the central area. The top panel above fitted the column and went in as
  // its first child.
  dock_insert_panel(layout, "info", DockSide::Left, 200);
  const DockNode column = DockNode::split(DockAxis::Column, {DockNode::central(0), group({"console"}, 280)}, 0);
  EXPECT_EQ(layout.tree, DockNode::split(DockAxis::Row, {group({"info"}, 200), column}));
}

TEST(DockModel, ARowSplitsItsLengthAroundTheCentralArea) {
  const DockNode row = DockNode::split(DockAxis::Row, {group({"a"}, 300), DockNode::central(), group({"b"}, 200)});
  // Two dividers leave 498. The central area keeps 120, and the other 378 is shared in the ratio
  // 300 to 200: 378 * 0.6 = 226.8 and 378 * 0.4 = 151.2.
  expect_lengths(distribute_dock_split(row.children, 500), {226.8f, 120, 151.2f});

  DockPlacement placement;
  layout_dock(row, {0, 0, 500, 50}, {}, placement);
  ASSERT_EQ(placement.nodes.size(), 3u);
  // Each start adds the divider: 226.8 + 1 = 227.8, then 227.8 + 120 + 1 = 348.8.
  const float xs[] = {0, 227.8f, 348.8f};
  const float widths[] = {226.8f, 120, 151.2f};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(placement.nodes[i].path, DockPath{i});
    EXPECT_NEAR(placement.nodes[i].rect.x, xs[i], 1e-3) << i;
    EXPECT_NEAR(placement.nodes[i].rect.width, widths[i], 1e-3) << i;
  }
  EXPECT_NEAR(placement.central.x, 227.8f, 1e-3);
  ASSERT_EQ(placement.splitters.size(), 2u);
  EXPECT_NEAR(placement.splitters[0].rect.x, 226.8f, 1e-3);
  EXPECT_EQ(placement.splitters[0].rect.width, 1);
  EXPECT_EQ(placement.splitters[1].index, 1u);
  ASSERT_EQ(placement.groups.size(), 2u);
  EXPECT_EQ(placement.groups[1].path, DockPath{2});
}

TEST(DockModel, WithoutACentralChildSizesAreProportions) {
  // One divider leaves 400. Sizes 1 and 3 are divided by their sum, giving 100 and 300. The 0.25
  // and 0.25 below add up to less than 1 and are used as fractions of 400, which leaves 200 over
  // until layout_dock gives it to the last child.
  expect_lengths(distribute_dock_split({group({"a"}, 1), group({"b"}, 3)}, 401), {100, 300});
  const DockNode quarters = DockNode::split(DockAxis::Column, {group({"a"}, 0.25f), group({"b"}, 0.25f)});
  expect_lengths(distribute_dock_split(quarters.children, 401), {100, 100});
  DockPlacement placement;
  layout_dock(quarters, {0, 0, 80, 401}, {}, placement);
  ASSERT_EQ(placement.groups.size(), 2u);
  EXPECT_EQ(placement.groups[0].rect, (Rect{0, 0, 80, 100}));
  EXPECT_EQ(placement.groups[1].rect, (Rect{0, 101, 80, 300}));  // the last takes the rest
  EXPECT_TRUE(distribute_dock_split({}, 100).empty());
}

TEST(DockModel, ACentralChildUnder120DipGetsEverything) {
  const std::vector<DockNode> children = {group({"a"}, 300), DockNode::central(), group({"b"}, 200)};
  // 100 less two dividers is 98, under the central minimum of 120, so the side groups get nothing.
  // At 1 the dividers alone don't fit, and the lengths stop at 0 instead of going negative.
  expect_lengths(distribute_dock_split(children, 100), {0, 98, 0});
  expect_lengths(distribute_dock_split(children, 1), {0, 0, 0});
  // With room the sizes stand as DIP.
  expect_lengths(distribute_dock_split(children, 1002), {300, 500, 200});
}

TEST(DockModel, DropSidesOnEdgeBands) {
  const Rect r{0, 0, 400, 300};
  // A band is a quarter of the side here, 100 across and 75 down, and the smallest distance
  // relative to its band wins: 10 / 100 against 10 / 75 picks the left, 20 / 100 against 10 / 75
  // the top.
  EXPECT_EQ(dock_drop_side(r, 10, 10), DockSide::Left);  // 0.1 against top 0.133
  EXPECT_EQ(dock_drop_side(r, 20, 10), DockSide::Top);
  EXPECT_EQ(dock_drop_side(r, 200, 150), DockSide::None);
  EXPECT_EQ(dock_drop_side(r, 395, 150), DockSide::Right);
  EXPECT_EQ(dock_drop_side(r, 200, 299), DockSide::Bottom);
  EXPECT_EQ(dock_drop_side(r, -1, 150), DockSide::None);
  EXPECT_EQ(dock_drop_side(r, 100, 150), DockSide::None);  // the band's end is outside it
  // A quarter would be 250 and 200, but the band stops near 120: 800 - 681 = 119 from the bottom
  // is inside and 800 - 679 = 121 is not.
  const Rect big{0, 0, 1000, 800};
  EXPECT_EQ(dock_drop_side(big, 119, 400), DockSide::Left);
  EXPECT_EQ(dock_drop_side(big, 500, 681), DockSide::Bottom);
  EXPECT_EQ(dock_drop_side(big, 500, 679), DockSide::None);
  EXPECT_EQ(dock_drop_side({0, 0, 0, 0}, 0, 0), DockSide::None);
  EXPECT_EQ(dock_drop_side(r, std::numeric_limits<float>::quiet_NaN(), 150), DockSide::None);
}

TEST(DockModel, BesideWithExtent301SplitsItEvenly) {
  DockLayout layout;
  dock_insert_panel(layout, "console", DockSide::Bottom, 280);
  dock_panel_beside(layout, "info", {.target = "console", .extent = 301, .side = DockSide::Right}, 280);
  // The divider comes off before halving, (301 - 1) / 2 = 150, and the new row takes over the 280
  // that the console's group had in the column.
  const DockNode beside = DockNode::split(DockAxis::Row, {group({"console"}, 150), group({"info"}, 150)}, 280);
  EXPECT_EQ(layout.tree, DockNode::split(DockAxis::Column, {DockNode::central(0), beside}));

  // A small extent keeps the target at least 1; a NaN half takes the size.
  DockLayout small;
  dock_insert_panel(small, "console", DockSide::Bottom, 280);
  // Half of the extent, (1 - 1) / 2 = 0, goes to the new panel, and the size of 80 plays no part.
  dock_panel_beside(small, "info", {.target = "console", .extent = 1, .side = DockSide::Top}, 80);
  // The new column split merges into the root column.
  EXPECT_EQ(small.tree, DockNode::split(DockAxis::Column,
                                        {DockNode::central(0), group({"info"}, 0), group({"console"}, 1)}));
  DockLayout nan;
  dock_insert_panel(nan, "console", DockSide::Bottom, 280);
  dock_panel_beside(nan, "info",
                    {.target = "console", .extent = std::numeric_limits<float>::quiet_NaN(), .side = DockSide::Left},
                    80);
  EXPECT_EQ(nan.tree.children[1].children[0].size, 80);
}

TEST(DockModel, BesideAPanelThatIsNotDockedGoesToTheEdge) {
  DockLayout layout;
  // Without a docked target the panel goes to the root's edge with the given size of 90, and the
  // extent of 301 is not used.
  dock_panel_beside(layout, "info", {.target = "gone", .extent = 301, .side = DockSide::Left}, 90);
  EXPECT_EQ(layout.tree, DockNode::split(DockAxis::Row, {group({"info"}, 90), DockNode::central(0)}));
  DockLayout edge;
  dock_panel_beside(edge, "info", {.side = DockSide::Bottom}, 90);
  EXPECT_EQ(edge.tree, DockNode::split(DockAxis::Column, {DockNode::central(0), group({"info"}, 90)}));
}

TEST(DockModel, RemovingRemembersThePlaceAndCollapsesTheSplit) {
  DockLayout layout;
  layout.tree = DockNode::split(DockAxis::Row, {group({"left"}, 200), DockNode::central(0), group({"console"}, 280)});
  dock_remove_panel(layout, "left");
  ASSERT_EQ(layout.places.size(), 1u);
  // The side comes from the position relative to the central area: in a row, before it is left and
  // after it is right.
  EXPECT_EQ(layout.places[0], (DockPlace{"left", DockSide::Left, 200}));
  dock_remove_panel(layout, "console");
  EXPECT_EQ(layout.places[1], (DockPlace{"console", DockSide::Right, 280}));
  EXPECT_EQ(layout.tree, DockNode::central(0));

  // A group inside the central-containing child records an after side; the
  // split that loses a child takes the other child's content but keeps its size.
  DockLayout inner;
  inner.tree = DockNode::split(
      DockAxis::Column,
      {group({"top"}, 50), DockNode::split(DockAxis::Row, {DockNode::central(0), group({"info"}, 120)}, 7)});
  dock_remove_panel(inner, "info");
  // The recorded size is the 7 of the row that info sat in, not its own 120, and Bottom follows
  // the root column's axis.
  EXPECT_EQ(inner.places.back(), (DockPlace{"info", DockSide::Bottom, 7}));
  EXPECT_EQ(inner.tree, DockNode::split(DockAxis::Column, {group({"top"}, 50), DockNode::central(7)}));

  DockLayout untouched;
  dock_remove_panel(untouched, "nothing");
  EXPECT_TRUE(untouched.places.empty());
}

TEST(DockModel, APanelInTwoGroupsActsOnTheFirst) {
  DockLayout layout;
  layout.tree = DockNode::split(DockAxis::Row,
                                {DockNode::group({"a", "b"}, 100, 1), DockNode::central(0), group({"a"}, 50)});
  EXPECT_EQ(dock_panel_path(layout.tree, "a"), (std::vector<DockPath>{{0}, {2}}));
  dock_remove_panel(layout, "b");
  EXPECT_EQ(layout.tree.children[0], DockNode::group({"a"}, 100, 0));  // shown follows the shorter list
  EXPECT_EQ(dock_panel_names(layout.tree), (Names{"a", "a"}));
  EXPECT_EQ(dock_group_names_at(layout.tree, {2}), Names{"a"});
  // None of these three paths ends at a group: 1 is the central node, 5 is past the last child,
  // and 0, 0 tries to go below a group.
  EXPECT_FALSE(dock_group_names_at(layout.tree, {1}));
  EXPECT_FALSE(dock_group_names_at(layout.tree, {5}));
  EXPECT_FALSE(dock_group_names_at(layout.tree, {0, 0}));
  EXPECT_EQ(dock_central_path(layout.tree), DockPath{1});
}

TEST(DockModel, NormalizeMergesSameAxisSplits) {
  DockNode node = DockNode::split(
      DockAxis::Row,
      {DockNode::split(DockAxis::Row, {group({"a"}, 10), group({"b"}, 20)}, 99), group({}, 5),
       DockNode::split(DockAxis::Column, {group({"c"}, 30)}, 40)},
      3);
  dock_normalize(node);
  // The inner row's children move up with their own sizes, so its 99 is lost. The empty group
  // disappears, and the column with one child gives way to that child, which takes the column's 40
  // in place of its 30.
  EXPECT_EQ(node, DockNode::split(DockAxis::Row, {group({"a"}, 10), group({"b"}, 20), group({"c"}, 40)}, 3));
  DockNode empty = DockNode::split(DockAxis::Row, {group({})});
  dock_normalize(empty);
  // A root split left with no children remains a split and does not turn into a central node.
  EXPECT_EQ(empty, DockNode::split(DockAxis::Row, {}));
}

TEST(DockModel, HideFloatAndWindowRectOfTheConsole) {
  DockLayout layout;
  dock_insert_panel(layout, "console", DockSide::Bottom, 280);
  dock_hide_console(layout);
  // Hiding twice must leave one hidden entry, and the remembered place must survive the second
  // call, when the console is no longer docked.
  dock_hide_console(layout);
  EXPECT_EQ(layout.hidden, Names{"console"});
  EXPECT_EQ(layout.places, (std::vector<DockPlace>{{"console", DockSide::Bottom, 280}}));
  EXPECT_FALSE(dock_panel_docked(layout, "console"));

  dock_float_console(layout, std::array<int32_t, 4>{1, 2, 3, 4});
  // Floating takes the console off the hidden list, and repeating it without a rectangle adds no
  // second entry.
  dock_float_console(layout, std::nullopt);
  EXPECT_TRUE(layout.hidden.empty());
  EXPECT_EQ(layout.floating, Names{"console"});
  dock_set_window_rect(layout, {5, 6, 7, 8});
  // A single entry for the console is left, holding the latest rectangle.
  EXPECT_EQ(layout.windows, (std::vector<DockWindowRect>{{"console", {5, 6, 7, 8}}}));

  // Docking it again at its remembered side clears the lists.
  dock_insert_panel(layout, "console", layout.places[0].side, layout.places[0].size);
  EXPECT_TRUE(layout.floating.empty());
  EXPECT_TRUE(layout.places.empty());
  EXPECT_TRUE(dock_panel_docked(layout, "console"));
}

TEST(DockModel, SideWords) {
  EXPECT_EQ(dock_side_word(DockSide::Right), "right");
  EXPECT_FALSE(dock_side_word(DockSide::None));
  EXPECT_EQ(dock_side_from_word("top"), DockSide::Top);
  EXPECT_FALSE(dock_side_from_word("Top"));
}

}  // namespace dock_test
}  // namespace velk::kit
