// The dock on screen: the area mirrors the dock tree in a window's UI tree
// with the panels' nodes, the central node, a container per split and a
// divider between split children, sized as the dock layout asks; while a
// panel is dragged it says where it would land and shows a preview band.
// UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/core/ui_window.h"
#include "kit/ui/dock/dock.h"

namespace velk::kit {

struct DockPanel {
  std::string id;
  std::string title;
  float min_size = 0;
  float default_size = 0;
  std::array<uint8_t, 3> flags{};  // read by the owner
  uint8_t allowed_sides = 0;       // bit 0 top, 1 bottom, 2 left, 3 right
  NodeId node;                     // the outer node the area moves, shows and hides
  NodeId content;                  // the panel's widgets; not touched here
};

struct DockArea {
  DockLayout layout;
  std::vector<DockPanel> panels;
  std::vector<NodeId> created;                          // split containers and dividers of the last rebuild
  std::vector<std::pair<DockPath, NodeId>> bindings;    // children first
  NodeId area;
  NodeId central;
  NodeId preview;
  std::optional<Size> size;
};

const DockPanel* find_panel_by_name(const std::vector<DockPanel>& panels, std::string_view id);

void rebuild_dock_nodes(DockArea& area, UiWindow& window);
// The rebuild, then the focus dropped when it was inside a panel now hidden.
void dock_area_sync(DockArea& area, UiWindow& window);
void sync_dock_node(DockArea& area, UiWindow& window, const DockNode& node, NodeId parent, const DockPath& path);
void apply_dock_styles(DockArea& area, UiWindow& window);
// Where the panel would dock with the pointer at `pointer` (layer
// coordinates); shows the preview there, or hides it.
std::optional<DockDropTarget> dock_drop_target(DockArea& area, UiWindow& window, std::string_view panel,
                                               std::optional<std::pair<float, float>> pointer);

}  // namespace velk::kit
