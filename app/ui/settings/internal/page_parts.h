// The building steps the sub-pages share: sizes, styled boxes, labels and
// plain buttons under a parent node. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "app/core/base/app_messages.h"
#include "kit/core/ui_tree.h"
#include "kit/core/ui_window.h"
#include "kit/ui/label.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/helpers.h"

namespace velk::app::page_parts {

constexpr kit::SizeSpec fill() { return {kit::SizeKind::Fill, 1}; }
constexpr kit::SizeSpec fit() { return {kit::SizeKind::Fit, 0}; }
constexpr kit::SizeSpec fixed(float v) { return {kit::SizeKind::Fixed, v}; }

inline std::string text_of(AppMsg message) { return std::string(app_msg_text(message)); }

// Replaces the whole style, so a field the caller leaves out falls back to its default instead of
// keeping its earlier value. The write goes straight into the node, so the dirty mark has to
// follow it.
inline void set_style(kit::UiTree& tree, kit::NodeId id, kit::NodeStyle style) {
  kit::node_at(tree, id).style = style;
  kit::mark_node_dirty(tree, id);
}

// The style goes in with the new node and the layout is written into it afterwards. The returned
// id is the parent for the box's own parts.
inline kit::NodeId add_box(kit::UiTree& tree, kit::NodeId parent, kit::NodeStyle style, kit::ContainerLayout layout) {
  const kit::NodeId id = kit::add_styled_child(tree, parent, style);
  kit::node_at(tree, id).layout = layout;
  return id;
}

// The label is created first and styled second, so the caller's style replaces whatever the node
// started with.
inline kit::NodeId add_label(kit::UiWindow& ui, kit::NodeId parent, std::string text, kit::FontSpec font,
                             float line_height, kit::NodeStyle style, kit::LabelColor color = kit::LabelColor::Text,
                             uint64_t lines = 1) {
  kit::Label label;
  label.text = std::move(text);
  label.font = font;
  label.line_height = line_height;
  label.line_limit = lines;
  label.color = static_cast<uint8_t>(color);
  const kit::NodeId id = kit::add_label_child(ui, parent, std::move(label)).id;
  set_style(ui.tree, id, style);
  return id;
}

// The empty rectangle carries no size: the fit style set afterwards sizes the button by its
// content. No click handler is attached here; the caller adds one on the returned id.
inline kit::NodeId add_plain_button(kit::UiTree& tree, kit::NodeId parent, AppMsg label,
                                    kit::ButtonStyle style = kit::ButtonStyle::Standard) {
  kit::Button button;
  button.label = text_of(label);
  button.style = style;
  const kit::NodeId id = kit::add_button(tree, parent, kit::Rect{}, std::move(button));
  set_style(tree, id, kit::NodeStyle{.width = fit(), .height = fit()});
  return id;
}

}  // namespace velk::app::page_parts
