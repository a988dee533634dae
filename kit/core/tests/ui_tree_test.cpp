/*
 * Checks the node store of the UI tree and the calls that change it: ids and slot reuse,
 * rectangles, scrolling, layers, removal, visibility, capture and mounting. A change is mostly
 * recorded rather than acted on: flags on the tree, with layout stamps and measure caches on the
 * nodes, say what has to be redone. Many tests therefore bring those to a known state, make one
 * change and look at which of them moved. No test here runs the layout pass, so rectangles and
 * content sizes are written straight onto the nodes where needed.
 */
#include "kit/core/ui_tree.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kit/core/dialog_frame.h"
#include "kit/core/tests/ui_test_widgets.h"
#include "kit/core/ui_window.h"

namespace velk::kit {
namespace ui_tree_test {

using test::add_probe;
using test::push_layer;

// Building a tree raises these flags, so a test clears them just before the call it checks; what
// is raised afterwards came from that call. Stamps, caches and pending scrolls are left as they
// are.
void clear_flags(UiTree& tree) {
  tree.needs_layout = tree.needs_paint = tree.bounds_stale = tree.hover_stale = 0;
}

TEST(UiTree, FreshDialogTree) {
  NewUiTree made = new_ui_tree(144);
  const UiTree& tree = made.window.tree;
  EXPECT_EQ(tree.root, (NodeId{0, 0}));
  const UiNode& root = node_at(tree, tree.root);
  EXPECT_EQ(root.rect, (Rect{0, 0, 420, 10000}));
  ASSERT_TRUE(root.layout);
  EXPECT_EQ(root.layout->align_items, Align::Stretch);
  EXPECT_EQ(root.layout->direction, Direction::Column);
  // The nesting is root, frame, then body and button row as the frame's two children, in that
  // order because the order of children is the order of placing.
  ASSERT_EQ(root.children, std::vector<NodeId>{made.frame});

  const UiNode& frame = node_at(tree, made.frame);
  ASSERT_TRUE(frame.style);
  EXPECT_EQ(frame.style->width, (SizeSpec{SizeKind::Fill, 1.0f}));
  EXPECT_EQ(frame.style->height.kind, SizeKind::Fit);
  EXPECT_EQ(frame.style->max_size.width, kUnbounded);
  EXPECT_EQ(frame.style->align_self, kAlignUnset);
  EXPECT_EQ(frame.widget->type_id(), type_id_of<DialogFrame>());
  EXPECT_EQ(frame.children, (std::vector<NodeId>{made.body, made.buttons}));
  EXPECT_NE(made.body, made.buttons);

  const UiNode& body = node_at(tree, made.body);
  EXPECT_EQ(body.style->width, (SizeSpec{SizeKind::Fill, 1.0f}));
  EXPECT_EQ(body.layout->padding, (std::array<float, 4>{24, 24, 24, 18}));
  const UiNode& row = node_at(tree, made.buttons);
  EXPECT_EQ(row.style->height, (SizeSpec{SizeKind::Fixed, 60.0f}));
  EXPECT_EQ(row.layout->direction, Direction::Row);
  EXPECT_EQ(row.layout->justify, Align::End);
  EXPECT_EQ(row.layout->gap, 8.0f);

  // A new tree starts with its work pending, so the first pass runs without anyone marking a node.
  EXPECT_TRUE(tree.needs_layout && tree.needs_paint && tree.bounds_stale);
  // 144 dots per inch over the standard 96 is 1.5.
  EXPECT_FLOAT_EQ(made.window.ui_scale, 1.5f);
  EXPECT_FALSE(tree.hovered || tree.captured || tree.focused);
}

TEST(UiTree, WindowIdsCountUp) {
  const UiWindow a;
  const UiWindow b;
  EXPECT_GT(a.window_id, 0u);
  // Holds as long as nothing else makes a UiWindow between the two lines above.
  EXPECT_EQ(b.window_id, a.window_id + 1);
}

TEST(UiTree, ReusedSlotGetsNextGeneration) {
  UiTree tree;
  const NodeId a = add_empty_child(tree, tree.root);
  const NodeId b = add_empty_child(tree, tree.root);
  remove_node(tree, a);
  remove_node(tree, b);
  // The last freed slot is reused first.
  const NodeId c = add_empty_child(tree, tree.root);
  // The index comes back with the generation one higher, which is what tells an old id for the
  // slot from the new one.
  EXPECT_EQ(c, (NodeId{b.index, b.generation + 1}));
  const NodeId d = add_empty_child(tree, tree.root);
  EXPECT_EQ(d, (NodeId{a.index, a.generation + 1}));
  // The root and two slots: removing and adding again did not grow the arena.
  EXPECT_EQ(tree.arena.size(), 3u);
  EXPECT_FALSE(node_live(tree, a));
  EXPECT_TRUE(node_live(tree, c));
  // Here b and c share an index, so the generation alone catches the old id. Code that may hold an
  // old id has to ask node_live first, as the other calls stop the program.
  EXPECT_DEATH(node_at(tree, b), "a removed node");
  EXPECT_DEATH(set_node_visible(tree, a, false), "a removed node");
}

TEST(UiTree, FreedSlotIdDies) {
  UiTree tree;
  const NodeId a = add_empty_child(tree, tree.root);
  remove_node(tree, a);
  // The slot is free and not yet reused, unlike above, so the check cannot depend on a newer node
  // living there.
  EXPECT_DEATH(mark_node_dirty(tree, a), "a removed node");
  EXPECT_DEATH(add_empty_child(tree, a), "a removed node");
}

TEST(UiTree, RemovingTheRootDoesNothing) {
  UiTree tree;
  const NodeId a = add_empty_child(tree, tree.root);
  clear_flags(tree);
  // Ignored without any signal: no slot is freed and no repaint is asked for, and the root's
  // children stay.
  remove_node(tree, tree.root);
  EXPECT_TRUE(node_live(tree, tree.root));
  EXPECT_TRUE(node_live(tree, a));
  EXPECT_EQ(tree.needs_paint, 0);
  EXPECT_TRUE(tree.free_stack.empty());
}

TEST(UiTree, SetNodeRectFlagMatrix) {
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    Rect to;
    bool layout, paint, stamps_cleared;
  };
  // A move asks for a repaint and new bounds. A changed width or height also asks for a layout.
  // NaN differs from the old value, so it counts as a change on whichever side of that split it
  // falls.
  const Case cases[] = {
      {"same", {5, 5, 10, 10}, false, false, false},
      {"moved", {7, 8, 10, 10}, false, true, false},
      {"resized", {5, 5, 11, 10}, true, true, true},
      {"taller", {5, 5, 10, 12}, true, true, true},
      {"nan position", {nan, 5, 10, 10}, false, true, false},
      {"nan width", {5, 5, nan, 10}, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UiTree tree;
    const NodeId parent = add_empty_child(tree, tree.root);
    const NodeId child = add_empty_child(tree, parent);
    // Written directly, so that the starting rectangle goes round the call being checked.
    node_at(tree, child).rect = {5, 5, 10, 10};
    for (const NodeId id : {tree.root, parent, child}) node_at(tree, id).layout_stamp = Size{1, 1};
    // A blank entry is enough, since the test asks just whether it survives.
    node_at(tree, parent).measure_cache.entries.push_back({});
    clear_flags(tree);
    set_node_rect(tree, child, c.to);
    EXPECT_EQ(tree.needs_layout, c.layout);
    EXPECT_EQ(tree.needs_paint, c.paint);
    EXPECT_EQ(tree.bounds_stale, c.paint);
    for (const NodeId id : {tree.root, parent, child}) {
      // A resize clears stamps from the node up to the root, since a layout that found a matching
      // stamp on an ancestor could skip the subtree below it.
      EXPECT_EQ(!node_at(tree, id).layout_stamp.has_value(), c.stamps_cleared);
    }
    EXPECT_EQ(node_at(tree, parent).measure_cache.entries.size(), 1u);  // caches stay
  }
}

TEST(UiTree, ScrollOffsetClampsAndKeepsOnePendingRequest) {
  UiTree tree;
  const NodeId n = add_empty_child(tree, tree.root);
  UiNode& node = node_at(tree, n);
  node.rect = {0, 0, 100, 100};
  node.content_size = {100, 400};
  struct Case {
    float x, y, want_x, want_y;
  };
  // The content is as wide as the node and 300 taller, so x has a range of 0 and y runs from 0 to
  // 300. NaN passes neither bound in a plain comparison and has to end as 0.
  const Case cases[] = {{-50, -50, 0, 0}, {30, 120, 0, 120}, {0, 1000, 0, 300}, {0, std::nanf(""), 0, 0}};
  tree.needs_layout = 0;
  for (const Case& c : cases) {
    set_scroll_offset(tree, n, c.x, c.y);
    EXPECT_EQ(node_at(tree, n).scroll_x, c.want_x);
    EXPECT_EQ(node_at(tree, n).scroll_y, c.want_y);
  }
  EXPECT_TRUE(tree.pending_scrolls.empty());

  // With a layout pending the content size may still change, so the raw request is kept beside the
  // offset clamped for now. The second request replaces the first for the same node; two of them
  // would be replayed one after the other.
  tree.needs_layout = 1;
  set_scroll_offset(tree, n, 0, 50);
  set_scroll_offset(tree, n, -5, 900);
  ASSERT_EQ(tree.pending_scrolls.size(), 1u);
  EXPECT_EQ(tree.pending_scrolls[0].node, n);
  EXPECT_EQ(tree.pending_scrolls[0].x, -5);
  EXPECT_EQ(tree.pending_scrolls[0].y, 900);
  EXPECT_EQ(node_at(tree, n).scroll_y, 300);
}

TEST(UiTree, ScrollChangeMakesHoverStaleOnlyWithPointerInside) {
  UiTree tree;
  const NodeId n = add_empty_child(tree, tree.root);
  node_at(tree, n).rect = {0, 0, 100, 100};
  node_at(tree, n).content_size = {100, 400};
  clear_flags(tree);
  set_scroll_offset(tree, n, 0, 10);
  EXPECT_EQ(tree.hover_stale, 0);
  EXPECT_EQ(tree.needs_paint, 1);
  // Scrolling moves content under a resting pointer, so the hovered node may be a different one.
  // With the pointer outside there is nothing to look up again.
  tree.pointer_inside = true;
  set_scroll_offset(tree, n, 0, 20);
  EXPECT_EQ(tree.hover_stale, 1);
}

TEST(UiTree, ScrollIntoView) {
  UiTree tree;
  const NodeId list = add_empty_child(tree, tree.root);
  node_at(tree, list).rect = {0, 0, 100, 100};
  node_at(tree, list).content_size = {100, 1000};
  const NodeId row = add_empty_child(tree, list);
  node_at(tree, row).rect = {0, 300, 100, 20};
  tree.needs_layout = 0;

  // The rectangle is in the row's own coordinates. The list scrolls no further than needed: the
  // row's bottom at 320 plus the margin of 4 meets the viewport's bottom at 224 + 100.
  scroll_into_view(tree, row, Rect{0, 0, 100, 20}, 4);  // below the viewport
  EXPECT_EQ(node_at(tree, list).scroll_y, 300 + 20 + 4 - 100);
  scroll_into_view(tree, row, Rect{0, 0, 100, 20}, 4);  // now visible: unchanged
  EXPECT_EQ(node_at(tree, list).scroll_y, 224);
  // At offset 224 a row at 50 lies above the viewport, so now its top edge decides: 50 - 4 = 46.
  node_at(tree, row).rect.y = 50;
  scroll_into_view(tree, row, Rect{0, 0, 100, 20}, 4);  // above it
  EXPECT_EQ(node_at(tree, list).scroll_y, 46);
}

TEST(UiTree, ScrollIntoViewScrollsEveryAncestorUpToALayerRoot) {
  for (const bool layer : {false, true}) {
    SCOPED_TRACE(layer ? "inner is a layer root" : "plain");
    UiTree tree;
    const NodeId outer = add_empty_child(tree, tree.root);
    node_at(tree, outer).rect = {0, 0, 100, 100};
    node_at(tree, outer).content_size = {100, 1000};
    const NodeId inner = add_empty_child(tree, outer);
    node_at(tree, inner).rect = {0, 200, 100, 100};
    node_at(tree, inner).content_size = {100, 500};
    const NodeId item = add_empty_child(tree, inner);
    node_at(tree, item).rect = {0, 300, 100, 20};
    if (layer) push_layer(tree, inner);
    tree.needs_layout = 0;
    scroll_into_view(tree, item, Rect{0, 0, 100, 20}, 0);
    // The item ends at 320 in a viewport of 100, so the inner node scrolls by 220.
    EXPECT_EQ(node_at(tree, inner).scroll_y, 220);
    // After that the item ends at 100 within inner, which is 200 + 100 = 300 in outer, so outer
    // scrolls by 200. A layer root is not placed by its parents, so scrolling them would not help,
    // and the walk ends there.
    EXPECT_EQ(node_at(tree, outer).scroll_y, layer ? 0 : 200);
  }
}

TEST(UiTree, LayerAndVisibleRects) {
  UiTree tree;
  const NodeId panel = add_empty_child(tree, tree.root);
  node_at(tree, panel).rect = {10, 20, 100, 100};
  node_at(tree, panel).content_size = {100, 500};
  node_at(tree, panel).scroll_y = 200;
  const NodeId item = add_empty_child(tree, panel);
  node_at(tree, item).rect = {5, 250, 50, 30};
  node_at(tree, item).paint_offset_x = 2;
  // Across 10 + 5 + 2 = 17, where the paint offset counts; down 20 + 250 - 200 = 70, where the
  // panel's scroll is taken off.
  EXPECT_EQ(node_layer_rect(tree, item), (Rect{17, 70, 50, 30}));
  EXPECT_EQ(node_visible_rect(tree, item, node_layer_rect(tree, item)), (Rect{17, 70, 50, 30}));

  node_at(tree, item).rect.y = 10;  // scrolled out above
  const Rect out = node_layer_rect(tree, item);
  // The item is at 20 + 10 - 200 = -170, wholly above the panel. The answer keeps its position and
  // has an empty size.
  EXPECT_EQ(node_visible_rect(tree, item, out), (Rect{out.x, out.y, 0, 0}));

  node_at(tree, item).rect.y = 290;  // half out at the bottom
  // The item runs from 110 to 140 and the panel ends at 120, so 10 of its 30 remain.
  EXPECT_EQ(node_visible_rect(tree, item, node_layer_rect(tree, item)), (Rect{17, 110, 50, 10}));

  // A layer root's rectangle is its own; nodes in it are placed relative to it.
  const NodeId layer = add_empty_child(tree, panel);
  node_at(tree, layer).rect = {300, 300, 50, 50};
  push_layer(tree, layer);
  const NodeId inner = add_empty_child(tree, layer);
  node_at(tree, inner).rect = {1, 2, 3, 4};
  // The layer is a child of the panel, yet neither the panel's position nor its scroll of 200
  // enters.
  EXPECT_EQ(node_layer_rect(tree, layer), (Rect{300, 300, 50, 50}));
  EXPECT_EQ(node_layer_rect(tree, inner), (Rect{301, 302, 3, 4}));
}

TEST(UiTree, RemovalClearsPointerStateLayersLinksAndHandlers) {
  UiWindow window;
  UiTree& tree = window.tree;
  const NodeId keep = add_empty_child(tree, tree.root);
  const NodeId gone = add_empty_child(tree, tree.root);
  const NodeId a = add_empty_child(tree, gone);
  const NodeId b = add_empty_child(tree, a);
  const NodeId c = add_empty_child(tree, gone);
  const NodeId owned_layer = add_empty_child(tree, keep);
  const NodeId inner_layer = add_empty_child(tree, gone);
  const NodeId other_layer = add_empty_child(tree, keep);
  // The owner b is inside the removed subtree while the layer itself is outside. The layer has to
  // close with its owner, so it leaves the stack and is hidden, but its node stays alive under
  // keep.
  push_layer(tree, owned_layer, b);
  push_layer(tree, inner_layer);
  push_layer(tree, other_layer, keep);
  // These name nodes below gone, not gone itself, so the clearing has to cover the whole subtree.
  tree.hovered = b;
  tree.captured = c;
  tree.lost_capture = a;
  tree.menu_bar = a;
  // A link goes when either end goes: the first loses its target, the third its bar, and the
  // middle one stays.
  tree.scroll_bar_links = {{keep, a, 1}, {keep, keep, 0}, {c, keep, 0}};
  on_message<int>(window, b, [](UiWindow&, NodeId, int&) {});
  on_message<int>(window, keep, [](UiWindow&, NodeId, int&) {});
  const size_t arena = tree.arena.size();

  // The window's own removal call is used because message handlers are stored in the window,
  // beside the tree. One left for b would belong to a dead id.
  remove_ui_node(window, gone);

  EXPECT_FALSE(tree.hovered || tree.captured || tree.lost_capture || tree.menu_bar);
  EXPECT_EQ(tree.layers, std::vector<NodeId>{other_layer});
  ASSERT_EQ(tree.layer_entries.size(), 1u);
  EXPECT_EQ(tree.layer_entries[0].layer, other_layer);
  EXPECT_TRUE(node_live(tree, owned_layer));
  EXPECT_EQ(node_at(tree, owned_layer).shown, 0);  // its owner went
  EXPECT_EQ(node_at(tree, other_layer).shown, 1);
  ASSERT_EQ(tree.scroll_bar_links.size(), 1u);
  EXPECT_EQ(tree.scroll_bar_links[0].axis, 0);
  EXPECT_EQ(tree.scroll_bar_links[0].target, keep);
  EXPECT_EQ(window.message_handlers.size(), 1u);
  EXPECT_TRUE(message_handler(window, keep, type_id_of<int>()));
  for (const NodeId id : {gone, a, b, c, inner_layer}) EXPECT_FALSE(node_live(tree, id));
  // The five are gone, a, b, c and inner_layer.
  EXPECT_EQ(tree.free_stack.size(), 5u);
  EXPECT_EQ(node_at(tree, tree.root).children, (std::vector<NodeId>{keep}));

  // Rebuilding the same number of nodes reuses the slots.
  for (int i = 0; i < 5; ++i) add_empty_child(tree, keep);
  EXPECT_EQ(tree.arena.size(), arena);
}

TEST(UiTree, HidingAStyledNodeRemeasuresItsParentChain) {
  UiTree tree;
  const NodeId parent = add_empty_child(tree, tree.root);
  const NodeId styled = add_empty_child(tree, parent);
  const NodeId plain = add_empty_child(tree, parent);
  node_at(tree, styled).style = NodeStyle{};
  // Gives the four nodes a blank cache entry and a stamp, so that each step can show what its call
  // dropped. It runs before each step, as the one before has used them up.
  auto prime = [&] {
    for (const NodeId id : {tree.root, parent, styled, plain}) {
      node_at(tree, id).measure_cache.entries.assign(1, {});
      node_at(tree, id).layout_stamp = Size{1, 1};
    }
    clear_flags(tree);
  };
  prime();
  // A styled node counts in its parent's size, so hiding it makes the measured sizes wrong all the
  // way up to the root.
  set_node_visible(tree, styled, false);
  EXPECT_TRUE(node_at(tree, parent).measure_cache.entries.empty());
  EXPECT_TRUE(node_at(tree, tree.root).measure_cache.entries.empty());
  EXPECT_TRUE(tree.needs_layout && tree.needs_paint);

  prime();
  set_node_visible(tree, plain, false);  // no style: stamps only, caches kept
  EXPECT_EQ(node_at(tree, parent).measure_cache.entries.size(), 1u);
  EXPECT_FALSE(node_at(tree, parent).layout_stamp);
  EXPECT_FALSE(node_at(tree, plain).layout_stamp);
  EXPECT_TRUE(tree.needs_layout && tree.needs_paint);

  prime();
  set_node_visible(tree, plain, false);  // already hidden
  EXPECT_FALSE(tree.needs_layout || tree.needs_paint);
}

TEST(UiTree, DisablingTheCaptureHolderRecordsItAsLost) {
  UiTree tree;
  const NodeId panel = add_empty_child(tree, tree.root);
  const NodeId button = add_empty_child(tree, panel);
  tree.captured = button;
  clear_flags(tree);
  // The parent is disabled, not the holder: a disabled ancestor is enough to end the capture. The
  // id moves to lost_capture instead of just being cleared.
  set_node_enabled(tree, panel, false);
  EXPECT_FALSE(tree.captured);
  EXPECT_EQ(tree.lost_capture, button);
  EXPECT_EQ(tree.needs_paint, 1);
  EXPECT_EQ(tree.needs_layout, 0);  // enabling never marks layout

  clear_flags(tree);
  // Already disabled, so nothing changes and no repaint is asked for.
  set_node_enabled(tree, panel, false);
  EXPECT_EQ(tree.needs_paint, 0);
}

TEST(UiTree, HidingTheCaptureHolderRecordsItAsLost) {
  UiTree tree;
  const NodeId button = add_empty_child(tree, tree.root);
  const NodeId other = add_empty_child(tree, tree.root);
  tree.captured = button;
  // A sibling is not among the holder's parents, so hiding it leaves the capture alone.
  set_node_visible(tree, other, false);
  EXPECT_EQ(tree.captured, button);
  set_node_visible(tree, button, false);
  EXPECT_FALSE(tree.captured);
  EXPECT_EQ(tree.lost_capture, button);
}

TEST(UiTree, MarkingDirtyWhileMeasuringStops) {
  UiTree tree;
  const NodeId a = add_empty_child(tree, tree.root);
  // Stands for a measure that is still running. The flag is on the root while a is the node
  // marked, so the stop comes on the way up through the parents.
  node_at(tree, tree.root).measure_cache.in_use = true;
  EXPECT_DEATH(mark_node_dirty(tree, a), "already borrowed");
}

TEST(UiTree, WidgetMountRunsBeforeTheWidgetIsBoxed) {
  struct Builder final : WidgetOf<Builder> {
    NodeId child;
    bool interactive() const override { return true; }
    void mount(UiTree& tree, NodeId self) override {
      // During mount the node still holds a placeholder, so mount must not reach its own widget
      // through the tree. The node itself already exists and can take children.
      EXPECT_EQ(node_at(tree, self).widget->type_id(), type_id_of<EmptyWidget>());
      child = add_empty_child(tree, self);
    }
  };
  UiTree tree;
  const NodeId id = add_widget_with_rect(tree, tree.root, Rect{1, 2, 3, 4}, Builder{});
  const UiNode& node = node_at(tree, id);
  EXPECT_EQ(node.widget->type_id(), type_id_of<Builder>());
  // The node carries the widget's answer as a flag of its own, taken from the real widget and not
  // from the placeholder.
  EXPECT_EQ(node.interactive, 1);
  EXPECT_EQ(node.rect, (Rect{1, 2, 3, 4}));
  // Fields that mount sets go along when the widget is boxed: child was written before and is read
  // back here from the node.
  EXPECT_EQ(node.children, std::vector<NodeId>{static_cast<const Builder&>(*node.widget).child});
}

TEST(UiTree, FirstChild) {
  UiTree tree;
  const NodeId a = add_empty_child(tree, tree.root);
  add_empty_child(tree, tree.root);
  EXPECT_EQ(node_first_child(tree, tree.root), a);
  // There is no id to answer for an empty list, so the caller must know that a child exists.
  EXPECT_DEATH(node_first_child(tree, a), "without children");
}

TEST(UiTree, ChildWalkSkipsHiddenConcealedAndLayerRoots) {
  UiTree tree;
  const NodeId a = add_empty_child(tree, tree.root);
  const NodeId b = add_empty_child(tree, tree.root);
  const NodeId c = add_empty_child(tree, tree.root);
  const NodeId d = add_empty_child(tree, tree.root);
  node_at(tree, a).rect = {1, 2, 3, 4};
  // Two separate flags with the same effect on the walk: shown is what set_node_visible changes,
  // while concealed is what a collapsing row sets.
  node_at(tree, b).shown = 0;
  node_at(tree, c).concealed = 1;
  push_layer(tree, d);
  // The children are placed from 10, 20, so a at 1, 2 comes out at 11, 22.
  ChildWalk walk{tree, node_at(tree, tree.root).children, 10, 20};
  const auto first = next_flagged_node(walk);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->first, a);
  EXPECT_EQ(first->second, (Rect{11, 22, 3, 4}));
  // One call passes over b, c and d and reaches the end, which is an empty answer.
  EXPECT_FALSE(next_flagged_node(walk));
}

}  // namespace ui_tree_test
}  // namespace velk::kit
