// Focus order and focus moves, capture release and the hover step. These
// never call widgets: what changes is recorded in the tree and announced by
// the window's next input step.
#include <algorithm>

#include "kit/core/ui_tree.h"

namespace velk::kit {
namespace {

bool takes_input(const UiNode& node) { return node.shown && !node.concealed && node.enabled; }

// An empty id is in no list, so callers can pass the focused or remembered node unchecked.
bool contains(const std::vector<NodeId>& list, std::optional<NodeId> id) {
  return id && std::find(list.begin(), list.end(), *id) != list.end();
}

// Pushes the children so that the first comes out first.
void push_children(std::vector<NodeId>& stack, const UiNode& node) {
  stack.insert(stack.end(), node.children.rbegin(), node.children.rend());
}

}  // namespace

// The search starts at the parent: a scope node belongs to the scope around it, not to itself.
std::optional<NodeId> nearest_focus_scope(const UiTree& tree, NodeId id) {
  std::optional<NodeId> at = node_at(tree, id).parent;
  while (at) {
    const UiNode& node = node_at(tree, *at);
    if (node.focus_scope) return at;
    at = node.parent;
  }
  return std::nullopt;
}

std::optional<FocusChange> change_focus(UiTree& tree, std::optional<NodeId> target) {
  if (target) {
    node_at(tree, *target);
    if (const std::optional<NodeId> scope = nearest_focus_scope(tree, *target)) {
      // Recorded even when the focus does not move, because focus_order uses it to pick the
      // scope's stop once the focus is elsewhere.
      node_at(tree, *scope).remembered_focus = target;
    }
  }
  if (tree.focused == target) return std::nullopt;
  FocusChange change{tree.focused, target};
  tree.focused = target;
  return change;
}

// Lists the focusable nodes below the scope in child order, parents before children. The scope
// itself is left out, nested scopes are walked through, and a hidden, concealed or disabled node
// drops its whole subtree.
std::vector<NodeId> scope_focusables(const UiTree& tree, NodeId scope) {
  std::vector<NodeId> found;
  std::vector<NodeId> stack;
  push_children(stack, node_at(tree, scope));
  while (!stack.empty()) {
    const NodeId id = stack.back();
    stack.pop_back();
    const UiNode& node = node_at(tree, id);
    if (!takes_input(node) || is_layer_root(tree, id)) continue;
    if (node.interactive) found.push_back(id);
    push_children(stack, node);
  }
  return found;
}

std::vector<NodeId> focus_order(const UiTree& tree) {
  // While a layer is open, the last one alone supplies the stops; the nodes beneath it cannot be
  // reached.
  const NodeId start = tree.layers.empty() ? tree.root : tree.layers.back();
  std::vector<NodeId> order;
  std::vector<NodeId> stack{start};
  while (!stack.empty()) {
    const NodeId id = stack.back();
    stack.pop_back();
    const UiNode& node = node_at(tree, id);
    if (!takes_input(node)) continue;
    // The start node is exempt from both tests: as a layer root it would otherwise be skipped, and
    // the order would be empty.
    if (id != start) {
      if (is_layer_root(tree, id)) continue;
      if (node.focus_scope) {
        const std::vector<NodeId> candidates = scope_focusables(tree, id);
        // A scope counts as one stop: the focused node if it is inside, else the remembered one if
        // it still takes input, else the first. With candidates A, B, C, focus outside and B
        // remembered, the stop is B.
        if (contains(candidates, tree.focused)) {
          order.push_back(*tree.focused);
        } else if (contains(candidates, node.remembered_focus)) {
          order.push_back(*node.remembered_focus);
        } else if (!candidates.empty()) {
          order.push_back(candidates.front());
        }
        continue;
      }
    }
    if (node.interactive) order.push_back(id);
    push_children(stack, node);
  }
  return order;
}

void record_focus_change(UiTree& tree, std::optional<FocusChange> change) {
  if (!change) return;
  // Changes not yet announced fold into one: A to B followed by B to C becomes A to C, and a
  // further move back to A cancels the record.
  FocusChange combined{tree.pending_focus ? tree.pending_focus->from : change->from, change->to};
  if (combined.from == combined.to) {
    tree.pending_focus.reset();
  } else {
    tree.pending_focus = combined;
  }
}

std::optional<FocusChange> take_and_merge_focus(UiTree& tree, std::optional<NodeId> target) {
  const std::optional<FocusChange> pending = std::exchange(tree.pending_focus, std::nullopt);
  std::optional<FocusChange> change = change_focus(tree, target);
  // The pending change is already taken out of the tree, so its origin must go into the result.
  // With A to B pending, target C gives A to C, target B gives A to B, and target A gives nothing.
  if (!pending) return change;
  if (pending->from == target) return std::nullopt;
  return FocusChange{pending->from, target};
}

void clear_focus_in_subtree(UiTree& tree, NodeId id) {
  if (!tree.focused || !in_subtree(tree, *tree.focused, id)) return;
  // Taken before the focus moves, since the old focused node marks where the search for a
  // successor begins.
  const std::vector<NodeId> order = focus_order(tree);
  auto outside = [&](NodeId stop) { return !in_subtree(tree, stop, id); };
  std::optional<NodeId> target;
  const auto at = std::find(order.begin(), order.end(), *tree.focused);
  if (at != order.end()) {
    auto after = std::find_if(at + 1, order.end(), outside);
    // Nothing outside follows, so the search wraps to the stops before the old one. It yields `at`
    // when there is none, and the focus is then cleared.
    if (after == order.end()) after = std::find_if(order.begin(), at, outside);
    if (after != at && after != order.end()) target = *after;
  } else {
    const auto first = std::find_if(order.begin(), order.end(), outside);
    if (first != order.end()) target = *first;
  }
  record_focus_change(tree, change_focus(tree, target));
}

void make_pointer_transparent(UiTree& tree, NodeId id) {
  node_at(tree, id);
  release_capture_in_subtree(tree, id);
  // Hit testing passes over a node with this flag together with its subtree.
  node_at(tree, id).pointer_transparent = 1;
}

std::optional<HoverChange> update_hover_target(UiTree& tree) {
  const bool stale = std::exchange(tree.hover_stale, 0) != 0;
  if (!stale || !tree.pointer_inside) return std::nullopt;
  std::optional<NodeId> hit = hit_test_nodes(tree, tree.pointer_x, tree.pointer_y);
  // During a capture, a node outside the captured subtree does not count as hovered.
  if (hit && tree.captured && !in_subtree(tree, *hit, *tree.captured)) hit.reset();
  HoverChange change{.x = tree.pointer_x, .y = tree.pointer_y};
  // Neither `left` nor `entered` is set here, which still differs from the empty result for a step
  // that did not run.
  if (hit == tree.hovered) return change;  // the same node, or none still
  change.left = tree.hovered;
  change.entered = hit;
  tree.hovered = hit;
  return change;
}

}  // namespace velk::kit
