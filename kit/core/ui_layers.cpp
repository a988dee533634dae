// Focus moves for Tab and the arrow keys, layers (opening, closing, the
// drop-down placement), pointer presses and moves, and access keys. Each
// changes the tree and answers what changed, for the caller to announce.

#include <algorithm>
#include <cmath>

#include "kit/core/ui_tree.h"
#include "kit/core/utf.h"

namespace velk::kit {
namespace ui_layers_detail {

// Looks at the node's own flags only; a caller that needs the ancestors too must walk them, as
// find_access_key_node does by skipping whole subtrees.
bool takes_input(const UiNode& node) { return node.shown && !node.concealed && node.enabled; }

// No id and an id that is not in the list both answer nothing, so callers need one check.
std::optional<size_t> position_of(const std::vector<NodeId>& list, std::optional<NodeId> id) {
  if (!id) return std::nullopt;
  const auto at = std::find(list.begin(), list.end(), *id);
  if (at == list.end()) return std::nullopt;
  return static_cast<size_t>(at - list.begin());
}

// The node and every ancestor are enabled.
bool enabled_chain(const UiTree& tree, NodeId id) {
  std::optional<NodeId> at = id;
  while (at) {
    const UiNode& node = node_at(tree, *at);
    if (!node.enabled) return false;
    at = node.parent;
  }
  return true;
}

// A press moves the focus to the nearest focusable node from the hit node up.
std::optional<FocusChange> focus_for_press(UiTree& tree, NodeId hit) {
  std::optional<NodeId> at = hit;
  while (at && !node_at(tree, *at).interactive) at = node_at(tree, *at).parent;
  // Nothing changes when no ancestor is focusable, when one at or above the found node is
  // disabled, or when that node already has the focus.
  if (!at || !enabled_chain(tree, *at) || tree.focused == at) return std::nullopt;
  return take_and_merge_focus(tree, at);
}

// Sets the hovered node, answering the change (both absent when unchanged).
HoverChange set_hovered(UiTree& tree, std::optional<NodeId> hovered) {
  HoverChange change{.x = tree.pointer_x, .y = tree.pointer_y};
  if (tree.hovered == hovered) return change;
  change.left = tree.hovered;
  change.entered = hovered;
  tree.hovered = hovered;
  return change;
}

}  // namespace ui_layers_detail

std::optional<FocusChange> focus_next(UiTree& tree, bool backwards) {
  const std::vector<NodeId> order = focus_order(tree);
  if (order.empty()) return std::nullopt;
  const size_t n = order.size();
  // Used when nothing is focused or the focus is outside the order: Tab starts at the first node,
  // Shift+Tab at the last.
  NodeId target = backwards ? order.back() : order.front();
  if (const std::optional<size_t> i = ui_layers_detail::position_of(order, tree.focused)) {
    // Wraps at both ends. Adding n before subtracting keeps the unsigned index from going below
    // zero: with 3 nodes, going back from 0 gives (0 + 3 - 1) % 3 = 2.
    target = backwards ? order[(*i + n - 1) % n] : order[(*i + 1) % n];
  }
  return take_and_merge_focus(tree, target);
}

std::optional<FocusChange> move_focus_in_scope(UiTree& tree, int64_t step) {
  if (!tree.focused) return std::nullopt;
  const std::optional<NodeId> scope = nearest_focus_scope(tree, *tree.focused);
  if (!scope) return std::nullopt;
  const std::vector<NodeId> list = scope_focusables(tree, *scope);
  const std::optional<size_t> at = ui_layers_detail::position_of(list, tree.focused);
  if (!at) return std::nullopt;
  // Clamped to the list without overflowing, whatever the step.
  const auto i = static_cast<int64_t>(*at);
  const auto last = static_cast<int64_t>(list.size()) - 1;
  // Compares the step with the room left before adding. With 5 nodes and i = 1, a step of 10
  // exceeds the 3 places left and gives 4, while a step of -3 is below -1 and gives 0.
  const int64_t target = step >= 0 ? (step > last - i ? last : i + step) : (step < -i ? 0 : i + step);
  // Already at the end: answering nothing lets the caller treat the key as not used for a move.
  if (target == i) return std::nullopt;
  return take_and_merge_focus(tree, list[static_cast<size_t>(target)]);
}

bool node_in_any_layer(const UiTree& tree, NodeId id) {
  std::optional<NodeId> at = id;
  while (at) {
    if (is_layer_root(tree, *at)) return true;
    at = node_at(tree, *at).parent;
  }
  return false;
}

void open_layer(UiTree& tree, NodeId id, Rect rect, std::optional<NodeId> owner) {
  node_at(tree, id);
  const auto entry = std::find_if(tree.layer_entries.begin(), tree.layer_entries.end(),
                                  [&](const LayerEntry& e) { return e.layer == id; });
  if (entry != tree.layer_entries.end()) {
    // Reopening an open layer changes its owner but keeps the focus recorded at the first opening,
    // so closing can still return there.
    entry->owner = owner;
  } else {
    tree.layer_entries.push_back(LayerEntry{owner, tree.focused, id});
  }
  // Removing before appending keeps each layer in the list once and makes a reopened one the top,
  // which is the end of the list.
  std::erase(tree.layers, id);
  tree.layers.push_back(id);
  UiNode& node = node_at(tree, id);
  node.rect = rect;
  node.shown = 1;
  mark_node_dirty(tree, id);
  tree.needs_paint = 1;
}

void close_layer(UiTree& tree, NodeId id) {
  node_at(tree, id);
  const bool focus_inside = tree.focused && in_subtree(tree, *tree.focused, id);
  // The hovered node is about to vanish under the pointer, so the hover is marked for a later
  // update instead of being changed here.
  if (tree.hovered && in_subtree(tree, *tree.hovered, id)) tree.hover_stale = 1;
  std::optional<NodeId> focus_at_open;
  const auto entry = std::find_if(tree.layer_entries.begin(), tree.layer_entries.end(),
                                  [&](const LayerEntry& e) { return e.layer == id; });
  if (entry != tree.layer_entries.end()) {
    focus_at_open = entry->focus_at_open;
    tree.layer_entries.erase(entry);
  }
  std::erase(tree.layers, id);
  node_at(tree, id).shown = 0;
  mark_node_dirty(tree, id);
  tree.needs_paint = 1;
  // A focus outside the layer stays where it is.
  if (!focus_inside) return;

  // Built after the layer is hidden and off the list, so the order reflects the tree without it.
  const std::vector<NodeId> order = focus_order(tree);
  std::optional<NodeId> target;
  // The focus from before the opening returns only if that node is still live and focusable;
  // otherwise the first node in the order takes it, or none when the order is empty.
  if (focus_at_open && node_live(tree, *focus_at_open) && ui_layers_detail::position_of(order, focus_at_open)) {
    target = focus_at_open;
  } else if (!order.empty()) {
    target = order.front();
  }
  // This function returns nothing, so the focus change is recorded in the tree.
  record_focus_change(tree, change_focus(tree, target));
}

std::vector<NodeId> close_all_layers(UiTree& tree) {
  std::vector<NodeId> closed;
  // Ends because close_layer takes the top off the list each time; the answer is therefore in
  // top-first order.
  while (!tree.layers.empty()) {
    const NodeId top = tree.layers.back();
    close_layer(tree, top);
    closed.push_back(top);
  }
  return closed;
}

std::vector<NodeId> close_layers_on_outside_press(UiTree& tree, float x, float y) {
  if (tree.layers.empty()) return {};
  const std::optional<NodeId> hit = hit_test_nodes(tree, x, y);
  if (hit && node_in_any_layer(tree, *hit)) return {};
  return close_all_layers(tree);
}

void place_anchored_layer(UiTree& tree, NodeId id, Rect anchor, float width, float height,
                          std::optional<NodeId> owner) {
  const Rect bounds = tree.work_area ? *tree.work_area : node_at(tree, tree.root).rect;
  // fmin and fmax keep the other operand when one is NaN.
  constexpr float kGap = 4;
  const float below_y = anchor.y + anchor.height + kGap;
  const float room_below = std::fmax(bounds.bottom() - below_y, 0.0f);
  float y = below_y;
  float h = height;
  // Written as a negation so that a NaN height enters this branch, where fmin replaces it with the
  // room.
  if (!(room_below >= height)) {
    const float room_above = std::fmax(anchor.y - kGap - bounds.y, 0.0f);
    // The side with more room wins and a tie stays below. With bounds from 0 to 600, an anchor at
    // y 500 of height 30 and a height of 200, below offers 66 and above 496, so the layer goes to
    // y = 500 - 4 - 200 = 296 at full height.
    if (room_below >= room_above) {
      h = std::fmin(height, room_below);
    } else {
      h = std::fmin(height, room_above);
      y = anchor.y - kGap - h;
    }
  }
  // The left edge is applied last, so a layer wider than the bounds starts at their left and
  // overflows to the right. In bounds from 0 to 800, an anchor at 700 with width 200 gives 600.
  const float x = std::fmax(std::fmin(anchor.x, bounds.right() - width), bounds.x);
  open_layer(tree, id, Rect{x, y, width, h}, owner);
}

PointerOutcome press_at(UiTree& tree, float x, float y) {
  tree.pointer_inside = true;
  tree.pointer_x = x;
  tree.pointer_y = y;
  const std::optional<NodeId> hit = hit_test_nodes(tree, x, y);
  PointerOutcome out{.hover = HoverChange{.x = x, .y = y}};

  // With no layers open, or a press inside one, nothing closes and the hover is not touched. A
  // press on nothing clears the capture.
  if (tree.layers.empty() || (hit && node_in_any_layer(tree, *hit))) {
    tree.captured = hit;
    if (hit) out.focus = ui_layers_detail::focus_for_press(tree, *hit);
    out.target = hit;
    return out;
  }
  if (!hit) {
    out.closed_layers = close_all_layers(tree);
    out.hover = ui_layers_detail::set_hovered(tree, std::nullopt);
    tree.captured.reset();
    return out;
  }
  // A press on a layer's owner (a select and its open list) only closes.
  bool owner_pressed = false;
  // Must run before the layers close, because closing erases the entries that name the owners.
  for (const LayerEntry& e : tree.layer_entries) {
    if (e.owner && in_subtree(tree, *hit, *e.owner)) owner_pressed = true;
  }
  out.closed_layers = close_all_layers(tree);
  out.hover = ui_layers_detail::set_hovered(tree, hit);
  // Without a target or focus change the owner does not see this press, so it cannot reopen the
  // layer that was just closed.
  if (owner_pressed) return out;
  tree.captured = hit;
  out.focus = ui_layers_detail::focus_for_press(tree, *hit);
  out.target = hit;
  return out;
}

PointerOutcome move_pointer(UiTree& tree, float x, float y) {
  tree.pointer_inside = true;
  tree.pointer_x = x;
  tree.pointer_y = y;
  std::optional<NodeId> hover = hit_test_nodes(tree, x, y);
  // While a node holds the capture, only it and its descendants can be hovered.
  if (hover && tree.captured && !in_subtree(tree, *hover, *tree.captured)) hover.reset();
  return PointerOutcome{.hover = ui_layers_detail::set_hovered(tree, hover)};
}

std::optional<NodeId> find_access_key_node(const UiTree& tree, char32_t c) {
  const char32_t key = simple_lowercase(c);
  // An open layer shuts out access keys everywhere but in the topmost one.
  const NodeId start = tree.layers.empty() ? tree.root : tree.layers.back();
  std::vector<NodeId> stack{start};
  while (!stack.empty()) {
    const NodeId id = stack.back();
    stack.pop_back();
    const UiNode& node = node_at(tree, id);
    // Skipping a node skips its whole subtree, so a key under a hidden or disabled ancestor never
    // matches. Other layer roots are passed over, but the starting layer itself is not.
    if (!ui_layers_detail::takes_input(node) || (id != start && is_layer_root(tree, id))) continue;
    if (node.access_key == key) return id;
    // Pushed in reverse so the first child is popped first, and the earliest match in tree order
    // wins.
    stack.insert(stack.end(), node.children.rbegin(), node.children.rend());
  }
  return std::nullopt;
}

}  // namespace velk::kit
