/*
 * Builds the dialog's two children, body first and button row second, in the order the column
 * stacks them, and records their ids once both exist.
 */
#include "kit/core/dialog_frame.h"

namespace velk::kit {

void DialogFrame::mount(UiTree& tree, NodeId self) {
  node_at(tree, self).layout = ContainerLayout{.align_items = Align::Stretch, .direction = Direction::Column};

  const NodeId b = add_empty_child(tree, self);
  UiNode& body_node = node_at(tree, b);
  body_node.style = NodeStyle{.width = {SizeKind::Fill, 1.0f}, .height = {SizeKind::Fit, 0.0f}};
  body_node.layout = ContainerLayout{
      .padding = {24, 24, 24, 18}, .align_items = Align::Stretch, .direction = Direction::Column};

  const NodeId r = add_empty_child(tree, self);
  UiNode& row_node = node_at(tree, r);
  // The fixed height keeps the row at 60 whether or not it holds buttons, while the body above
  // fits its content.
  row_node.style = NodeStyle{.width = {SizeKind::Fill, 1.0f}, .height = {SizeKind::Fixed, 60.0f}};
  row_node.layout = ContainerLayout{.padding = {24, 0, 16, 0},
                                    .gap = 8,
                                    .align_items = Align::Center,
                                    .justify = Align::End,
                                    .direction = Direction::Row};
  body = b;
  buttons = r;
}

}  // namespace velk::kit
