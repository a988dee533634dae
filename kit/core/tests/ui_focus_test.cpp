/*
 * Checks how a tree keeps focus and hover valid while its nodes change. Focus tests move focus,
 * then hide or clear nodes and compare both the focused node and the pending change, which joins
 * several moves into one from the first node to the last. Hover tests set a pointer position, mark
 * the hover as stale and read the change that the update returns. Capture takes part in both the
 * hover target and the undo bar check.
 */
#include <gtest/gtest.h>

#include "kit/core/tests/ui_test_widgets.h"
#include "kit/core/ui_tree.h"
#include "kit/core/ui_window.h"

namespace velk::kit {
namespace ui_focus_test {

using test::push_layer;

NodeId add_stop(UiTree& tree, NodeId parent) {
  const NodeId id = add_empty_child(tree, parent);
  // The interactive flag is what makes an otherwise empty node a focus stop.
  node_at(tree, id).interactive = 1;
  return id;
}

// Stops A, B, C in that order; B and C share the group node.
struct Abc {
  UiTree tree;
  NodeId a, group, b, c;
  Abc() {
    a = add_stop(tree, tree.root);
    group = add_empty_child(tree, tree.root);
    b = add_stop(tree, group);
    c = add_stop(tree, group);
  }
  void focus(NodeId id) {
    change_focus(tree, id);
    // Drops whatever the setup move left pending, so a test sees just the changes it makes itself.
    tree.pending_focus.reset();
  }
};

TEST(UiFocus, ClearingTheFocusedSubtreeMovesFocusOn) {
  Abc t;
  EXPECT_EQ(focus_order(t.tree), (std::vector<NodeId>{t.a, t.b, t.c}));

  t.focus(t.b);
  // C follows B in the focus order and lies outside the cleared subtree, so it takes over.
  clear_focus_in_subtree(t.tree, t.b);
  EXPECT_EQ(t.tree.focused, t.c);
  EXPECT_EQ(t.tree.pending_focus, (FocusChange{t.b, t.c}));

  Abc u;
  u.focus(u.b);
  clear_focus_in_subtree(u.tree, u.group);  // B and C both go: wraps to A
  EXPECT_EQ(u.tree.focused, u.a);
  EXPECT_EQ(u.tree.pending_focus, (FocusChange{u.b, u.a}));

  Abc v;
  v.focus(v.b);
  clear_focus_in_subtree(v.tree, v.a);  // focus lies elsewhere: nothing
  EXPECT_EQ(v.tree.focused, v.b);
  EXPECT_FALSE(v.tree.pending_focus);
}

TEST(UiFocus, TheOnlyStopClearedLeavesNoFocus) {
  UiTree tree;
  const NodeId a = add_stop(tree, tree.root);
  change_focus(tree, a);
  tree.pending_focus.reset();
  // Hiding the node goes through the same clearing of focus. With no other stop to move to, the
  // pending change ends in none.
  set_node_visible(tree, a, false);
  EXPECT_FALSE(tree.focused);
  EXPECT_EQ(tree.pending_focus, (FocusChange{a, std::nullopt}));
}

TEST(UiFocus, FocusNoLongerInTheOrderTakesTheFirstOutsideStop) {
  Abc t;
  t.focus(t.c);
  // Setting the field directly skips set_node_visible, so focus stays on a node that the focus
  // order no longer lists. There is no position to continue from, and A is the first stop outside
  // the group.
  node_at(t.tree, t.c).shown = 0;  // hidden behind the tree's back
  clear_focus_in_subtree(t.tree, t.group);
  EXPECT_EQ(t.tree.focused, t.a);
}

TEST(UiFocus, MovesThatReturnLeaveNothingPending) {
  Abc t;
  t.focus(t.a);
  record_focus_change(t.tree, change_focus(t.tree, t.b));
  EXPECT_EQ(t.tree.pending_focus, (FocusChange{t.a, t.b}));
  // A to B followed by B to A joins into A to A, which is no change, so the pending entry is
  // removed instead of being kept with equal ends.
  record_focus_change(t.tree, change_focus(t.tree, t.a));
  EXPECT_FALSE(t.tree.pending_focus);
  record_focus_change(t.tree, change_focus(t.tree, t.a));  // unchanged: nothing
  EXPECT_FALSE(t.tree.pending_focus);
}

TEST(UiFocus, TakeAndMergeAnswersTheWholeMove) {
  Abc t;
  t.focus(t.a);
  record_focus_change(t.tree, change_focus(t.tree, t.b));
  // The pending A to B and the new B to C are answered as one move, A to C, and the pending entry
  // is used up.
  EXPECT_EQ(take_and_merge_focus(t.tree, t.c), (FocusChange{t.a, t.c}));
  EXPECT_FALSE(t.tree.pending_focus);
  // Focus is on C by now, so this records C to B; the next move to C cancels it.
  record_focus_change(t.tree, change_focus(t.tree, t.b));
  EXPECT_EQ(take_and_merge_focus(t.tree, t.c), std::nullopt);  // back where it was
  EXPECT_EQ(t.tree.focused, t.c);
}

TEST(UiFocus, AScopeIsOneStop) {
  UiTree tree;
  const NodeId a = add_stop(tree, tree.root);
  const NodeId scope = add_stop(tree, tree.root);  // never a stop itself
  node_at(tree, scope).focus_scope = 1;
  const NodeId x = add_stop(tree, scope);
  const NodeId y = add_stop(tree, scope);
  const NodeId c = add_stop(tree, tree.root);
  // The scope adds one entry to the order: its first usable stop as long as nothing is remembered,
  // so y is left out.
  EXPECT_EQ(focus_order(tree), (std::vector<NodeId>{a, x, c}));

  change_focus(tree, y);  // remembered by the scope
  EXPECT_EQ(node_at(tree, scope).remembered_focus, y);
  EXPECT_EQ(focus_order(tree), (std::vector<NodeId>{a, y, c}));
  // Focus leaving the scope does not erase the remembered node; y still stands for it.
  change_focus(tree, c);
  EXPECT_EQ(focus_order(tree), (std::vector<NodeId>{a, y, c}));
  // A remembered node that is hidden gives way to x. Once x is disabled too, the scope adds no
  // stop.
  node_at(tree, y).shown = 0;
  EXPECT_EQ(focus_order(tree), (std::vector<NodeId>{a, x, c}));
  node_at(tree, x).enabled = 0;
  EXPECT_EQ(focus_order(tree), (std::vector<NodeId>{a, c}));
}

TEST(UiFocus, TheTopLayerHoldsTheOnlyStops) {
  UiTree tree;
  add_stop(tree, tree.root);
  const NodeId lower = add_empty_child(tree, tree.root);
  add_stop(tree, lower);
  const NodeId top = add_empty_child(tree, tree.root);
  const NodeId inside = add_stop(tree, top);
  // The layer pushed last is the top one, so the order here matters.
  push_layer(tree, lower);
  push_layer(tree, top);
  EXPECT_EQ(focus_order(tree), std::vector<NodeId>{inside});
  // A disabled top layer still blocks those beneath it: the order is empty and does not fall back
  // to the lower layer's stop.
  node_at(tree, top).enabled = 0;
  EXPECT_TRUE(focus_order(tree).empty());
}

// Root (0, 0, 400, 400) with a button and another node side by side.
struct Pointer {
  UiTree tree;
  NodeId button, other;
  Pointer() {
    node_at(tree, tree.root).rect = {0, 0, 400, 400};
    button = add_empty_child(tree, tree.root);
    node_at(tree, button).rect = {0, 0, 100, 100};
    other = add_empty_child(tree, tree.root);
    node_at(tree, other).rect = {200, 0, 100, 100};
    tree.pointer_inside = true;
  }
  std::optional<HoverChange> hover_at(float x, float y) {
    tree.pointer_x = x;
    tree.pointer_y = y;
    // The update does its work just when this flag is set; without it the new position would be
    // ignored.
    tree.hover_stale = 1;
    return update_hover_target(tree);
  }
};

TEST(UiHover, MovesAndStays) {
  Pointer p;
  auto change = p.hover_at(50, 50);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->left, std::nullopt);
  EXPECT_EQ(change->entered, p.button);
  EXPECT_EQ(change->x, 50);
  change = p.hover_at(60, 60);  // the same node
  ASSERT_TRUE(change);
  // The pointer moved within one node, so a change is returned with no node left or entered.
  EXPECT_FALSE(change->left || change->entered);
  change = p.hover_at(250, 50);
  EXPECT_EQ(change->left, p.button);
  EXPECT_EQ(change->entered, p.other);
  EXPECT_EQ(p.tree.hovered, p.other);
  EXPECT_FALSE(update_hover_target(p.tree));  // not stale any more
}

TEST(UiHover, ACaptureElsewhereLeavesNothingHovered) {
  Pointer p;
  p.hover_at(50, 50);
  p.tree.captured = p.button;
  // The pointer is over the other node while the button holds the capture. The button is left, but
  // the other node must not be entered until the capture ends.
  const auto change = p.hover_at(250, 50);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->left, p.button);
  EXPECT_EQ(change->entered, std::nullopt);
  EXPECT_FALSE(p.tree.hovered);
}

TEST(UiHover, StaleWhileOutsideClearsTheFlagOnly) {
  Pointer p;
  p.tree.pointer_inside = false;
  EXPECT_FALSE(p.hover_at(50, 50));
  // The flag is cleared even though no change is returned, so the same stale mark is not handled
  // again.
  EXPECT_EQ(p.tree.hover_stale, 0);
  EXPECT_FALSE(p.tree.hovered);
}

TEST(UiHover, PointerTransparentNodesEndTheirCapture) {
  Pointer p;
  p.tree.captured = p.button;
  make_pointer_transparent(p.tree, p.other);
  // Making a node transparent that does not hold the capture leaves the capture alone.
  EXPECT_EQ(p.tree.captured, p.button);
  make_pointer_transparent(p.tree, p.button);
  EXPECT_FALSE(p.tree.captured);
  // The former holder is kept here after the capture is cleared, so it is still known who lost it.
  EXPECT_EQ(p.tree.lost_capture, p.button);
  const auto change = p.hover_at(50, 50);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->entered, p.tree.root);  // passes through to the root
}

TEST(UiHover, PointerInTheUndoBar) {
  UiWindow window;
  UiTree& tree = window.tree;
  const NodeId bar = add_empty_child(tree, tree.root);
  const NodeId label = add_empty_child(tree, bar);
  const NodeId elsewhere = add_empty_child(tree, tree.root);
  // The label and not the bar is hovered, so the check must also accept nodes inside the bar.
  tree.hovered = label;
  EXPECT_FALSE(pointer_in_node(window));  // no bar kept
  window.undo_bar = bar;
  EXPECT_TRUE(pointer_in_node(window));
  // The label is still hovered, yet the answer turns to no because the captured node lies outside
  // the bar.
  tree.captured = elsewhere;  // the capture counts before the hover
  EXPECT_FALSE(pointer_in_node(window));
  tree.captured.reset();
  tree.hovered.reset();
  EXPECT_FALSE(pointer_in_node(window));
}

}  // namespace ui_focus_test
}  // namespace velk::kit
