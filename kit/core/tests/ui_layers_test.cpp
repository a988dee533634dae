/*
 * Calls the tree functions directly, with no window, host or events between, and checks what they
 * return as well as the state they leave behind. Open layers are kept twice: `layers` holds their
 * order with the top one last, and `layer_entries` holds the owner and the focus at the opening.
 * An open layer limits Tab and access keys to its own nodes. A press settles which layers close
 * before it is delivered, and a press on the closed layer's owner is not delivered at all. Focus
 * functions return the change as a pair of old and new node, or nothing when the focus stays.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kit/core/tests/ui_test_widgets.h"
#include "kit/core/ui_tree.h"

namespace velk::kit {
namespace ui_layers_test {

// The interactive flag is what makes the node a focus stop. The default empty rectangle is enough
// for tests that walk the focus order and never hit the node by position.
NodeId add_stop(UiTree& tree, NodeId parent, Rect rect = {}) {
  const NodeId id = add_empty_child(tree, parent);
  set_node_rect(tree, id, rect);
  node_at(tree, id).interactive = 1;
  return id;
}

// Moves the focus as setup and drops the pending change it leaves, so that a later check of
// `pending_focus` sees just the step under test.
void focus(UiTree& tree, NodeId id) {
  change_focus(tree, id);
  tree.pending_focus.reset();
}

// The root 400 x 300 with stops A, B, C side by side.
struct Three {
  UiTree tree;
  NodeId a, b, c;
  Three() {
    set_node_rect(tree, tree.root, Rect{0, 0, 400, 300});
    a = add_stop(tree, tree.root, Rect{0, 0, 100, 50});
    b = add_stop(tree, tree.root, Rect{100, 0, 100, 50});
    c = add_stop(tree, tree.root, Rect{200, 0, 100, 50});
  }
};

TEST(UiLayers, TabWrapsAndShiftTabFromOutsideGoesLast) {
  Three t;
  // With nothing focused, Tab takes the first stop and Shift+Tab, below, the last.
  EXPECT_EQ(focus_next(t.tree, false), (FocusChange{std::nullopt, t.a}));
  EXPECT_EQ(t.tree.focused, t.a);
  focus(t.tree, t.c);
  EXPECT_EQ(focus_next(t.tree, false), (FocusChange{t.c, t.a}));

  Three u;
  EXPECT_EQ(focus_next(u.tree, true), (FocusChange{std::nullopt, u.c}));
  EXPECT_EQ(focus_next(u.tree, true), (FocusChange{u.c, u.b}));

  // Without a stop there is no change to report and the focus stays empty.
  UiTree empty;
  EXPECT_FALSE(focus_next(empty, false));
  EXPECT_FALSE(empty.focused);
}

TEST(UiLayers, ArrowsStopAtTheEndsOfTheScope) {
  UiTree tree;
  const NodeId scope = add_empty_child(tree, tree.root);
  node_at(tree, scope).focus_scope = 1;
  const NodeId x = add_stop(tree, scope), y = add_stop(tree, scope), z = add_stop(tree, scope);
  focus(tree, y);
  EXPECT_EQ(move_focus_in_scope(tree, 1), (FocusChange{y, z}));
  EXPECT_FALSE(move_focus_in_scope(tree, 1));  // no wrap
  // The sign of the step gives the direction, so the negative constant leads to the first stop.
  EXPECT_EQ(move_focus_in_scope(tree, -kFocusStepToEnd), (FocusChange{z, x}));
  EXPECT_FALSE(move_focus_in_scope(tree, -1));
  EXPECT_EQ(move_focus_in_scope(tree, kFocusStepToEnd), (FocusChange{x, z}));
  // Steps at the limits of the type clamp without overflowing.
  EXPECT_EQ(move_focus_in_scope(tree, std::numeric_limits<int64_t>::min()), (FocusChange{z, x}));
  // From `x` the largest step still ends at `z`. Adding it to a position without clamping could
  // overflow.
  EXPECT_EQ(move_focus_in_scope(tree, std::numeric_limits<int64_t>::max()), (FocusChange{x, z}));

  // `b` and `c` would be next in Tab order, but arrow steps need a scope.
  Three outside;  // no scope around the focus
  focus(outside.tree, outside.a);
  EXPECT_FALSE(move_focus_in_scope(outside.tree, 1));
}

TEST(UiLayers, AnOpenLayerConfinesTabAndAccessKeys) {
  Three t;
  node_at(t.tree, t.a).access_key = U'a';
  const NodeId layer = add_empty_child(t.tree, t.tree.root);
  const NodeId inside = add_stop(t.tree, layer, Rect{0, 0, 50, 20});
  node_at(t.tree, inside).access_key = U'i';
  open_layer(t.tree, layer, Rect{10, 100, 200, 100}, std::nullopt);
  EXPECT_EQ(node_at(t.tree, layer).rect, (Rect{10, 100, 200, 100}));
  EXPECT_EQ(focus_order(t.tree), (std::vector<NodeId>{inside}));
  EXPECT_EQ(focus_next(t.tree, false), (FocusChange{std::nullopt, inside}));
  // The search comes back to the focused stop itself, which counts as no change rather than a move
  // from `inside` to `inside`.
  EXPECT_EQ(focus_next(t.tree, false), std::nullopt);  // already the only stop
  // The node with this key is still shown, but it lies outside the open layer.
  EXPECT_FALSE(find_access_key_node(t.tree, U'a'));
  EXPECT_EQ(find_access_key_node(t.tree, U'I'), inside);

  close_layer(t.tree, layer);
  // Closing hides the layer's node and keeps it in the tree, so the same node can be opened again.
  EXPECT_FALSE(node_at(t.tree, layer).shown);
  EXPECT_TRUE(t.tree.layer_entries.empty());
  EXPECT_EQ(find_access_key_node(t.tree, U'A'), t.a);
  EXPECT_FALSE(find_access_key_node(t.tree, U'i'));  // hidden now
}

TEST(UiLayers, ClosingALayerGivesTheFocusBack) {
  Three t;
  focus(t.tree, t.b);
  const NodeId layer = add_empty_child(t.tree, t.tree.root);
  const NodeId inside = add_stop(t.tree, layer);
  open_layer(t.tree, layer, Rect{0, 0, 10, 10}, std::nullopt);
  focus(t.tree, inside);
  close_layer(t.tree, layer);
  EXPECT_EQ(t.tree.focused, t.b);
  // The pending change starts at `inside`, because the helper cleared the one made before.
  EXPECT_EQ(t.tree.pending_focus, (FocusChange{inside, t.b}));

  // Focused at the opening, gone since: the first stop.
  Three u;
  focus(u.tree, u.b);
  const NodeId second = add_empty_child(u.tree, u.tree.root);
  const NodeId in = add_stop(u.tree, second);
  open_layer(u.tree, second, Rect{0, 0, 10, 10}, std::nullopt);
  focus(u.tree, in);
  // The node to return to is removed while the layer is open, so closing cannot restore it and
  // takes the first stop, `a`.
  remove_node(u.tree, u.b);
  EXPECT_EQ(close_all_layers(u.tree), (std::vector<NodeId>{second}));
  EXPECT_EQ(u.tree.focused, u.a);
}

TEST(UiLayers, OpeningAnOpenLayerBringsItToTheTopAndKeepsItsEntry) {
  Three t;
  const NodeId one = add_empty_child(t.tree, t.tree.root);
  const NodeId two = add_empty_child(t.tree, t.tree.root);
  focus(t.tree, t.a);
  open_layer(t.tree, one, Rect{}, std::nullopt);
  focus(t.tree, t.c);
  open_layer(t.tree, two, Rect{}, std::nullopt);
  // The second opening moves `one` above `two` in `layers`. Its entry stays first and takes the
  // new owner, but keeps `a` as the focus at the opening, although `c` is focused by now.
  open_layer(t.tree, one, Rect{1, 1, 1, 1}, t.b);
  EXPECT_EQ(t.tree.layers, (std::vector<NodeId>{two, one}));
  ASSERT_EQ(t.tree.layer_entries.size(), 2u);
  EXPECT_EQ(t.tree.layer_entries[0].owner, t.b);
  EXPECT_EQ(t.tree.layer_entries[0].focus_at_open, t.a);
  // Layers close from the top down, so the reopened `one` comes first.
  EXPECT_EQ(close_all_layers(t.tree), (std::vector<NodeId>{one, two}));
}

// A select (the owner) at the top left, its list open as a layer below it.
struct Dropdown : Three {
  NodeId list, item;
  Dropdown() {
    list = add_empty_child(tree, tree.root);
    item = add_stop(tree, list, Rect{0, 0, 100, 20});
    // The list covers y 60 to 160 and the owner ends at y 50, so a press on the owner is outside
    // the layer.
    open_layer(tree, list, Rect{0, 60, 100, 100}, a);
  }
};

TEST(UiLayers, APressOnTheOwnerOnlyClosesItsLayer) {
  Dropdown d;
  const PointerOutcome out = press_at(d.tree, 10, 10);
  EXPECT_EQ(out.closed_layers, (std::vector<NodeId>{d.list}));
  EXPECT_FALSE(out.target);
  EXPECT_FALSE(out.focus);
  EXPECT_FALSE(d.tree.captured);
  // The hover is still updated, although the press itself is not delivered.
  EXPECT_EQ(out.hover.entered, d.a);
}

TEST(UiLayers, APressElsewhereClosesAndIsDelivered) {
  Dropdown d;
  // (150, 10) is on `b`, which is neither in the list nor its owner, so one press both closes the
  // list and goes on to `b`.
  const PointerOutcome out = press_at(d.tree, 150, 10);
  EXPECT_EQ(out.closed_layers, (std::vector<NodeId>{d.list}));
  EXPECT_EQ(out.target, d.b);
  EXPECT_EQ(out.focus, (FocusChange{std::nullopt, d.b}));
  EXPECT_EQ(d.tree.captured, d.b);

  Dropdown inside;  // on the list: nothing closes
  const PointerOutcome in = press_at(inside.tree, 10, 65);
  EXPECT_TRUE(in.closed_layers.empty());
  EXPECT_EQ(in.target, inside.item);
  // The closing step on its own: a point in the list changes nothing, so the same layer is still
  // open for the next call.
  EXPECT_TRUE(close_layers_on_outside_press(inside.tree, 10, 65).empty());
  EXPECT_EQ(close_layers_on_outside_press(inside.tree, 390, 290), (std::vector<NodeId>{inside.list}));

  Dropdown nowhere;  // outside the root: every layer closes, nothing is hit
  // Set by hand, so that the press has a hovered node to leave.
  nowhere.tree.hovered = nowhere.c;
  const PointerOutcome none = press_at(nowhere.tree, 500, 500);
  EXPECT_EQ(none.closed_layers, (std::vector<NodeId>{nowhere.list}));
  EXPECT_EQ(none.hover.left, nowhere.c);
  EXPECT_FALSE(nowhere.tree.hovered);
  EXPECT_FALSE(none.target);
}

TEST(UiLayers, APressFocusesTheNearestFocusableUnlessAnAncestorIsDisabled) {
  UiTree tree;
  set_node_rect(tree, tree.root, Rect{0, 0, 100, 100});
  const NodeId button = add_stop(tree, tree.root, Rect{0, 0, 50, 50});
  const NodeId label = add_empty_child(tree, button);
  set_node_rect(tree, label, Rect{0, 0, 20, 20});
  EXPECT_EQ(press_at(tree, 5, 5).focus, (FocusChange{std::nullopt, button}));
  // Capture and focus go to different nodes: the label is the deepest node hit and takes the
  // capture, while the focus goes up to the button, the nearest stop.
  EXPECT_EQ(tree.captured, label);

  UiTree off;
  set_node_rect(off, off.root, Rect{0, 0, 100, 100});
  const NodeId group = add_empty_child(off, off.root);
  set_node_rect(off, group, Rect{0, 0, 100, 100});
  add_stop(off, group, Rect{0, 0, 50, 50});
  // Disabling the group is enough: the stop inside it is still under the pointer but gets no
  // focus.
  set_node_enabled(off, group, false);
  const PointerOutcome out = press_at(off, 5, 5);
  EXPECT_FALSE(out.focus);
  EXPECT_FALSE(off.focused);
}

TEST(UiLayers, WhileANodeHoldsTheCaptureHoverStaysInsideIt) {
  Three t;
  t.tree.captured = t.a;
  EXPECT_EQ(move_pointer(t.tree, 10, 10).hover.entered, t.a);
  // The pointer is over `b` now, but `a` holds the capture: `a` is left and `b` is not entered.
  const PointerOutcome away = move_pointer(t.tree, 150, 10);
  EXPECT_EQ(away.hover.left, t.a);
  EXPECT_FALSE(away.hover.entered);
  EXPECT_FALSE(t.tree.hovered);
  t.tree.captured.reset();
  EXPECT_EQ(move_pointer(t.tree, 150, 10).hover.entered, t.b);
  // Still inside `b`, so nothing is left or entered.
  const PointerOutcome same = move_pointer(t.tree, 160, 10);
  EXPECT_FALSE(same.hover.left || same.hover.entered);
}

TEST(UiLayers, AccessKeysAreLowerCasedBeforeTheLookup) {
  struct Case {
    char32_t key, typed;
    bool found;
  };
  // The last row adds 0x10000 to q. Its low 16 bits are the same, so a lookup that cut the code to
  // 16 bits would wrongly find the node.
  const Case cases[] = {
      {U'q', U'Q', true},
      {U'ä', U'Ä', true},            // above U+00BF: Unicode's mapping
      {U'д', U'Д', true},
      {U'\u00B5', U'\u00B5', true},  // micro sign: below the line, unchanged
      {U'ı', U'I', false},           // a dotless i is not what I lower-cases to
      {U'q', U'q' + 0x10000, false},
  };
  for (const Case& c : cases) {
    UiTree tree;
    const NodeId n = add_stop(tree, tree.root);
    node_at(tree, n).access_key = c.key;
    EXPECT_EQ(find_access_key_node(tree, c.typed).has_value(), c.found) << uint32_t(c.typed);
  }
}

// An anchor and the rectangle the drop-down gets, in bounds (0, 0, 400, 300).
TEST(UiLayers, AnAnchoredLayerGoesWhereThereIsRoom) {
  struct Case {
    const char* what;
    Rect anchor;
    float width, height;
    Rect want;
  };
  // The layer starts 4 below the anchor: 20 + 30 + 4 = 54. In the second row it starts at 200 and
  // 300 - 200 leaves exactly the 100 it needs, so it stays below. In the third, 274 leaves 26
  // below against 250 - 4 = 246 above, so it goes above, cut to 246. In the fourth, 176 below
  // beats 96 above.
  const Case cases[] = {
      {"below", {10, 20, 100, 30}, 100, 120, {10, 54, 100, 120}},
      {"room below exactly the height", {10, 176, 100, 20}, 100, 100, {10, 200, 100, 100}},
      {"more room above: above, cut", {10, 250, 100, 20}, 100, 400, {10, 0, 100, 246}},
      {"less room above: below, cut", {10, 100, 100, 20}, 100, 400, {10, 124, 100, 176}},
      {"moved left to end at the right edge", {350, 20, 40, 20}, 100, 50, {300, 44, 100, 50}},
      {"wider than the bounds: the left edge", {350, 20, 40, 20}, 500, 50, {0, 44, 500, 50}},
  };
  for (const Case& c : cases) {
    UiTree tree;
    set_node_rect(tree, tree.root, Rect{0, 0, 400, 300});
    const NodeId layer = add_empty_child(tree, tree.root);
    place_anchored_layer(tree, layer, c.anchor, c.width, c.height, std::nullopt);
    // Sideways the layer is moved, never cut: 350 + 100 passes the edge at 400, so x becomes 300.
    // At a width of 500 x would be -100 and is held at 0.
    EXPECT_EQ(node_at(tree, layer).rect, c.want) << c.what;
    EXPECT_EQ(tree.layers.back(), layer);
  }

  UiTree work;  // the work area wins over the root; a NaN bound leaves valid values
  set_node_rect(work, work.root, Rect{0, 0, 400, 300});
  work.work_area = Rect{0, 0, NAN, 1000};
  const NodeId layer = add_empty_child(work, work.root);
  // With the bottom at 1000 there is 1000 - 274 = 726 below, enough for the full 400. The root's
  // 300 would have sent the layer above and cut it. The NaN right edge leaves x at the anchor's
  // 10.
  place_anchored_layer(work, layer, Rect{10, 250, 100, 20}, 100, 400, std::nullopt);
  EXPECT_EQ(node_at(work, layer).rect, (Rect{10, 274, 100, 400}));
}

TEST(UiLayers, MoveNodeReordersAndRefusesCycles) {
  Three t;
  move_node(t.tree, t.b, t.tree.root, 0);
  EXPECT_EQ(node_at(t.tree, t.tree.root).children, (std::vector<NodeId>{t.b, t.a, t.c}));
  // An index past the end puts the node last.
  move_node(t.tree, t.b, t.tree.root, 5);
  EXPECT_EQ(node_at(t.tree, t.tree.root).children, (std::vector<NodeId>{t.a, t.c, t.b}));

  const NodeId child = add_empty_child(t.tree, t.a);
  move_node(t.tree, t.c, t.a, 0);
  EXPECT_EQ(node_at(t.tree, t.c).parent, t.a);
  EXPECT_EQ(node_at(t.tree, t.a).children, (std::vector<NodeId>{t.c, child}));

  // Cleared first, so that a refused move can be told from one that was carried out: it must leave
  // the flag at 0 and the parents as they are.
  t.tree.needs_layout = 0;
  move_node(t.tree, t.a, child, 0);  // under its own descendant
  move_node(t.tree, t.tree.root, t.a, 0);
  EXPECT_EQ(node_at(t.tree, t.a).parent, t.tree.root);
  EXPECT_EQ(t.tree.needs_layout, 0);
}

}  // namespace ui_layers_test
}  // namespace velk::kit
