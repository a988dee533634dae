// Random sequences of tree changes (add, remove, hide, disable, focus,
// capture, hover, layers, presses, node moves, delivery): the tree's links
// stay whole, and the focused, hovered and captured ids always name live nodes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/kit_core/fuzz_input.h"
#include "kit/core/ui_tree.h"

namespace {

using namespace velk::kit;

// Applies random changes to one tree for as long as input remains and checks the whole structure
// after each. A step reads a byte for the operation and one for a live node, then whatever the
// operation needs; an operation cut short by the end of the input reads zeros. Most changes go
// through the tree's functions, while a few write fields directly to reach states such as a
// captured node. Requests made during event delivery pile up in one context until the end.
constexpr size_t kMaxNodes = 256;

using velk::fuzz::check;
using velk::fuzz::Input;

// Pairs each used slot with its current generation, so ids of earlier nodes in a reused slot do
// not come back.
std::vector<NodeId> live_nodes(const UiTree& tree) {
  std::vector<NodeId> ids;
  for (uint32_t i = 0; i < tree.arena.size(); ++i) {
    if (tree.arena[i].node) ids.push_back(NodeId{i, tree.arena[i].generation});
  }
  return ids;
}

// Checks links from both ends: a node appears exactly once among its parent's children, and each
// child names that node as its parent. Only the root may lack a parent.
void check_tree(const UiTree& tree) {
  for (const std::optional<NodeId>& id : {tree.focused, tree.hovered, tree.captured, tree.lost_capture, tree.menu_bar}) {
    if (id) check(node_live(tree, *id));
  }
  for (const NodeId layer : tree.layers) check(node_live(tree, layer));
  for (const LayerEntry& e : tree.layer_entries) check(is_layer_root(tree, e.layer));
  size_t free_slots = 0;
  for (uint32_t i = 0; i < tree.arena.size(); ++i) {
    const UiTree::Slot& slot = tree.arena[i];
    if (!slot.node) {
      ++free_slots;
      continue;
    }
    const NodeId id{i, slot.generation};
    if (id == tree.root) {
      check(!slot.node->parent);
    } else {
      check(slot.node->parent && node_live(tree, *slot.node->parent));
      const auto& siblings = node_at(tree, *slot.node->parent).children;
      check(std::count(siblings.begin(), siblings.end(), id) == 1);
    }
    for (const NodeId child : slot.node->children) {
      check(node_live(tree, child) && node_at(tree, child).parent == id);
    }
  }
  // The free stack must be as long as the number of empty slots, and its entries must point at
  // such slots. Five slots with three nodes need two entries.
  check(free_slots == tree.free_stack.size());
  for (const uint32_t index : tree.free_stack) check(index < tree.arena.size() && !tree.arena[index].node);
  // The focus order may hold only live nodes that are interactive.
  for (const NodeId stop : focus_order(tree)) check(node_live(tree, stop) && node_at(tree, stop).interactive);
}

// Walks the ancestors of whatever lies under a few points.
void cursor_target(const UiTree& tree) {
  // The points lie on the diagonal of the 256 by 256 root, the last just inside its far corner.
  // Finding nothing is allowed; a hit must be live and below the root.
  for (const float p : {0.0f, 17.0f, 128.0f, 255.5f}) {
    if (const auto hit = hit_test_nodes(tree, p, p)) check(node_live(tree, *hit) && in_subtree(tree, *hit, tree.root));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UiTree tree;
  node_at(tree, tree.root).rect = {0, 0, 256, 256};
  tree.pointer_inside = true;
  EventContext context;
  Input in{data, size};
  while (in.more()) {
    const uint8_t op = in.byte() % 21;
    // Taken anew at each step, as the last operation may have added or removed nodes.
    const std::vector<NodeId> ids = live_nodes(tree);
    // Relies on at least one live node, which the root provides.
    const NodeId pick = ids[in.byte() % ids.size()];
    switch (op) {
      case 0:
        // At the limit the step adds nothing and leaves the bytes for the new node unread, so they
        // start the next step.
        if (ids.size() < kMaxNodes) {
          const NodeId id = add_empty_child(tree, pick);
          set_node_rect(tree, id, Rect{float(in.byte()), float(in.byte()), float(in.byte()), float(in.byte())});
          node_at(tree, id).interactive = in.byte() & 1;
        }
        break;
      case 1:
        remove_node(tree, pick);
        break;
      case 2:
        set_node_visible(tree, pick, in.byte() & 1);
        break;
      case 3:
        set_node_enabled(tree, pick, in.byte() & 1);
        break;
      case 4:
        // The change of focus is also recorded, as change_focus only returns it.
        record_focus_change(tree, change_focus(tree, (in.byte() & 1) ? std::optional<NodeId>(pick) : std::nullopt));
        break;
      case 5:
        take_and_merge_focus(tree, pick);
        break;
      case 6:
        tree.captured = pick;  // as a press takes it
        break;
      case 7:
        tree.pointer_x = in.byte();
        tree.pointer_y = in.byte();
        // The position was written straight into the fields, so the hover target has to be marked
        // out of date by hand.
        tree.hover_stale = 1;
        update_hover_target(tree);
        break;
      case 8:
        make_pointer_transparent(tree, pick);
        break;
      case 9:
        clear_focus_in_subtree(tree, pick);
        break;
      case 10:
        // The root cannot be a layer, and a node must not be listed as one twice. Both lists grow
        // together because the check wants each entry's layer to be a layer root.
        if (pick != tree.root && !is_layer_root(tree, pick)) {
          const NodeId owner = ids[in.byte() % ids.size()];
          tree.layers.push_back(pick);
          tree.layer_entries.push_back(LayerEntry{owner, tree.focused, pick});
        }
        break;
      case 11:
        node_at(tree, pick).focus_scope = in.byte() & 1;
        break;
      case 12: {
        const uint8_t kind = in.byte() % 25;
        // Draws kinds 0 to 24 but delivers 4 in place of 14.
        WidgetEvent e = WidgetEvent::pointer(static_cast<WidgetEventKind>(kind == 14 ? 4 : kind), in.byte(), in.byte());
        deliver_event(tree, pick, e, context);
        hit_test_nodes(tree, e.x, e.y);
        break;
      }
      case 13:
        // Gives 0.5, 1.5, 2.5 or 3.5, so the scale is never zero.
        node_at(tree, pick).scale = 0.5f + float(in.byte() % 4);
        set_scroll_offset(tree, pick, float(in.byte()), float(in.byte()));
        break;
      case 14: {
        // Up to 1020 each way, often larger than the node itself, so that there is something to
        // scroll.
        node_at(tree, pick).content_size = Size{float(in.byte()) * 4, float(in.byte()) * 4};
        node_at(tree, pick).clips = in.byte() & 1;
        scroll_into_view(tree, pick, Rect{0, 0, float(in.byte()), float(in.byte())}, float(in.byte() % 16));
        const Rect shown = node_visible_rect(tree, pick, node_layer_rect(tree, pick));
        // Written as a negation, so an empty rectangle passes and only a negative size stops the
        // run.
        check(!(shown.width < 0) && !(shown.height < 0));
        cursor_target(tree);
        break;
      }
      case 15:
        if (pick != tree.root) {
          const std::optional<NodeId> owner =
              (in.byte() & 1) ? std::optional<NodeId>(ids[in.byte() % ids.size()]) : std::nullopt;
          // The owner may be missing, and it may also be the placed node itself.
          place_anchored_layer(tree, pick, Rect{float(in.byte()), float(in.byte()), 20, 20}, float(in.byte()),
                               float(in.byte()), owner);
        }
        break;
      case 16:
        if (in.byte() & 1) {
          close_layer(tree, pick);
        } else {
          // Here the point alone decides what closes, and the picked node plays no part.
          close_layers_on_outside_press(tree, in.byte(), in.byte());
        }
        break;
      case 17: {
        const PointerOutcome out = press_at(tree, in.byte(), in.byte());
        // A press may find no target, but one it reports must still be live after the press.
        if (out.target) check(node_live(tree, *out.target));
        break;
      }
      case 18:
        move_pointer(tree, in.byte(), in.byte());
        break;
      case 19:
        if (in.byte() & 1) {
          focus_next(tree, in.byte() & 1);
        } else {
          // The signed byte moves focus either way, by up to 128 places back or 127 forward.
          move_focus_in_scope(tree, static_cast<int8_t>(in.byte()));
        }
        find_access_key_node(tree, in.byte());
        break;
      case 20:
        // The new parent may be the node itself or one below it, and the index up to 7 may lie
        // past the last child. Whatever the move does with these, the links must come out whole.
        move_node(tree, pick, ids[in.byte() % ids.size()], in.byte() % 8);
        break;
    }
    // Checking after each operation ties a broken link to the step that caused it.
    check_tree(tree);
  }
  // The queued requests may name nodes removed since, so they are sifted against the final tree.
  drop_dead_requests(context, tree);
  return 0;
}
