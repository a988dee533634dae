// The dock layout as one JSON value: the whole layout is written, and read
// back part by part, skipping what does not make sense. Reading never fails
// as a whole; a value without a usable tree gives the new layout.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "kit/core/jsonc.h"
#include "kit/ui/dock/dock.h"

namespace velk::kit {

// Says whether a panel id is one the reader knows.
using DockPanelTest = std::function<bool(std::string_view panel)>;

// Sizes read back are kept within this many DIP.
inline constexpr float kDockMaxReadSize = 100000;

JsonValue save_dock_layout(const DockLayout& layout);
JsonValue dock_node_to_json(const DockNode& node);

std::optional<DockNode> dock_node_from_json(const JsonValue& value, const DockPanelTest& panel_test);
std::vector<DockNode> dock_children_from_json(const JsonArray& items, const DockPanelTest& panel_test);
std::optional<DockPlace> parse_dock_place(const JsonValue& item, const DockPanelTest& panel_test);
std::optional<DockWindowRect> parse_dock_panel(const JsonValue& item, const DockPanelTest& panel_test);

// The layout saved in `value`: version 1 with a tree that holds the central
// area after normalising, else the new layout. Lists keep the entries the
// readers accept, one place and one window per panel (the last one read).
DockLayout restore_dock_layout(const JsonValue& value, const DockPanelTest& panel_test);

}  // namespace velk::kit
