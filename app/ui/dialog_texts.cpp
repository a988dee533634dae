/*
 * Adds one styled label to a dialog, as a single line or as wrapped text.
 */
#include "app/ui/dialog_texts.h"

#include <utility>

#include "kit/ui/label.h"

namespace velk::app {

// Without `wrap` the label is limited to one line and its node is fixed at line_height; with
// `wrap` the line limit is 0 and the node's height is left to the text.
kit::NodeId add_dialog_text(kit::UiWindow& w, kit::NodeId parent, std::string text, float size, float line_height,
                            bool wrap, std::array<float, 4> margins, bool semibold, bool secondary) {
  kit::Label label;
  label.text = std::move(text);
  label.font.size = size;
  label.font.weight = semibold ? 1 : 0;
  label.line_height = line_height;
  label.line_limit = wrap ? 0 : 1;
  label.color = static_cast<uint8_t>(secondary ? kit::LabelColor::Secondary : kit::LabelColor::Text);
  const kit::NodeRef ref = kit::add_widget_child(w, parent, std::move(label));
  return kit::node_set_margins(wrap ? kit::node_fill_width(ref) : kit::node_fill_width_fixed_height(ref, line_height),
                               margins)
      .id;
}

}  // namespace velk::app
