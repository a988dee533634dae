/*
 * Builds small interface pieces from the kit's widgets: a shaded panel of text lines, a container
 * that lets the pointer through, and dialog buttons that report an answer. Nodes are handled by
 * id, and each change to a style or layout marks its node dirty. A dialog button is added and
 * sized first, then bound to the answer state it shares with the dialog's other parts. Apart from
 * these, it widens a list of extensions to their whole groups.
 */
#include "app/ui/window_builders.h"

#include <algorithm>
#include <utility>

#include "kit/ui/label.h"
#include "kit/ui/widgets/boxes.h"

namespace velk::app {

using kit::NodeId;
using kit::UiWindow;

namespace {

// The content-sized style, keeping what an existing style has besides the sizes.
void style_content_sized(UiWindow& window, NodeId id, float min_width = 0) {
  kit::UiNode& node = kit::node_at(window.tree, id);
  kit::NodeStyle style = node.style.value_or(kit::NodeStyle{});
  style.width = {kit::SizeKind::Fit, 0};
  style.height = {kit::SizeKind::Fit, 0};
  // A minimum of 0 leaves the style's existing minimum width in place.
  if (min_width > 0) style.min_size.width = min_width;
  node.style = style;
  kit::mark_node_dirty(window.tree, id);
}

void set_layout(UiWindow& window, NodeId id, const kit::ContainerLayout& layout) {
  kit::node_at(window.tree, id).layout = layout;
  kit::mark_node_dirty(window.tree, id);
}

}  // namespace

NodeId add_text_panel(UiWindow& window, NodeId parent, float radius, float alpha, std::span<const std::string> lines,
                      float font_size, float h, float v, float line_height) {
  kit::Scrim shade;
  shade.radius = radius;
  shade.alpha = alpha;
  const NodeId panel = kit::add_widget_child(window, parent, std::move(shade)).id;
  style_content_sized(window, panel);
  set_layout(window, panel,
             kit::ContainerLayout{.padding = {h, v, h, v},
                                  .align_items = kit::Align::Center,
                                  .justify = kit::Align::Start,
                                  .direction = kit::Direction::Column});
  for (const std::string& line : lines) {
    kit::Label label;
    label.text = line;
    label.font.size = font_size;
    label.color = static_cast<uint8_t>(kit::LabelColor::OnImage);
    // Each row has the given height whatever the font measures, while its width follows the text,
    // so the widest line sets the panel's width.
    kit::node_style_size(kit::add_widget_child(window, panel, std::move(label)), {kit::SizeKind::Fit, 0},
                         {kit::SizeKind::Fixed, line_height});
  }
  return panel;
}

NodeId add_pointer_transparent_box(UiWindow& window, NodeId parent, const kit::ContainerLayout& layout) {
  const NodeId box = kit::add_fit_child(window, parent).id;
  set_layout(window, box, layout);
  kit::make_pointer_transparent(window.tree, box);
  return box;
}

// The handler shares ownership of the state, so it stays valid after the caller lets go. The
// answer pointer inside must be set before a click arrives.
void bind_dialog_answer(UiWindow& dialog, NodeId node, uint8_t answer, std::shared_ptr<DialogAnswerState> state) {
  kit::on_message<kit::Clicked>(dialog, node, [answer, state = std::move(state)](UiWindow&, NodeId, kit::Clicked&) {
    *state->answer = answer;
    // The answer is already stored when the dialog closes. With no closer, a click only records
    // the answer.
    if (state->closer) state->closer->close();
  });
}

NodeId add_dialog_button(UiWindow& dialog, NodeId parent, std::string_view label, kit::ButtonStyle look) {
  kit::Button button;
  button.label = std::string(label);
  button.style = look;
  // The empty rectangle is enough because the content-sized style set next decides the size, with
  // a minimum width for short labels.
  const NodeId id = kit::add_button(dialog.tree, parent, kit::Rect{}, std::move(button));
  style_content_sized(dialog, id, kAnswerButtonMinWidth);
  return id;
}

NodeId add_dialog_answer_button(UiWindow& dialog, NodeId parent, std::string_view label, kit::ButtonStyle look,
                                uint8_t answer, std::shared_ptr<DialogAnswerState> state) {
  const NodeId id = add_dialog_button(dialog, parent, label, look);
  bind_dialog_answer(dialog, id, answer, std::move(state));
  return id;
}

// The result holds views into both arguments, so their strings must outlive it. With groups {jpg,
// jpeg} and {png}, the names jpeg, png, jpg give jpg, jpeg, png: a group keeps its own order and
// repeats are dropped.
std::vector<std::string_view> expand_extension_groups(std::span<const std::vector<std::string>> groups,
                                                      std::span<const std::string> names) {
  std::vector<std::string_view> out;
  const auto add = [&](std::string_view name) {
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  };
  for (const std::string& name : names) {
    // Matching is exact, and the first group holding the name wins.
    const auto group = std::find_if(groups.begin(), groups.end(), [&](const std::vector<std::string>& g) {
      return std::find(g.begin(), g.end(), name) != g.end();
    });
    if (group == groups.end()) {
      add(name);
    } else {
      for (const std::string& member : *group) add(member);
    }
  }
  return out;
}

}  // namespace velk::app
