/*
 * Keeps the dock tree in shape while panels are docked, removed, hidden or floated, and divides a
 * rectangle among its nodes. Operations find a panel by id, turn that into a path of child
 * indices, edit the node there and then normalise the tree. Normalising can shift indices, so a
 * path is good just until the next change and is looked up again after it. Removing a panel
 * records its place in the root split, and docking it again erases that record. Layout works from
 * the root down and only reads the tree.
 */
#include "kit/ui/dock/dock.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace velk::kit {
namespace {

// The order must follow the DockSide values, since both conversions use the index as the enum
// value.
constexpr std::array<std::string_view, 4> kSideWords = {"top", "bottom", "left", "right"};
// The central area keeps this much of a split while the length allows.
constexpr float kCentralMinimum = 120;
// The divider styles in area.cpp and the `extent - 1` in the drop code count on this same length.
constexpr float kDivider = 1;
// An edge band is a quarter of the rectangle's length, up to the maximum: 400 gives 100, and from
// 480 on it stays at 120.
constexpr float kBandShare = 0.25f;
constexpr float kBandMaximum = 120;

// IEEE 754 total order, as an integer key.
int32_t total_order_key(float v) {
  const auto bits = std::bit_cast<int32_t>(v);
  // Flipping all bits but the sign of a negative float makes a larger magnitude sort lower, so
  // that -2 comes before -1 as integers. Positive floats already sort correctly by their bits.
  return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
}

// `path` is one buffer shared by the whole recursion: each step is pushed before the descent and
// popped after it, and a hit stores a copy.
void collect_panel_paths(const DockNode& node, std::string_view panel, DockPath& path, std::vector<DockPath>& out) {
  switch (node.kind) {
    case DockNodeKind::Group:
      if (std::find(node.panels.begin(), node.panels.end(), panel) != node.panels.end()) out.push_back(path);
      return;
    case DockNodeKind::Split:
      for (size_t i = 0; i < node.children.size(); ++i) {
        path.push_back(i);
        collect_panel_paths(node.children[i], panel, path, out);
        path.pop_back();
      }
      return;
    case DockNodeKind::Central:
      return;
  }
}

bool find_central(const DockNode& node, DockPath& path) {
  if (node.kind == DockNodeKind::Central) return true;
  if (node.kind != DockNodeKind::Split) return false;
  for (size_t i = 0; i < node.children.size(); ++i) {
    path.push_back(i);
    // Returns before the pop, so on success `path` still holds the steps to the central area. On
    // failure it is back to what the caller passed in.
    if (find_central(node.children[i], path)) return true;
    path.pop_back();
  }
  return false;
}

void collect_names(const DockNode& node, std::vector<std::string>& out) {
  if (node.kind == DockNodeKind::Group) out.insert(out.end(), node.panels.begin(), node.panels.end());
  for (const DockNode& child : node.children) collect_names(child, out);
}

// Paths come from the same tree, so every step is a split child.
DockNode& node_at_path(DockNode& root, const DockPath& path) {
  DockNode* node = &root;
  // The indices are not checked, so the path must have been looked up since the last change to the
  // tree.
  for (uint64_t i : path) node = &node->children[i];
  return *node;
}

std::optional<size_t> central_child(const DockNode& split) {
  for (size_t i = 0; i < split.children.size(); ++i) {
    if (dock_node_has_central(split.children[i])) return i;
  }
  return std::nullopt;
}

// `key` picks the panel id out of an item, which lets one helper serve plain id lists as well as
// places and window rectangles.
template <class T, class Key>
void erase_matching(std::vector<T>& list, std::string_view panel, Key key) {
  std::erase_if(list, [&](const T& item) { return key(item) == panel; });
}

void forget_in_list(std::vector<std::string>& list, std::string_view panel) {
  erase_matching(list, panel, [](const std::string& s) -> std::string_view { return s; });
}

}  // namespace

// None has the value 255, lies beyond the table and gives no word.
std::optional<std::string_view> dock_side_word(DockSide side) {
  const auto i = static_cast<size_t>(side);
  if (i >= kSideWords.size()) return std::nullopt;
  return kSideWords[i];
}

std::optional<DockSide> dock_side_from_word(std::string_view word) {
  for (size_t i = 0; i < kSideWords.size(); ++i) {
    if (kSideWords[i] == word) return static_cast<DockSide>(i);
  }
  return std::nullopt;
}

// None falls to Row as well, so callers that may hold None test for it first.
DockAxis dock_side_axis(DockSide side) {
  return side == DockSide::Top || side == DockSide::Bottom ? DockAxis::Column : DockAxis::Row;
}

DockNode DockNode::central(float size) { return DockNode{.kind = DockNodeKind::Central, .size = size}; }

DockNode DockNode::group(std::vector<std::string> panels, float size, uint64_t shown) {
  return DockNode{.kind = DockNodeKind::Group, .panels = std::move(panels), .shown = shown, .size = size};
}

DockNode DockNode::split(DockAxis axis, std::vector<DockNode> children, float size) {
  return DockNode{.kind = DockNodeKind::Split, .axis = axis, .children = std::move(children), .size = size};
}

bool dock_node_has_central(const DockNode& node) {
  if (node.kind == DockNodeKind::Central) return true;
  if (node.kind != DockNodeKind::Split) return false;
  return std::any_of(node.children.begin(), node.children.end(), dock_node_has_central);
}

// Divides the length left after the n - 1 dividers. If a child holds the central area, the others
// keep their sizes until the centre would drop below 120, and then shrink by a common factor.
// Otherwise the sizes are shares of the length.
std::vector<float> distribute_dock_split(const std::vector<DockNode>& children, float length) {
  const size_t n = children.size();
  if (n == 0) return {};
  const float avail = length - static_cast<float>(n - 1) * kDivider;
  float fixed = 0;
  bool has_central = false;
  for (const DockNode& child : children) {
    if (dock_node_has_central(child)) {
      has_central = true;
    } else {
      fixed += child.size;
    }
  }
  std::vector<float> out;
  out.reserve(n);
  if (has_central) {
    // Take a side child of 200 beside the centre. Length 501 leaves 500, so rest is 380, the scale
    // is 1 and the centre gets 300. Length 301 leaves 300, so rest is 180, the scale is 0.9, and
    // the two get 180 and 120.
    const float rest = std::max(avail - kCentralMinimum, 0.0f);
    const float scale = rest < fixed && fixed > 0 ? rest / fixed : 1.0f;
    const float central = std::max(avail - scale * fixed, 0.0f);
    for (const DockNode& child : children) out.push_back(dock_node_has_central(child) ? central : child.size * scale);
  } else {
    // Sizes 300 and 100 in a length of 201 give 200 / 400 = 0.5, so 150 and 50. The floor of 1
    // avoids a division by zero when all the sizes are zero.
    const float unit = std::max(avail, 0.0f) / std::max(fixed, 1.0f);
    for (const DockNode& child : children) out.push_back(child.size * unit);
  }
  return out;
}

// A split's children are entered in `nodes` before their own descendants. The starting node gets
// no entry there, which is why the style pass treats the empty path separately.
void layout_dock(const DockNode& node, Rect rect, const DockPath& path, DockPlacement& placement) {
  switch (node.kind) {
    case DockNodeKind::Central:
      placement.central = rect;
      return;
    case DockNodeKind::Group:
      placement.groups.push_back({path, rect});
      return;
    case DockNodeKind::Split:
      break;
  }
  const bool column = node.axis == DockAxis::Column;
  const std::vector<float> lengths = distribute_dock_split(node.children, column ? rect.height : rect.width);
  float pos = column ? rect.y : rect.x;
  const float end = column ? rect.y + rect.height : rect.x + rect.width;
  for (size_t i = 0; i < node.children.size(); ++i) {
    const bool last = i + 1 == node.children.size();
    // The last child runs to the end of the rectangle, so rounding in the computed lengths leaves
    // no gap there.
    const float length = last ? end - pos : lengths[i];
    const Rect child = column ? Rect{rect.x, pos, rect.width, length} : Rect{pos, rect.y, length, rect.height};
    DockPath child_path = path;
    child_path.push_back(i);
    placement.nodes.push_back({child_path, child});
    layout_dock(node.children[i], child, child_path, placement);
    pos += lengths[i];
    if (last) break;
    const Rect divider = column ? Rect{rect.x, pos, rect.width, kDivider} : Rect{pos, rect.y, kDivider, rect.height};
    placement.splitters.push_back({path, i, divider, node.axis});
    pos += kDivider;
  }
}

// A root that is itself a group listing the panel yields one empty path. Callers therefore test
// whether the list is empty, not the path.
std::vector<DockPath> dock_panel_path(const DockNode& node, std::string_view panel) {
  std::vector<DockPath> out;
  DockPath path;
  collect_panel_paths(node, panel, path, out);
  return out;
}

// An empty path means the root is the central area; no value means the tree has none.
std::optional<DockPath> dock_central_path(const DockNode& node) {
  DockPath path;
  if (find_central(node, path)) return path;
  return std::nullopt;
}

// Includes panels that are in a group but not the one shown, and keeps repeated ids.
std::vector<std::string> dock_panel_names(const DockNode& node) {
  std::vector<std::string> out;
  collect_names(node, out);
  return out;
}

// Unlike node_at_path this checks each step, and gives no value if the path leaves the tree or
// ends on something other than a group.
std::optional<std::vector<std::string>> dock_group_names_at(const DockNode& node, const DockPath& path) {
  const DockNode* at = &node;
  for (uint64_t i : path) {
    if (at->kind != DockNodeKind::Split || i >= at->children.size()) return std::nullopt;
    at = &at->children[i];
  }
  if (at->kind != DockNodeKind::Group) return std::nullopt;
  return at->panels;
}

bool dock_panel_docked(const DockLayout& layout, std::string_view panel) {
  return !dock_panel_path(layout.tree, panel).empty();
}

// Takes the panel out of the first group that lists it; a panel that is not docked changes
// nothing. The place is recorded before the edit, while the path and the root's sizes still
// describe the old tree.
void dock_remove_panel(DockLayout& layout, std::string_view panel) {
  const std::vector<DockPath> paths = dock_panel_path(layout.tree, panel);
  if (paths.empty()) return;
  const DockPath& path = paths.front();
  DockNode& root = layout.tree;
  if (root.kind == DockNodeKind::Split && !path.empty()) {
    // With a column root of a group followed by the central area, the panel has j = 0 and k = 1,
    // so it is remembered as Top with that group's size. A root without the central area has
    // nothing to be relative to, and no place is recorded.
    if (const std::optional<size_t> k = central_child(root)) {
      const uint64_t j = path[0];
      const bool after = j >= *k;
      const DockSide side = root.axis == DockAxis::Column ? (after ? DockSide::Bottom : DockSide::Top)
                                                          : (after ? DockSide::Right : DockSide::Left);
      erase_matching(layout.places, panel, [](const DockPlace& p) -> std::string_view { return p.panel; });
      layout.places.push_back({std::string(panel), side, root.children[j].size});
    }
  }
  DockNode& group = node_at_path(root, path);
  forget_in_list(group.panels, panel);
  // If the last of three panels was shown, index 2 becomes 1. The empty case is handled apart
  // because size() - 1 would wrap around.
  group.shown = group.panels.empty() ? 0 : std::min<uint64_t>(group.shown, group.panels.size() - 1);
  dock_normalize(root);
}

void dock_forget_panel(DockLayout& layout, std::string_view panel) {
  forget_in_list(layout.floating, panel);
  forget_in_list(layout.hidden, panel);
  erase_matching(layout.places, panel, [](const DockPlace& p) -> std::string_view { return p.panel; });
}

void dock_insert_panel(DockLayout& layout, std::string_view panel, DockSide side, float size) {
  // The removal may write a place for the panel, so forgetting has to come second to clear it.
  dock_remove_panel(layout, panel);
  dock_forget_panel(layout, panel);
  DockNode group = DockNode::group({std::string(panel)}, size);
  const DockAxis axis = dock_side_axis(side);
  const bool after = dock_side_after(side);
  DockNode& root = layout.tree;
  // A root that does not run along this axis becomes one child of a new split. Docking 200 at the
  // bottom of a lone central area gives a column of the centre and a group of size 200. The new
  // split takes over the old root's size.
  if (root.kind != DockNodeKind::Split || root.axis != axis) {
    DockNode old = std::move(root);
    const float root_size = old.size;
    old.size = 0;
    std::vector<DockNode> children;
    if (after) {
      children.push_back(std::move(old));
      children.push_back(std::move(group));
    } else {
      children.push_back(std::move(group));
      children.push_back(std::move(old));
    }
    root = DockNode::split(axis, std::move(children), root_size);
  } else if (after) {
    root.children.push_back(std::move(group));
  } else {
    root.children.insert(root.children.begin(), std::move(group));
  }
  dock_normalize(root);
}

void dock_panel_beside(DockLayout& layout, std::string_view panel, const DockDropTarget& target, float size) {
  if (!target.target) {
    dock_insert_panel(layout, panel, target.side, size);
    return;
  }
  dock_remove_panel(layout, panel);
  // The target is looked up by name after the removal, because normalising may have moved its
  // group. If it is gone, the panel goes to the edge of the whole dock instead.
  const std::vector<DockPath> paths = dock_panel_path(layout.tree, *target.target);
  if (paths.empty()) {
    dock_insert_panel(layout, panel, target.side, size);
    return;
  }
  dock_forget_panel(layout, panel);
  // One unit of the extent goes to the new divider. With extent 301, c is 300 and half is 150: a
  // size of 200 is cut to 150 and leaves 150, while a size of 100 stays and leaves 200.
  const float c = target.extent - 1;
  const float half = c / 2;
  float m = std::isnan(half) ? size : std::min(half, size);
  m = std::max(m, 0.0f);
  const float o = std::max(c - m, 1.0f);

  DockNode& at = node_at_path(layout.tree, paths.front());
  // The new split stands where the target stood and so inherits its size, while the target gets
  // its share of the new split.
  const float kept_size = at.size;
  DockNode existing = std::move(at);
  existing.size = o;
  DockNode added = DockNode::group({std::string(panel)}, m);
  std::vector<DockNode> children;
  if (dock_side_after(target.side)) {
    children.push_back(std::move(existing));
    children.push_back(std::move(added));
  } else {
    children.push_back(std::move(added));
    children.push_back(std::move(existing));
  }
  at = DockNode::split(dock_side_axis(target.side), std::move(children), kept_size);
  // If the parent split has the same axis, this merges the new split into it, and the two children
  // then sit directly in the parent with the sizes computed above.
  dock_normalize(layout.tree);
}

// Works from the leaves up, so a split sees children that are already tidy. Merging one level is
// then enough: a tidy child split has no child split of its own axis.
void dock_normalize(DockNode& node) {
  if (node.kind != DockNodeKind::Split) return;
  for (DockNode& child : node.children) dock_normalize(child);
  std::erase_if(node.children,
                [](const DockNode& c) { return c.kind == DockNodeKind::Group && c.panels.empty(); });
  std::vector<DockNode> flat;
  flat.reserve(node.children.size());
  for (DockNode& child : node.children) {
    if (child.kind == DockNodeKind::Split && child.axis == node.axis) {
      for (DockNode& grandchild : child.children) flat.push_back(std::move(grandchild));
    } else {
      flat.push_back(std::move(child));
    }
  }
  node.children = std::move(flat);
  if (node.children.size() == 1) {
    // The surviving child takes the split's size, since it now fills that slot in the parent. It
    // is moved to a local first because assigning to `node` replaces the vector it lives in.
    const float own = node.size;
    DockNode only = std::move(node.children.front());
    node = std::move(only);
    node.size = own;
  }
}

// The place written by the removal is kept, unlike when a panel is docked again.
void dock_hide_console(DockLayout& layout) {
  dock_remove_panel(layout, kConsolePanel);
  if (std::find(layout.hidden.begin(), layout.hidden.end(), kConsolePanel) == layout.hidden.end())
    layout.hidden.emplace_back(kConsolePanel);
}

void dock_float_console(DockLayout& layout, std::optional<std::array<int32_t, 4>> rect) {
  dock_remove_panel(layout, kConsolePanel);
  forget_in_list(layout.hidden, kConsolePanel);
  if (std::find(layout.floating.begin(), layout.floating.end(), kConsolePanel) == layout.floating.end())
    layout.floating.emplace_back(kConsolePanel);
  // Without a rectangle, one stored earlier stays as it is.
  if (rect) dock_set_window_rect(layout, *rect);
}

void dock_set_window_rect(DockLayout& layout, std::array<int32_t, 4> rect) {
  erase_matching(layout.windows, kConsolePanel, [](const DockWindowRect& w) -> std::string_view { return w.panel; });
  layout.windows.push_back({std::string(kConsolePanel), rect});
}

// Compares distances as fractions of their bands, so in a corner the relatively nearer edge wins.
// In a 400 by 300 rectangle the bands are 100 and 75, and the point (20, 30) gives 0.2 for Left
// and 0.4 for Top, so Left is chosen.
DockSide dock_drop_side(Rect rect, float x, float y) {
  const float bw = std::min(rect.width * kBandShare, kBandMaximum);
  const float bh = std::min(rect.height * kBandShare, kBandMaximum);
  struct Candidate {
    DockSide side;
    float distance;
    float band;
  };
  const std::array<Candidate, 4> sides = {{
      {DockSide::Left, x - rect.x, bw},
      {DockSide::Right, rect.x + rect.width - x, bw},
      {DockSide::Top, y - rect.y, bh},
      {DockSide::Bottom, rect.y + rect.height - y, bh},
  }};
  DockSide chosen = DockSide::None;
  int32_t best = 0;
  for (const Candidate& c : sides) {
    // A band of zero fails this test, so the division below has a positive divisor. NaN fails it
    // too.
    if (!(c.distance >= 0 && c.distance < c.band)) continue;
    const int32_t key = total_order_key(c.distance / c.band);
    // The comparison is strict, so on a tie the earlier entry wins, in the order left, right, top,
    // bottom.
    if (chosen == DockSide::None || key < best) {
      chosen = c.side;
      best = key;
    }
  }
  return chosen;
}

}  // namespace velk::kit
