// The dock's model: a tree of splits, panel groups and one central area,
// the lists that remember where panels were, the operations that dock,
// undock, hide and float panels and keep the tree tidy, the edge bands of a
// drag and the layout that turns the tree into rectangles. Plain values on
// the UI thread; nothing here knows the widget tree.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/ui_types.h"

namespace velk::kit {

// The id of the program's one dock panel.
inline constexpr std::string_view kConsolePanel = "console";

// Bit 0 set: the new thing goes after the existing one.
enum class DockSide : uint8_t { Top = 0, Bottom = 1, Left = 2, Right = 3, None = 255 };
// Row: children side by side; column: stacked.
enum class DockAxis : uint8_t { Row = 0, Column = 1 };

// "top", "bottom", "left", "right"; none for another value.
std::optional<std::string_view> dock_side_word(DockSide side);
std::optional<DockSide> dock_side_from_word(std::string_view word);
DockAxis dock_side_axis(DockSide side);
constexpr bool dock_side_after(DockSide side) { return (static_cast<uint8_t>(side) & 1) != 0; }

// Child indices from the root down; empty is the root.
using DockPath = std::vector<uint64_t>;

enum class DockNodeKind : uint8_t { Split = 0, Group = 1, Central = 2 };

// One node of the dock tree. In a split with a child that is or holds the
// central area the other children's sizes are DIP and that child takes the
// rest; in a split without one the sizes are proportions.
struct DockNode {
  DockNodeKind kind = DockNodeKind::Central;
  DockAxis axis = DockAxis::Row;       // split
  std::vector<DockNode> children;      // split
  std::vector<std::string> panels;     // group
  uint64_t shown = 0;                  // group: the panel displayed
  float size = 0;                      // the extent in the parent split

  static DockNode central(float size = 0);
  static DockNode group(std::vector<std::string> panels, float size = 0, uint64_t shown = 0);
  static DockNode split(DockAxis axis, std::vector<DockNode> children, float size = 0);
  friend bool operator==(const DockNode&, const DockNode&) = default;
};

struct DockPlace {
  std::string panel;
  DockSide side = DockSide::Bottom;  // relative to the central area in the root split
  float size = 0;                    // DIP
  friend bool operator==(const DockPlace&, const DockPlace&) = default;
};

// A panel's own window, in screen pixels.
struct DockWindowRect {
  std::string panel;
  std::array<int32_t, 4> rect{};  // x, y, width, height
  friend bool operator==(const DockWindowRect&, const DockWindowRect&) = default;
};

// A new layout is the central area alone with every list empty.
struct DockLayout {
  std::vector<DockPlace> places;          // at most one per panel
  std::vector<DockWindowRect> windows;    // at most one per panel
  std::vector<std::string> floating;      // shown in a window of their own
  std::vector<std::string> hidden;        // not shown at all
  std::vector<std::string> standalone;    // kept as read; no operation changes it
  DockNode tree;
  friend bool operator==(const DockLayout&, const DockLayout&) = default;
};

struct DockPathRect {
  DockPath path;
  Rect rect;
  friend bool operator==(const DockPathRect&, const DockPathRect&) = default;
};

struct DockSplitterPlace {
  DockPath path;       // of the split
  uint64_t index = 0;  // the child before the divider
  Rect rect;
  DockAxis axis = DockAxis::Row;
  friend bool operator==(const DockSplitterPlace&, const DockSplitterPlace&) = default;
};

struct DockPlacement {
  std::vector<DockPathRect> groups;
  std::vector<DockSplitterPlace> splitters;
  std::vector<DockPathRect> nodes;  // every child of every split, in visiting order
  Rect central;                     // stays as given when the tree has no central area
};

// Where a dragged panel would dock: beside the group of `target`, or at an
// edge of the whole dock when there is none.
struct DockDropTarget {
  std::optional<std::string> target;
  Rect preview;
  float extent = 0;  // the target's length along the side's axis
  DockSide side = DockSide::Bottom;
};

// Appends the node's entries for `rect` (recursive). Dividers are 1 DIP.
void layout_dock(const DockNode& node, Rect rect, const DockPath& path, DockPlacement& placement);
// One length per child for a split `length` long along its axis.
std::vector<float> distribute_dock_split(const std::vector<DockNode>& children, float length);

bool dock_node_has_central(const DockNode& node);
// Every group listing the id, depth first; callers use the first.
std::vector<DockPath> dock_panel_path(const DockNode& node, std::string_view panel);
std::optional<DockPath> dock_central_path(const DockNode& node);
std::vector<std::string> dock_panel_names(const DockNode& node);
std::optional<std::vector<std::string>> dock_group_names_at(const DockNode& node, const DockPath& path);
bool dock_panel_docked(const DockLayout& layout, std::string_view panel);

// Takes the panel out of the tree and remembers its place.
void dock_remove_panel(DockLayout& layout, std::string_view panel);
// Drops the id from `floating`, `hidden` and `places`.
void dock_forget_panel(DockLayout& layout, std::string_view panel);
// Docks the panel at an edge of the whole dock.
void dock_insert_panel(DockLayout& layout, std::string_view panel, DockSide side, float size);
// Docks the panel beside the target's group (at an edge without one).
void dock_panel_beside(DockLayout& layout, std::string_view panel, const DockDropTarget& target, float size);
void dock_hide_console(DockLayout& layout);
void dock_float_console(DockLayout& layout, std::optional<std::array<int32_t, 4>> rect);
void dock_set_window_rect(DockLayout& layout, std::array<int32_t, 4> rect);
// Drops empty groups, merges same-axis splits and collapses one-child splits.
void dock_normalize(DockNode& node);
// The side whose edge band holds the point, or None.
DockSide dock_drop_side(Rect rect, float x, float y);

}  // namespace velk::kit
