/*
 * Checks the layout pass of the UI tree against hand-worked rectangles: how rows, columns and
 * stacks share space, wrap, collapse, scroll, snap to pixels and reuse measures. Most tests build
 * a small tree under the root of a Fixture, run the layout and read rectangles and flags back from
 * the nodes. Boxes made through the fixture share one counter, so a test can tell a cached size
 * from a fresh measure. The last tests cover what is derived from finished rectangles: scroll bar
 * states, corner insets and visual bounds.
 */
#include "kit/core/ui_layout.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kit/core/scroll_bar.h"
#include "kit/core/tests/ui_test_widgets.h"

namespace velk::kit {
namespace ui_layout_test {

using test::Box;

NodeStyle fixed(float w, float h) { return NodeStyle{.width = {SizeKind::Fixed, w}, .height = {SizeKind::Fixed, h}}; }
// A default style sizes both axes to the content, so such a box comes out at its preferred size
// unless its container stretches it.
NodeStyle fit() { return NodeStyle{}; }

struct Fixture {
  UiWindow window;
  test::NoText text;
  int calls = 0;  // measures asked of Box widgets made with `box`

  UiTree& tree() { return window.tree; }
  NodeId root() { return window.tree.root; }
  // The root as a container of the given size.
  void root_layout(ContainerLayout layout, float w, float h) {
    node_at(tree(), root()).layout = layout;
    // Goes through the setter because a changed size must also ask for a layout; tests resize the
    // root between two passes the same way.
    set_node_rect(tree(), root(), Rect{0, 0, w, h});
  }
  NodeId container(NodeId parent, ContainerLayout layout, NodeStyle style) {
    const NodeId id = add_empty_child(tree(), parent);
    node_at(tree(), id).layout = layout;
    node_at(tree(), id).style = style;
    return id;
  }
  NodeId box(NodeId parent, NodeStyle style, Size preferred = {}, float area = 0) {
    // The box keeps a pointer to this fixture's counter, so a Fixture has to stay where it was
    // built for as long as its boxes are measured.
    const NodeId id = add_child_node(tree(), parent, std::make_unique<Box>(preferred, &calls, area));
    node_at(tree(), id).style = style;
    return id;
  }
  void layout() { layout_ui_window(window, text); }
  Rect rect(NodeId id) { return node_at(tree(), id).rect; }
};

// Compares each edge within 0.001, so that rectangles that went through a division need not match
// bit for bit.
void expect_rect(Rect got, Rect want) {
  EXPECT_NEAR(got.x, want.x, 1e-3);
  EXPECT_NEAR(got.y, want.y, 1e-3);
  EXPECT_NEAR(got.width, want.width, 1e-3);
  EXPECT_NEAR(got.height, want.height, 1e-3);
}

TEST(UiLayout, DistributeFlexFreezesAtBoundsAndSharesTheRest) {
  struct Case {
    // An item reads as weight, minimum, maximum.
    std::vector<FlexItem> items;
    float space;
    std::vector<float> want;
  };
  // In the first case equal shares of 50 break the cap of 30, so that item is fixed at 30 and the
  // other takes the remaining 70. In the second the share of 50 is under the minimum of 60, which
  // leaves 40. Negative space shares out nothing, and items fall back to their minimums. Weights 1
  // and 3 split 100 into 25 and 75.
  const Case cases[] = {
      {{{1, 0, 30}, {1, 0, kUnbounded}}, 100, {30, 70}},
      {{{1, 60, kUnbounded}, {1, 0, kUnbounded}}, 100, {60, 40}},
      {{{1, 20, kUnbounded}, {2, 0, kUnbounded}}, -50, {20, 0}},
      {{{1, 0, kUnbounded}, {3, 0, kUnbounded}}, 100, {25, 75}},
      {{{0, 10, kUnbounded}, {0, 0, kUnbounded}}, 100, {10, 0}},  // no weight: targets 0, raised to the minimum
      {{{1, NAN, NAN}, {1, 0, kUnbounded}}, 100, {50, 50}},       // NaN bounds are ignored
  };
  for (const Case& c : cases) {
    EXPECT_EQ(distribute_flex(c.items, c.space), c.want) << c.space;
  }
}

TEST(UiLayout, FillWeightsSummingToZeroGetNoWidth) {
  Fixture f;
  f.root_layout({.direction = Direction::Row}, 100, 20);
  // The minimum of 20 does not rescue a fill child whose row has a weight sum of 0: the width
  // stays 0. This differs from distribute_flex itself, where a weightless item is raised to its
  // minimum.
  NodeStyle s{.width = {SizeKind::Fill, 0}, .height = {SizeKind::Fixed, 10}, .min_size = {20, 0}};
  const NodeId a = f.box(f.root(), s);
  const NodeId b = f.box(f.root(), s);
  f.layout();
  EXPECT_EQ(f.rect(a).width, 0);
  EXPECT_EQ(f.rect(b).width, 0);
}

TEST(UiLayout, CollapseConcealsTheHighestRankUntilTheRowFits) {
  Fixture f;
  f.root_layout({.gap = 10, .direction = Direction::Row}, 100, 20);
  NodeStyle one = fixed(40, 10), two = fixed(40, 10);
  one.collapsible = true;
  one.collapse_rank = 1;
  two.collapsible = true;
  two.collapse_rank = 2;
  const NodeId a = f.box(f.root(), one);
  const NodeId b = f.box(f.root(), two);
  const NodeId c = f.box(f.root(), fixed(40, 10));
  f.layout();  // 140 > 100.01: rank 2 goes, 90 fits
  EXPECT_FALSE(node_at(f.tree(), a).concealed);
  EXPECT_TRUE(node_at(f.tree(), b).concealed);
  EXPECT_FALSE(node_at(f.tree(), c).concealed);
  // The concealed box takes its gap with it: 40 + 10 puts the third box at 50.
  EXPECT_EQ(f.rect(c).x, 50);

  // 3 * 40 + 2 * 10 = 140 is an exact fit. Concealment is decided again from the full row on this
  // pass, not carried over from the last one.
  set_node_rect(f.tree(), f.root(), Rect{0, 0, 140, 20});
  f.layout();  // room again: it comes back
  EXPECT_FALSE(node_at(f.tree(), b).concealed);
  EXPECT_EQ(f.rect(c).x, 100);
}

TEST(UiLayout, CollapseKeepsARowWithinTheToleranceAndDropsEqualRanksTogether) {
  Fixture f;
  f.root_layout({.gap = 10, .direction = Direction::Row}, 100, 20);
  NodeStyle first = fixed(30, 10);
  first.collapsible = true;
  const NodeId a = f.box(f.root(), first);
  f.box(f.root(), fixed(30, 10));
  // An overflow of 0.005 is inside the tolerance of 0.01, so rounding noise does not make a child
  // vanish.
  f.box(f.root(), fixed(20.005f, 10));  // 100.005 in all
  f.layout();
  EXPECT_FALSE(node_at(f.tree(), a).concealed);

  Fixture g;
  g.root_layout({.gap = 10, .direction = Direction::Row}, 100, 20);
  NodeStyle same_rank = fixed(40, 10);
  same_rank.collapsible = true;
  // Equal ranks form one group. The row needs 140 of 100, and concealing one box would bring it to
  // 90, but a group goes as a whole.
  same_rank.collapse_rank = 1;
  const NodeId x = g.box(g.root(), same_rank);
  const NodeId y = g.box(g.root(), same_rank);
  g.box(g.root(), fixed(40, 10));
  g.layout();  // dropping one would fit; both go
  EXPECT_TRUE(node_at(g.tree(), x).concealed);
  EXPECT_TRUE(node_at(g.tree(), y).concealed);
}

TEST(UiLayout, WrapLinesBreakGreedily) {
  Fixture f;
  const NodeId row = f.container(f.root(), {.gap = 10, .direction = Direction::Row, .wrap = true}, fit());
  for (const float w : {50.0f, 40.0f, 30.0f}) f.box(row, fixed(w, 10));
  std::vector<FlowChild> children = flow_children(f.tree(), row);
  // The width 100 and the gap 10 are passed by hand, with no layout run. 50 + 10 + 40 fills the
  // line exactly and still counts as fitting; the 30 would need 140 and opens the next line.
  std::vector<WrapLine> lines = wrap_lines(f.tree(), children, 100, 10, false, f.text);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].items, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(lines[0].widths, (std::vector<float>{50, 40}));
  EXPECT_EQ(lines[1].items, (std::vector<size_t>{2}));

  Fixture g;
  const NodeId wide = g.container(g.root(), {.gap = 10, .direction = Direction::Row, .wrap = true}, fit());
  for (const float w : {50.0f, 120.0f, 30.0f}) g.box(wide, fixed(w, 10));
  children = flow_children(g.tree(), wide);
  // The 120 is wider than any line, so it cannot be made to fit by breaking. It still gets a line,
  // rather than being dropped or breaking forever.
  lines = wrap_lines(g.tree(), children, 100, 10, false, g.text);
  ASSERT_EQ(lines.size(), 3u);  // the wide child alone, and 30 does not join it
  EXPECT_EQ(lines[1].items, (std::vector<size_t>{1}));
}

TEST(UiLayout, AWrappingRowPlacesLinesAndMeasuresTheirHeight) {
  Fixture f;
  f.root_layout({.direction = Direction::Column}, 100, 200);
  // The Fill width fixes where the lines break, and the Fit height is then the sum of those lines,
  // so measuring has to wrap at the same width as placing.
  const NodeId row = f.container(
      f.root(), {.gap = 10, .line_gap = 5, .direction = Direction::Row, .wrap = true},
      NodeStyle{.width = {SizeKind::Fill, 1}, .height = {SizeKind::Fit, 0}});
  const NodeId a = f.box(row, fixed(50, 10));
  const NodeId b = f.box(row, fixed(40, 20));
  const NodeId c = f.box(row, fixed(30, 10));
  f.layout();
  expect_rect(f.rect(a), {0, 0, 50, 10});
  expect_rect(f.rect(b), {60, 0, 40, 20});
  // A line is as tall as its tallest box, here 20, so the second one starts at 20 + 5.
  expect_rect(f.rect(c), {0, 25, 30, 10});
  EXPECT_EQ(f.rect(row).height, 35);  // 20 + 5 + 10
}

TEST(UiLayout, AColumnJustifiedEndPlacesFromTheBottomUnlessItHasAFillChild) {
  Fixture f;
  f.root_layout({.gap = 10, .justify = Align::End, .direction = Direction::Column}, 50, 100);
  const NodeId a = f.box(f.root(), fixed(10, 20));
  const NodeId b = f.box(f.root(), fixed(10, 30));
  f.layout();
  // The content takes 20 + 10 + 30 = 60 of 100, and the free 40 goes above the first box.
  EXPECT_EQ(f.rect(a).y, 40);
  EXPECT_EQ(f.rect(b).y, 70);

  // The fill child takes what is left, 100 - 20 - 30 - 2 * 10 = 30, so there is no free space for
  // End to shift by.
  const NodeId fill = f.box(f.root(), NodeStyle{.width = {SizeKind::Fixed, 10}, .height = {SizeKind::Fill, 1}});
  f.layout();
  EXPECT_EQ(f.rect(a).y, 0);
  EXPECT_EQ(f.rect(b).y, 30);
  expect_rect(f.rect(fill), {0, 70, 10, 30});
}

TEST(UiLayout, CentredJustificationNeverStartsBeforeTheContentBox) {
  Fixture f;
  f.root_layout({.padding = {5, 0, 0, 0}, .justify = Align::Center, .direction = Direction::Row}, 50, 20);
  const NodeId a = f.box(f.root(), fixed(40, 10));
  // Two boxes need 80 in a content box of 45. Plain centring would start them 17.5 before it,
  // where the first could not be reached, so the shift is held at 0 and x is the left padding.
  f.box(f.root(), fixed(40, 10));
  f.layout();
  EXPECT_EQ(f.rect(a).x, 5);
}

TEST(UiLayout, AScrollingColumnRecordsItsContentAndClampsTheOffset) {
  Fixture f;
  f.root_layout({.direction = Direction::Column}, 100, 100);
  const NodeId list =
      f.container(f.root(), {.padding = {0, 5, 0, 5}, .gap = 4, .direction = Direction::Column, .scroll = true},
                  fixed(50, 30));
  f.box(list, fixed(10, 10));
  f.box(list, fixed(10, 20));
  // The raw 100 has to be kept: clamped now, against a content size that no layout has filled in,
  // it would end as 0.
  set_scroll_offset(f.tree(), list, 0, 100);  // asked before the layout: replayed after it
  f.layout();
  // Down, the padding counts as content: 5 + 10 + 4 + 20 + 5 = 44. Across, the content is as wide
  // as the list itself, not as its 10 wide boxes.
  EXPECT_EQ(node_at(f.tree(), list).content_size, (Size{50, 44}));
  EXPECT_EQ(node_at(f.tree(), list).scroll_y, 14);  // 44 - 30
  // The replay uses the request up; one left behind would pull the list back on a later layout.
  EXPECT_TRUE(f.tree().pending_scrolls.empty());
}

TEST(UiLayout, AlignSelfOverridesTheContainer) {
  Fixture f;
  f.root_layout({.align_items = Align::Center, .direction = Direction::Column}, 100, 100);
  NodeStyle stretch_fit = fit(), stretch_fixed = fixed(30, 10);
  // The field holds a number, not an Align. Here 3 stretches: a Fit width grows to the column's
  // 100, while a Fixed width keeps its 30 and sits at the left edge.
  stretch_fit.align_self = 3;
  stretch_fixed.align_self = 3;
  const NodeId a = f.box(f.root(), fit(), {30, 10});  // 255: the container's centre
  const NodeId b = f.box(f.root(), stretch_fit, {30, 10});
  const NodeId c = f.box(f.root(), stretch_fixed);
  f.layout();
  expect_rect(f.rect(a), {35, 0, 30, 10});
  EXPECT_EQ(f.rect(b).width, 100);
  expect_rect(f.rect(c), {0, 20, 30, 10});
}

TEST(UiLayout, AStackCentresOnBothAxes) {
  Fixture f;
  NodeStyle centred = fixed(20, 10);
  // In a stack the one value 1 centres both ways: (100 - 20) / 2 = 40 and (50 - 10) / 2 = 20.
  // Children overlap, so the fill child below still gets the whole area.
  centred.align_self = 1;
  f.root_layout({.direction = Direction::Stack}, 100, 50);
  const NodeId a = f.box(f.root(), centred);
  const NodeId b = f.box(f.root(), NodeStyle{.width = {SizeKind::Fill, 1}, .height = {SizeKind::Fill, 1}});
  f.layout();
  expect_rect(f.rect(a), {40, 20, 20, 10});
  expect_rect(f.rect(b), {0, 0, 100, 50});
}

TEST(UiLayout, RectanglesSnapToDevicePixelsInTheParentsCoordinates) {
  struct Case {
    float scale, x, w, want_x, want_w;
  };
  // The edges are rounded, not the width, so that neighbours sharing an edge leave no seam. At
  // 1.25 the left edge 2 is 2.5 pixels and becomes 3, the right edge 12 is 15, and the 12 pixels
  // between are 9.6 units. Rounding the width alone would give 13 pixels. At 1.5 the edges 15.3
  // and 45.75 become 15 and 46, and 31 / 1.5 = 20.6667.
  for (const Case c : {Case{1.25f, 2, 10, 2.4f, 9.6f}, Case{1.5f, 10.2f, 20.3f, 10, 20.6667f}}) {
    Fixture f;
    f.window.ui_scale = c.scale;
    f.root_layout({.padding = {c.x, 0, 0, 0}, .direction = Direction::Row}, 200, 20);
    const NodeId child = f.box(f.root(), fixed(c.w, 8));
    f.layout();
    EXPECT_NEAR(f.rect(child).x, c.want_x, 1e-4) << c.scale;
    EXPECT_NEAR(f.rect(child).width, c.want_w, 1e-4) << c.scale;
  }
}

TEST(UiLayout, AScaleChangePlacesEverythingAgainWithoutMeasuring) {
  Fixture f;
  f.root_layout({.direction = Direction::Column}, 100, 100);
  const NodeId inner = f.container(f.root(), {.direction = Direction::Row}, fit());
  const NodeId leaf = f.box(inner, fit(), {20, 10});
  f.layout();
  const int measured = f.calls;
  const Rect placed = f.rect(leaf);
  // A direct write raises no flag, so this wrong rectangle stays until something places the leaf
  // again. It shows whether placing happened.
  node_at(f.tree(), leaf).rect = Rect{7, 7, 7, 7};  // behind the tree's back

  f.layout();  // nothing changed: nothing placed
  EXPECT_EQ(f.rect(leaf), (Rect{7, 7, 7, 7}));

  // A new scale moves the pixel grid, so placing must run although no node is marked. Measured
  // sizes do not depend on the scale and are reused. The old rectangle has whole coordinates,
  // which lie on the grid at 2 as well, so it comes back unchanged.
  f.window.ui_scale = 2;
  f.layout();
  EXPECT_EQ(f.rect(leaf), placed);
  EXPECT_EQ(f.calls, measured);
}

TEST(UiLayout, ALayoutThatMovesNothingPaintsNothing) {
  Fixture f;
  f.root_layout({.gap = 4, .direction = Direction::Column}, 100, 100);
  for (int i = 0; i < 3; ++i) f.box(f.root(), fit(), {20, 10});
  f.layout();
  const int measured = f.calls;
  f.tree().needs_paint = 0;
  // Raised by hand, which leaves stamps and measure caches valid: the pass may run, but it has to
  // notice that each rectangle is the same and leave needs_paint alone.
  f.tree().needs_layout = 1;
  f.layout();
  EXPECT_EQ(f.tree().needs_paint, 0);
  EXPECT_EQ(f.calls, measured);
}

TEST(UiLayout, ANaNSizeLaidOutAgainIsNoChange) {
  Fixture f;
  f.root_layout({.direction = Direction::Row}, NAN, 20);  // a stamp that never matches
  NodeStyle style = fixed(10, 10);
  // The margin makes the child's x NaN. NaN is unequal to itself, so a plain comparison of old and
  // new rectangles would see a move on each pass and keep repainting.
  style.margin = {NAN, 0, 0, 0};
  const NodeId child = f.box(f.root(), style);
  f.layout();
  EXPECT_TRUE(std::isnan(f.rect(child).x));
  f.tree().needs_paint = 0;
  f.tree().needs_layout = 1;
  f.layout();  // placed again, to the same NaN: nothing to repaint
  EXPECT_EQ(f.tree().needs_paint, 0);
}

TEST(UiLayout, TheFifthWidthEvictsTheFirst) {
  Fixture f;
  const NodeId leaf = f.box(f.root(), fit(), {20, 10}, 100);
  // Five different widths miss the cache and call the box five times. The cache holds four, so
  // storing the size for 50 pushes out the one for 10.
  for (const float w : {10.0f, 20.0f, 30.0f, 40.0f, 50.0f}) measure_styled(f.tree(), leaf, fit(), true, w, f.text);
  EXPECT_EQ(f.calls, 5);
  EXPECT_EQ(node_at(f.tree(), leaf).measure_cache.entries.size(), 4u);
  // Still cached, so the count stays at 5; the height is the area over the width, 100 / 50 = 2.
  EXPECT_EQ(measure_styled(f.tree(), leaf, fit(), true, 50, f.text), (Size{50, 2}));
  EXPECT_EQ(f.calls, 5);
  // The size for 10 is gone, and asking again costs a sixth call.
  measure_styled(f.tree(), leaf, fit(), true, 10, f.text);
  EXPECT_EQ(f.calls, 6);
  mark_node_dirty(f.tree(), leaf);
  EXPECT_TRUE(node_at(f.tree(), leaf).measure_cache.entries.empty());
}

// Measures its own node again from inside its measure.
class Reentrant final : public WidgetOf<Reentrant> {
 public:
  // Filled in after the node is added, as the id does not exist before; measure dereferences it,
  // so it must be set first.
  UiTree* tree = nullptr;
  NodeId self;
  // Nothing here ends the recursion, so the tree has to stop it: the node's cache is already in
  // use by the outer measure.
  Size measure(bool, float, TextMeasure& m) override { return measure_styled(*tree, self, fit(), true, 5, m); }
};

TEST(UiLayoutDeathTest, MeasuringANodeFromInsideItsOwnMeasureStops) {
  Fixture f;
  const NodeId id = add_child_node(f.tree(), f.root(), std::make_unique<Reentrant>());
  auto& widget = static_cast<Reentrant&>(*node_at(f.tree(), id).widget);
  widget.tree = &f.tree();
  widget.self = id;
  // googletest runs the statement in a child process and looks for the text in what that process
  // writes to stderr, so the abort does not end the other tests.
  EXPECT_DEATH(measure_node(f.tree(), id, f.text), "already borrowed");
}

TEST(UiLayout, MeasuringAContainerAddsPaddingGapsAndItsWidgetsOwnSize) {
  Fixture f;
  const NodeId row = f.container(f.root(), {.padding = {1, 2, 3, 4}, .gap = 5, .direction = Direction::Row}, fit());
  f.box(row, fixed(10, 10));
  NodeStyle margins = fixed(20, 30);
  margins.margin = {1, 1, 1, 1};
  f.box(row, margins);
  // Padding reads left, top, right, bottom. A child's margins count with it, 20 + 2 across and 30
  // + 2 down, and the taller child alone sets the height.
  EXPECT_EQ(measure_node(f.tree(), row, f.text), (Size{1 + 10 + 5 + 22 + 3, 2 + 32 + 4}));

  // A wrapping row at a width: the height of its lines.
  const NodeId wrap =
      f.container(f.root(), {.gap = 10, .line_gap = 2, .direction = Direction::Row, .wrap = true}, fit());
  for (int i = 0; i < 3; ++i) f.box(wrap, fixed(40, 10));
  // Two boxes need 40 + 10 + 40 = 90 and the third wraps, so the height is 10 + 2 + 10 = 22. The
  // width answered is the 100 offered, not the 90 used.
  EXPECT_EQ(measure_styled(f.tree(), wrap, fit(), true, 100, f.text), (Size{100, 22}));
  // Limits clamp; a maximum below the minimum acts as the minimum.
  NodeStyle limited = fit();
  limited.min_size = {0, 30};
  limited.max_size = {kUnbounded, 20};
  // At 90 two boxes still just fit, so the lines are 22 high again. That exceeds the maximum of
  // 20, yet the minimum of 30 wins.
  EXPECT_EQ(measure_styled(f.tree(), wrap, limited, true, 90, f.text).height, 30);
}

TEST(UiLayout, UnstyledHiddenAndLayerNodesKeepTheirRectanglesAndLayOutInside) {
  Fixture f;
  f.root_layout({.direction = Direction::Column}, 100, 100);
  const NodeId loose = add_empty_child(f.tree(), f.root());
  // With no style the node stays out of the column's flow, but its own layout still places its
  // children.
  node_at(f.tree(), loose).layout = ContainerLayout{.direction = Direction::Column};
  set_node_rect(f.tree(), loose, Rect{5, 5, 50, 50});
  const NodeId inner = f.box(loose, fixed(10, 10));
  const NodeId hidden = f.box(f.root(), fixed(10, 10));
  set_node_rect(f.tree(), hidden, Rect{60, 60, 1, 1});
  set_node_visible(f.tree(), hidden, false);
  f.layout();
  EXPECT_EQ(f.rect(loose), (Rect{5, 5, 50, 50}));
  // Rectangles are relative to the parent, so the 5, 5 of loose does not show here.
  EXPECT_EQ(f.rect(inner), (Rect{0, 0, 10, 10}));
  EXPECT_EQ(f.rect(hidden), (Rect{60, 60, 1, 1}));
}

TEST(UiLayout, FitRootTakesTheContentSizeOnlyWhileALayoutIsPending) {
  Fixture f;
  node_at(f.tree(), f.root()).layout = ContainerLayout{.direction = Direction::Column};
  const NodeId content = f.box(f.root(), fit(), {120, 40});
  EXPECT_EQ(layout_fit_root(f.window, content, f.text), (Size{120, 40}));
  EXPECT_EQ(f.rect(f.root()), (Rect{0, 0, 120, 40}));
  // Written directly, so no layout becomes pending and the second call must leave the root at this
  // size.
  node_at(f.tree(), f.root()).rect = Rect{0, 0, 300, 300};
  layout_fit_root(f.window, content, f.text);
  EXPECT_EQ(f.rect(f.root()), (Rect{0, 0, 300, 300}));
}

// A 400 by 300 root whose 390 by 290 target leaves a strip of 10 at the right and at the bottom
// for the two bars.
struct Bars : Fixture {
  NodeId target, vertical, horizontal;
  Bars() {
    set_node_rect(tree(), root(), Rect{0, 0, 400, 300});
    target = add_empty_child(tree(), root());
    set_node_rect(tree(), target, Rect{0, 0, 390, 290});
    vertical = add_widget_with_rect(tree(), root(), Rect{390, 0, 10, 290}, ScrollBar{});
    horizontal = add_widget_with_rect(tree(), root(), Rect{0, 290, 390, 10}, ScrollBar{});
    // A link names the bar, the node it follows and the axis, 1 for down and 0 for across.
    tree().scroll_bar_links = {{vertical, target, 1}, {horizontal, target, 0}};
  }
  // The cast is unchecked, so pass vertical or horizontal; target holds no ScrollBar.
  const ScrollBarState& bar(NodeId id) { return static_cast<ScrollBar&>(*node_at(tree(), id).widget).state; }
};

// Counts the redraws it is asked for.
class CountingHost final : public test::NullHost {
 public:
  int invalidated = 0;
  void invalidate() override { ++invalidated; }
};

TEST(UiLayout, ScrollBarsFollowTheirTarget) {
  Bars b;
  auto host = std::make_shared<CountingHost>();
  b.window.host = host;
  // Set by hand, as target has no layout to compute it. The range down is 600 - 290 = 310, and 500
  // over 390 overflows across, so both bars show.
  node_at(b.tree(), b.target).content_size = Size{500, 600};
  node_at(b.tree(), b.target).scroll_y = 25;
  b.layout();
  EXPECT_TRUE(node_at(b.tree(), b.vertical).shown);
  EXPECT_EQ(b.bar(b.vertical), (ScrollBarState{.offset = 25, .range = 310, .viewport = 290, .both = true}));
  EXPECT_TRUE(b.bar(b.horizontal).both);
  EXPECT_EQ(host->invalidated, 2);  // once a bar

  b.layout();  // nothing changed: no redraw asked
  EXPECT_EQ(host->invalidated, 2);

  b.window.embedding_origin = std::pair{0.0f, 0.0f};  // an embedded tree raises its flag instead
  // The new offset changes the vertical bar's state, which is what triggers a redraw request at
  // all.
  node_at(b.tree(), b.target).scroll_y = 30;
  b.layout();
  EXPECT_EQ(b.window.repaint_wanted, 1);
  EXPECT_EQ(host->invalidated, 2);

  node_at(b.tree(), b.target).content_size = Size{390, 600};  // fits across
  b.layout();
  EXPECT_FALSE(node_at(b.tree(), b.horizontal).shown);
  EXPECT_TRUE(node_at(b.tree(), b.vertical).shown);
  // The bar that stays has to be updated too, since its state says whether the other one is there.
  EXPECT_FALSE(b.bar(b.vertical).both);
}

TEST(UiLayout, BarsGetCornerInsetsOnlyNearTheEdge) {
  Bars b;
  b.window.corner_top = 30;
  b.window.corner_bottom = 20;
  // The vertical bar's right edge 10 from the window's: T = 30 gives 24 - y.
  set_node_rect(b.tree(), b.vertical, Rect{380, 4, 10, 290});
  // At the top the bar already starts 4 down, so 30 - 6 - 4 = 20 is left to clear.
  EXPECT_EQ(scroll_bar_insets(b.window, b.vertical, true), (std::pair{20.0f, 8.0f}));  // 294 - 300 + 20 - 6
  set_node_rect(b.tree(), b.vertical, Rect{100, 4, 10, 290});
  EXPECT_EQ(scroll_bar_insets(b.window, b.vertical, true), (std::pair{0.0f, 0.0f}));
  // This bar runs along the bottom edge, so both of its ends use corner_bottom; the left one is 20
  // - 6 - 0 = 14.
  EXPECT_EQ(scroll_bar_insets(b.window, b.horizontal, false), (std::pair{14.0f, 4.0f}));  // 390 - 400 + 20 - 6
  b.window.corner_top = 0;
  set_node_rect(b.tree(), b.vertical, Rect{380, 4, 10, 290});
  // The same sum would give 0 - 6 - 4 = -10, which is held at 0.
  EXPECT_EQ(scroll_bar_insets(b.window, b.vertical, true).first, 0);

  node_at(b.tree(), b.target).content_size = Size{500, 600};
  b.layout();
  EXPECT_EQ(b.bar(b.horizontal).start_inset, 14);
}

TEST(UiLayout, VisualBoundsCoverChildrenUnlessTheNodeClips) {
  Fixture f;
  const NodeId parent = add_empty_child(f.tree(), f.root());
  set_node_rect(f.tree(), parent, Rect{10, 10, 20, 20});
  const NodeId child = add_empty_child(f.tree(), parent);
  set_node_rect(f.tree(), child, Rect{30, 0, 10, 10});  // past the parent's right edge
  update_visual_bounds(f.tree());
  // Bounds reach 8 beyond the rectangle on each side, in the parent's coordinates: 30 - 8 = 22 and
  // 10 + 16 = 26.
  EXPECT_EQ(node_at(f.tree(), child).visual_bounds, (Rect{22, -8, 26, 26}));
  // The child's bounds end at 22 + 26 = 48, which is 58 with the parent's own 10, so the width is
  // 58 - 2 = 56. The height stays the parent's 20 + 16.
  EXPECT_EQ(node_at(f.tree(), parent).visual_bounds, (Rect{2, 2, 56, 36}));  // to 10 + 48
  // What a clipping node cuts off cannot be seen, so the child no longer widens the bounds.
  node_at(f.tree(), parent).clips = 1;
  update_visual_bounds(f.tree());
  EXPECT_EQ(node_at(f.tree(), parent).visual_bounds, (Rect{2, 2, 36, 36}));
}

}  // namespace ui_layout_test
}  // namespace velk::kit
