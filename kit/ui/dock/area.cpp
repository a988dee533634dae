/*
 * Mirrors the dock tree as nodes in a window's UI tree and works out where a dragged panel would
 * land. A rebuild first brings the panel and central nodes back under the area node, removes the
 * containers and dividers it made last time, then walks the tree and records in `bindings` which
 * node stands for which path. The style pass turns those bindings into sizes, so it needs a layout
 * whose paths still match them. Drag queries leave the layout alone and change nothing but the
 * preview node.
 */
#include "kit/ui/dock/area.h"

#include <algorithm>
#include <cmath>

#include "kit/core/ui_tree.h"
#include "kit/core/ui_update.h"
#include "kit/ui/widgets/frames.h"

namespace velk::kit {
namespace {

// A divider node is 7 long, but with the overlap of -3 on both sides it takes up 7 - 3 - 3 = 1 in
// the split. That must stay equal to the divider length that layout_dock reckons with, or the
// nodes drift from the computed rectangles.
constexpr float kDividerLength = 7;
constexpr float kDividerOverlap = -3;

// The zero minimum and unbounded maximum leave the length to the width and height that callers set
// on top of this style.
NodeStyle base_style() {
  NodeStyle style;
  style.min_size = {0, 0};
  style.max_size = {kUnbounded, kUnbounded};
  style.margin = {0, 0, 0, 0};
  style.collapsible = false;
  style.align_self = kAlignUnset;
  return style;
}

void set_style(UiTree& tree, NodeId id, NodeStyle style) {
  node_at(tree, id).style = style;
  mark_node_dirty(tree, id);
}

// None is 255 and must be ruled out before the shift, which would be undefined for such a count.
// With allowed_sides 2, Bottom gives 2 >> 1 & 1 = 1 and Top gives 0.
bool allows(const DockPanel& panel, DockSide side) {
  return side != DockSide::None && (panel.allowed_sides >> static_cast<uint8_t>(side) & 1) != 0;
}

// The right and bottom edges are excluded, so a point on the border of two touching rectangles
// belongs to one of them.
bool contains(const Rect& r, float x, float y) { return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height; }

// Gives null for a path that no longer fits the tree, which lets the style pass skip an outdated
// binding.
const DockNode* node_at_path(const DockNode& root, const DockPath& path) {
  const DockNode* node = &root;
  for (uint64_t i : path) {
    if (node->kind != DockNodeKind::Split || i >= node->children.size()) return nullptr;
    node = &node->children[i];
  }
  return node;
}

// The rectangle is relative to the area's own corner. Right is the default case; None does not get
// here because allows() refuses it.
Rect preview_at_edge(DockSide side, float aw, float ah, float band) {
  switch (side) {
    case DockSide::Top: return {0, 0, aw, band};
    case DockSide::Bottom: return {0, ah - band, aw, band};
    case DockSide::Left: return {0, 0, band, ah};
    default: return {aw - band, 0, band, ah};
  }
}

// An edge drop that leaves the layout as it is.
bool changes_nothing(const DockLayout& layout, std::string_view panel, DockSide side) {
  const DockNode& root = layout.tree;
  // The root must already run along the side's axis. Otherwise the drop would wrap it in a new
  // split, which is a real change.
  if (root.kind != DockNodeKind::Split || root.axis != dock_side_axis(side) || root.children.empty()) return false;
  const DockNode& end = dock_side_after(side) ? root.children.back() : root.children.front();
  return end.kind == DockNodeKind::Group && end.panels.size() == 1 && end.panels[0] == panel;
}

// Tries the edges of the whole dock first and the group under the pointer second, so an outer edge
// band wins where the two overlap. The pointer is in layer coordinates; the preview comes out
// relative to the area.
std::optional<DockDropTarget> find_drop_target(DockArea& area, UiWindow& window, std::string_view id,
                                               std::optional<std::pair<float, float>> pointer) {
  const Rect a = node_layer_rect(window.tree, area.area);
  const DockPanel* panel = find_panel_by_name(area.panels, id);
  if (!panel || !pointer) return std::nullopt;
  const float d = pointer->first - a.x, e = pointer->second - a.y;
  // Written as a negated test so that a NaN coordinate also counts as outside.
  if (!(d >= 0 && d < a.width && e >= 0 && e < a.height)) return std::nullopt;
  const float aw = a.width, ah = a.height;
  DockSide side = dock_drop_side({0, 0, aw, ah}, d, e);
  // A side that is None or not allowed here is no failure: the search goes on with the group under
  // the pointer.
  if (allows(*panel, side)) {
    const bool vertical = dock_side_axis(side) == DockAxis::Column;
    const float extent = vertical ? ah : aw;
    const float band = std::min(panel->default_size, extent);
    if (changes_nothing(area.layout, id, side)) return std::nullopt;
    return DockDropTarget{std::nullopt, preview_at_edge(side, aw, ah, band), extent, side};
  }
  DockPlacement placement;
  // The layout is computed afresh from the area's rectangle on screen, with the origin at zero to
  // match d and e.
  layout_dock(area.layout.tree, {0, 0, aw, ah}, {}, placement);
  const auto group = std::find_if(placement.groups.begin(), placement.groups.end(),
                                  [&](const DockPathRect& g) { return contains(g.rect, d, e); });
  if (group == placement.groups.end()) return std::nullopt;
  const Rect g = group->rect;
  side = dock_drop_side(g, d, e);
  if (!allows(*panel, side)) return std::nullopt;
  std::vector<std::string> names = dock_group_names_at(area.layout.tree, group->path).value_or(std::vector<std::string>{});
  // A panel cannot dock beside itself, so a group holding nothing else is no target. The target is
  // named by a remaining panel and not by its path, because dock_panel_beside takes the dragged
  // panel out first and that can shift the paths.
  std::erase(names, std::string(id));
  if (names.empty()) return std::nullopt;
  const bool vertical = dock_side_axis(side) == DockAxis::Column;
  const float extent = vertical ? g.height : g.width;
  // One unit goes to the new divider and the panel gets at most half of the rest, as in
  // dock_panel_beside. A group 301 long and a default size of 200 give (301 - 1) * 0.5 = 150.
  float band = (extent - 1) * 0.5f;
  band = std::isnan(band) ? panel->default_size : std::min(panel->default_size, band);
  const float bh = std::min(band, g.height), bw = std::min(band, g.width);
  Rect preview;
  switch (side) {
    case DockSide::Top: preview = {g.x, g.y, g.width, bh}; break;
    case DockSide::Bottom: preview = {g.x, g.y + g.height - bh, g.width, bh}; break;
    case DockSide::Left: preview = {g.x, g.y, bw, g.height}; break;
    default: preview = {g.x + g.width - bw, g.y, bw, g.height}; break;
  }
  return DockDropTarget{names.front(), preview, extent, side};
}

}  // namespace

const DockPanel* find_panel_by_name(const std::vector<DockPanel>& panels, std::string_view id) {
  const auto it = std::find_if(panels.begin(), panels.end(), [&](const DockPanel& p) { return p.id == id; });
  return it == panels.end() ? nullptr : &*it;
}

// Builds the nodes anew instead of patching them. The bindings must be complete before the styles
// are applied, and the preview is moved last so that it follows the rebuilt nodes.
void rebuild_dock_nodes(DockArea& area, UiWindow& window) {
  UiTree& tree = window.tree;
  // Panels leave the old containers before those are removed.
  for (const DockPanel& panel : area.panels) {
    move_node(tree, panel.node, area.area, SIZE_MAX);
    set_node_visible(tree, panel.node, false);
  }
  move_node(tree, area.central, area.area, 0);
  for (NodeId id : area.created) {
    // A container is listed ahead of its dividers and nested containers, so an id may already be
    // gone when its turn comes.
    if (node_live(tree, id)) remove_ui_node(window, id);
  }
  area.created.clear();
  area.bindings.clear();
  const DockNode root = area.layout.tree;
  sync_dock_node(area, window, root, area.area, {});
  apply_dock_styles(area, window);
  move_node(tree, area.preview, area.area, SIZE_MAX);
}

// Adds the nodes for one subtree under `parent`, in child order. A group brings in just its shown
// panel; its other panels stay hidden, as the rebuild left them.
void sync_dock_node(DockArea& area, UiWindow& window, const DockNode& node, NodeId parent, const DockPath& path) {
  UiTree& tree = window.tree;
  switch (node.kind) {
    case DockNodeKind::Group: {
      // This also covers an empty group, where 0 >= 0 holds. Nothing is bound, so the style pass
      // has nothing to size for it.
      if (node.shown >= node.panels.size()) return;
      const DockPanel* panel = find_panel_by_name(area.panels, node.panels[node.shown]);
      if (!panel) return;
      move_node(tree, panel->node, parent, SIZE_MAX);
      set_node_visible(tree, panel->node, true);
      area.bindings.emplace_back(path, panel->node);
      return;
    }
    case DockNodeKind::Central:
      move_node(tree, area.central, parent, SIZE_MAX);
      area.bindings.emplace_back(path, area.central);
      return;
    case DockNodeKind::Split: {
      const NodeId container = add_fit_child(window, parent).id;
      node_at(tree, container).layout =
          ContainerLayout{.align_items = Align::Stretch, .justify = Align::Start,
                          .direction = node.axis == DockAxis::Row ? Direction::Row : Direction::Column};
      node_at(tree, container).hit_self = 0;
      area.created.push_back(container);
      const bool row = node.axis == DockAxis::Row;
      for (uint64_t i = 0; i < node.children.size(); ++i) {
        // Dividers go between children, so three children get two. The id is the index of the
        // child before the divider, the same numbering as DockSplitterPlace::index.
        if (i > 0) {
          const NodeId divider = add_empty_child(tree, container);
          Splitter splitter;
          splitter.path = path;
          splitter.id = i - 1;
          splitter.axis = row ? 0 : 1;
          node_at(tree, divider).widget = std::make_unique<Splitter>(std::move(splitter));
          NodeStyle style = base_style();
          const SizeSpec along{SizeKind::Fixed, kDividerLength}, across{SizeKind::Fill, 1};
          style.width = row ? along : across;
          style.height = row ? across : along;
          // The negative margins sit in slots 0 and 2 for a row and 1 and 3 for a column, so the
          // overlap works along the split and not across it.
          style.margin = row ? std::array<float, 4>{kDividerOverlap, 0, kDividerOverlap, 0}
                             : std::array<float, 4>{0, kDividerOverlap, 0, kDividerOverlap};
          set_style(tree, divider, style);
          node_at(tree, divider).raised = 1;
          area.created.push_back(divider);
        }
        DockPath child_path = path;
        child_path.push_back(i);
        sync_dock_node(area, window, node.children[i], container, child_path);
      }
      // Added after the recursion, which is what puts children ahead of their container in
      // `bindings`.
      area.bindings.emplace_back(path, container);
      return;
    }
  }
}

// Sizes the bound nodes from the layout. With a known area size, fixed children get the lengths
// layout_dock computed, which may be scaled down; without one they get their stored size.
void apply_dock_styles(DockArea& area, UiWindow& window) {
  std::optional<DockPlacement> placement;
  if (area.size) {
    placement.emplace();
    layout_dock(area.layout.tree, {0, 0, area.size->width, area.size->height}, {}, *placement);
  }
  for (const auto& [path, node] : area.bindings) {
    NodeStyle style = base_style();
    if (path.empty()) {
      style.width = style.height = {SizeKind::Fill, 1};
      set_style(window.tree, node, style);
      continue;
    }
    const DockPath parent_path(path.begin(), path.end() - 1);
    const DockNode* parent = node_at_path(area.layout.tree, parent_path);
    if (!parent || parent->kind != DockNodeKind::Split || path.back() >= parent->children.size()) continue;
    const DockNode& child = parent->children[path.back()];
    const bool row = parent->axis == DockAxis::Row;
    SizeSpec along{SizeKind::Fill, 1};
    if (!dock_node_has_central(*parent)) {
      // Without the central area the sizes are shares: 300 and 100 fill three quarters and one
      // quarter. The floor of 1 keeps a child of size zero from having no share.
      along = {SizeKind::Fill, std::max(child.size, 1.0f)};
    } else if (!dock_node_has_central(child)) {
      float length = child.size;
      if (placement) {
        for (const DockPathRect& entry : placement->nodes) {
          if (entry.path == path) {
            length = row ? entry.rect.width : entry.rect.height;
            break;
          }
        }
      }
      along = {SizeKind::Fixed, length};
    }
    style.width = row ? along : SizeSpec{SizeKind::Fill, 1};
    style.height = row ? SizeSpec{SizeKind::Fill, 1} : along;
    set_style(window.tree, node, style);
  }
}

void dock_area_sync(DockArea& area, UiWindow& window) {
  // The panel holding the focus is looked up before the rebuild, which hides panels and moves
  // their nodes. The pointer kept in `holder` stays good because the rebuild does not alter
  // `area.panels`.
  const std::optional<NodeId> focused = window.tree.focused;
  const DockPanel* holder = nullptr;
  if (focused && node_live(window.tree, *focused)) {
    for (const DockPanel& panel : area.panels) {
      if (in_subtree(window.tree, *focused, panel.node)) {
        holder = &panel;
        break;
      }
    }
  }
  rebuild_dock_nodes(area, window);
  if (holder && !node_at(window.tree, holder->node).shown) {
    window.focus_request = EventContext::FocusRequest{std::nullopt};
    request_window_repaint(window);
  }
}

// Meant to be called again as the pointer moves: each call places and shows the preview or hides
// it, so passing no pointer is a way to end the preview.
std::optional<DockDropTarget> dock_drop_target(DockArea& area, UiWindow& window, std::string_view panel,
                                               std::optional<std::pair<float, float>> pointer) {
  std::optional<DockDropTarget> target = find_drop_target(area, window, panel, pointer);
  if (target) {
    set_node_rect(window.tree, area.preview, target->preview);
    set_node_visible(window.tree, area.preview, true);
  } else {
    set_node_visible(window.tree, area.preview, false);
  }
  return target;
}

}  // namespace velk::kit
