/*
 * Adds a compact select, fixed at 140 wide, whose options are the caller's labels in the order
 * given.
 */
#include "app/ui/console/internal/category_chooser.h"

#include <utility>

#include "kit/ui/widgets/select.h"

namespace velk::app {

kit::NodeId add_console_category_chooser(kit::UiTree& tree, kit::NodeId parent, std::vector<std::string> labels) {
  kit::Select chooser;
  chooser.compact = true;
  for (std::string& label : labels) chooser.model->options.push_back(kit::SelectOption{.label = std::move(label)});
  // The first label starts out chosen, so it has to be the one that belongs to the console model's
  // initial category_filter of 0.
  chooser.model->chosen = 0;
  const kit::NodeId id = kit::add_select(tree, parent, kit::Rect{}, std::move(chooser));
  kit::UiNode& node = kit::node_at(tree, id);
  kit::NodeStyle style = node.style.value_or(kit::NodeStyle{});
  style.width = {kit::SizeKind::Fixed, 140};
  style.height = {kit::SizeKind::Fit, 0};
  node.style = style;
  kit::mark_node_dirty(tree, id);
  return id;
}

}  // namespace velk::app
