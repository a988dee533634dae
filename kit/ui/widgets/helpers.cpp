/*
 * Adds an empty child, then marks it dirty once its style is replaced.
 */
#include "kit/ui/widgets/helpers.h"

namespace velk::kit {

NodeId add_styled_child(UiTree& tree, NodeId parent, const NodeStyle& style) {
  const NodeId id = add_empty_child(tree, parent);
  node_at(tree, id).style = style;
  mark_node_dirty(tree, id);
  return id;
}

}  // namespace velk::kit
