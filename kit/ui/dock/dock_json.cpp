/*
 * Writes a dock layout as JSON and reads it back, tolerating damaged input. On reading, the tree
 * decides: with a wrong version, an unusable tree or one without the central area, the result is a
 * default layout and the lists are not read. Once the tree is accepted, a bad list entry is
 * skipped by itself. Panel ids pass through the caller's test, so ids it refuses are dropped. The
 * tree is normalised before use, because dropped ids and children can leave empty groups and
 * splits with one child.
 */
#include "kit/ui/dock/dock_json.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace velk::kit {
namespace {

JsonValue number(double v) { return JsonValue(v); }

JsonValue string_array(const std::vector<std::string>& list) {
  JsonArray out;
  out.reserve(list.size());
  for (const std::string& s : list) out.emplace_back(s);
  return JsonValue(std::move(out));
}

const JsonValue* member(const JsonValue& object, std::string_view key) { return jsonc_object_get(object, key); }

// Null stands for a missing member as well as for one that is not a number, so callers need one
// test.
const double* number_member(const JsonValue& object, std::string_view key) {
  const JsonValue* v = member(object, key);
  return v ? v->as_number() : nullptr;
}

const std::string* string_member(const JsonValue& object, std::string_view key) {
  const JsonValue* v = member(object, key);
  return v ? v->as_string() : nullptr;
}

// A hand-edited file may hold any number; lengths stay finite and positive.
float read_size(double v) {
  // The negated comparison sends NaN to 0 along with negative values.
  if (!(v >= 0)) return 0;
  // The limit is applied while the value is still a double, because converting one beyond the
  // float range is undefined.
  return static_cast<float>(std::min(v, static_cast<double>(kDockMaxReadSize)));
}

uint64_t read_unsigned(double v) {
  if (!(v > 0)) return 0;
  // The literal is 2 to the power 64, the first value that does not fit, and converting it would
  // be undefined. Fractions are cut off, so 2.9 reads as 2.
  if (v >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(v);
}

int32_t read_int32(double v) {
  // NaN fails both range tests below and must be caught before the conversion.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Ids that are refused leave the list before `shown` is limited to it. If the first of two ids is
// refused, a stored index of 1 becomes 0. A group left empty is still returned, and dock_normalize
// removes it from its split.
std::optional<DockNode> group_from_json(const JsonValue& object, const JsonArray& items,
                                        const DockPanelTest& panel_test) {
  std::vector<std::string> panels;
  for (const JsonValue& item : items) {
    const std::string* id = item.as_string();
    if (id && panel_test(*id)) panels.push_back(*id);
  }
  const double* shown = number_member(object, "shown");
  uint64_t index = shown ? read_unsigned(*shown) : 0;
  index = panels.empty() ? 0 : std::min<uint64_t>(index, panels.size() - 1);
  return DockNode::group(std::move(panels), 0, index);
}

// Keeps the last entry of each panel in place of earlier ones.
template <class T>
void keep_last_per_panel(std::vector<T>& list, T item) {
  std::erase_if(list, [&](const T& old) { return old.panel == item.panel; });
  list.push_back(std::move(item));
}

// A missing key or a value that is not an array counts as an empty list, so it does not spoil the
// rest of the layout.
template <class Read>
void read_entries(const JsonValue& root, std::string_view key, Read read) {
  const JsonValue* v = member(root, key);
  const JsonArray* items = v ? v->as_array() : nullptr;
  if (!items) return;
  for (const JsonValue& item : *items) read(item);
}

}  // namespace

// A node does not write its own size. The parent split stores it next to the child, as "size"
// beside "node", so the root's size is not saved.
JsonValue dock_node_to_json(const DockNode& node) {
  JsonObject out;
  switch (node.kind) {
    case DockNodeKind::Central:
      out.push_back({"central", JsonValue(true)});
      break;
    case DockNodeKind::Group:
      out.push_back({"panels", string_array(node.panels)});
      out.push_back({"shown", number(static_cast<double>(node.shown))});
      break;
    case DockNodeKind::Split: {
      out.push_back({"axis", JsonValue(node.axis == DockAxis::Row ? "row" : "column")});
      JsonArray children;
      children.reserve(node.children.size());
      for (const DockNode& child : node.children) {
        JsonObject entry;
        entry.push_back({"size", number(child.size)});
        entry.push_back({"node", dock_node_to_json(child)});
        children.emplace_back(std::move(entry));
      }
      out.push_back({"children", JsonValue(std::move(children))});
      break;
    }
  }
  return JsonValue(std::move(out));
}

JsonValue save_dock_layout(const DockLayout& layout) {
  JsonArray places;
  for (const DockPlace& place : layout.places) {
    JsonObject entry;
    entry.push_back({"panel", JsonValue(place.panel)});
    // A side without a word is written as "bottom", because the reader refuses an entry whose side
    // it does not know.
    entry.push_back({"side", JsonValue(std::string(dock_side_word(place.side).value_or("bottom")))});
    entry.push_back({"size", number(place.size)});
    places.emplace_back(std::move(entry));
  }
  JsonArray windows;
  for (const DockWindowRect& window : layout.windows) {
    JsonArray rect;
    for (int32_t v : window.rect) rect.emplace_back(number(v));
    JsonObject entry;
    entry.push_back({"panel", JsonValue(window.panel)});
    entry.push_back({"rect", JsonValue(std::move(rect))});
    windows.emplace_back(std::move(entry));
  }
  JsonObject out;
  // restore_dock_layout accepts exactly this number, so the two must change together.
  out.push_back({"version", number(1)});
  out.push_back({"tree", dock_node_to_json(layout.tree)});
  out.push_back({"places", JsonValue(std::move(places))});
  out.push_back({"windows", JsonValue(std::move(windows))});
  out.push_back({"floating", string_array(layout.floating)});
  out.push_back({"hidden", string_array(layout.hidden)});
  out.push_back({"standalone", string_array(layout.standalone)});
  return JsonValue(std::move(out));
}

// The kind follows from the members present, tried in the order central, panels, axis. The size
// stays 0 here, and dock_children_from_json fills it in for nodes inside a split.
std::optional<DockNode> dock_node_from_json(const JsonValue& value, const DockPanelTest& panel_test) {
  if (!value.as_object()) return std::nullopt;
  if (const JsonValue* central = member(value, "central")) {
    // A "central" that is false or not a boolean does not reject the node; the other kinds are
    // still tried.
    const bool* b = central->as_bool();
    if (b && *b) return DockNode::central();
  }
  if (const JsonValue* panels = member(value, "panels")) {
    const JsonArray* items = panels->as_array();
    if (!items) return std::nullopt;
    return group_from_json(value, *items, panel_test);
  }
  const std::string* axis = string_member(value, "axis");
  // The word must match exactly. An unknown axis rejects this node, and the parent split then goes
  // on without it.
  if (!axis || (*axis != "row" && *axis != "column")) return std::nullopt;
  const JsonValue* children = member(value, "children");
  const JsonArray* items = children ? children->as_array() : nullptr;
  if (!items) return std::nullopt;
  return DockNode::split(*axis == "row" ? DockAxis::Row : DockAxis::Column,
                         dock_children_from_json(*items, panel_test));
}

// Calls dock_node_from_json for each entry, which calls back here for nested splits. An unusable
// entry is left out without failing the split, so the result can be shorter than the input, or
// empty.
std::vector<DockNode> dock_children_from_json(const JsonArray& items, const DockPanelTest& panel_test) {
  std::vector<DockNode> out;
  for (const JsonValue& item : items) {
    if (!item.as_object()) continue;
    const double* size = number_member(item, "size");
    const JsonValue* node_value = member(item, "node");
    if (!size || !node_value) continue;
    std::optional<DockNode> node = dock_node_from_json(*node_value, panel_test);
    if (!node) continue;
    node->size = read_size(*size);
    out.push_back(std::move(*node));
  }
  return out;
}

// Panel, side and size must all be present and the id accepted, otherwise the entry yields
// nothing. The size is limited, not refused, when it is out of range.
std::optional<DockPlace> parse_dock_place(const JsonValue& item, const DockPanelTest& panel_test) {
  if (!item.as_object()) return std::nullopt;
  const std::string* panel = string_member(item, "panel");
  const std::string* side_word = string_member(item, "side");
  const double* size = number_member(item, "size");
  if (!panel || !side_word || !size || !panel_test(*panel)) return std::nullopt;
  const std::optional<DockSide> side = dock_side_from_word(*side_word);
  if (!side) return std::nullopt;
  return DockPlace{*panel, *side, read_size(*size)};
}

std::optional<DockWindowRect> parse_dock_panel(const JsonValue& item, const DockPanelTest& panel_test) {
  if (!item.as_object()) return std::nullopt;
  const std::string* panel = string_member(item, "panel");
  const JsonValue* rect_value = member(item, "rect");
  const JsonArray* rect = rect_value ? rect_value->as_array() : nullptr;
  // The array must hold exactly four values, so the loop below can index it without further
  // checks.
  if (!panel || !rect || rect->size() != 4 || !panel_test(*panel)) return std::nullopt;
  DockWindowRect out{*panel, {}};
  for (size_t i = 0; i < 4; ++i) {
    const double* v = (*rect)[i].as_number();
    // One value that is not a number discards the whole rectangle, so no half-read one gets
    // through.
    if (!v) return std::nullopt;
    out.rect[i] = read_int32(*v);
  }
  return out;
}

// Each early return hands back the default layout, so the caller gets a usable tree whatever the
// input holds.
DockLayout restore_dock_layout(const JsonValue& value, const DockPanelTest& panel_test) {
  DockLayout layout;
  if (!value.as_object()) return layout;
  const double* version = number_member(value, "version");
  const JsonValue* tree_value = member(value, "tree");
  if (!version || *version != 1 || !tree_value) return layout;
  std::optional<DockNode> tree = dock_node_from_json(*tree_value, panel_test);
  if (!tree) return layout;
  // If the stored split held the central area and a group whose ids were all refused, the group
  // goes and the split collapses to the central area alone.
  dock_normalize(*tree);
  if (!dock_node_has_central(*tree)) return layout;
  // The root lies in no split, so its size has no meaning; zero matches a new layout when the two
  // are compared.
  tree->size = 0;
  // The tree has to be in place before the lists are read, because the floating entries are
  // checked against it.
  layout.tree = std::move(*tree);

  read_entries(value, "places", [&](const JsonValue& item) {
    // When a panel occurs twice in the stored list, the later valid entry wins.
    if (auto place = parse_dock_place(item, panel_test)) keep_last_per_panel(layout.places, std::move(*place));
  });
  read_entries(value, "windows", [&](const JsonValue& item) {
    if (auto window = parse_dock_panel(item, panel_test)) keep_last_per_panel(layout.windows, std::move(*window));
  });
  read_entries(value, "floating", [&](const JsonValue& item) {
    const std::string* id = item.as_string();
    // A panel found in the tree is not taken as floating as well, so the tree wins when the two
    // disagree.
    if (id && panel_test(*id) && dock_panel_path(layout.tree, *id).empty()) layout.floating.push_back(*id);
  });
  read_entries(value, "hidden", [&](const JsonValue& item) {
    const std::string* id = item.as_string();
    if (id && panel_test(*id)) layout.hidden.push_back(*id);
  });
  read_entries(value, "standalone", [&](const JsonValue& item) {
    const std::string* id = item.as_string();
    if (id && panel_test(*id)) layout.standalone.push_back(*id);
  });
  return layout;
}

}  // namespace velk::kit
