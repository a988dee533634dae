// The building step shared by the widget set's add_* helpers. Every helper
// adds an empty child, gives it its rectangle, marks it focusable when the
// widget is interactive, runs the widget's mount, installs the state
// (`add_widget_with_rect`); the fit-style form then sets the fit style and
// marks the node dirty (`add_widget_child`).
#pragma once

#include "kit/core/ui_window.h"

namespace velk::kit {

// Sized by the widget's measure, no bounds, no margins.
inline constexpr NodeStyle kFitStyle{.width = {SizeKind::Fit, 0}, .height = {SizeKind::Fit, 0}};

// An empty child with a style, for a mount's inner nodes.
NodeId add_styled_child(UiTree& tree, NodeId parent, const NodeStyle& style);

// The fit-style form for a mount's inner widget nodes.
template <class W>
NodeId add_fit_widget_node(UiTree& tree, NodeId parent, W state) {
  const NodeId id = add_widget_with_rect(tree, parent, Rect{}, std::move(state));
  node_at(tree, id).style = kFitStyle;
  mark_node_dirty(tree, id);
  return id;
}

}  // namespace velk::kit
