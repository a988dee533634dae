/*
 * Text labels, the backdrop fill and the functions that attach labels to a window's tree.
 * Measuring and painting go through the same block(), so the size a label asks for fits the text
 * it draws; colours are looked up from the theme at each paint.
 */
#include "kit/ui/label.h"

#include <utility>

#include "kit/ui/draw_context.h"
#include "kit/ui/theme.h"

namespace velk::kit {
namespace {

constexpr ThemeColor kOnImage{0xF0F0F0, 1.0f};

// Table entries of the colour values 0 to 4.
constexpr size_t kLabelEntries[] = {5, 6, 7, 19, 17};

NodeId add_label(UiWindow& window, NodeId parent, Label label) {
  const NodeId id = add_empty_child(window.tree, parent);
  // The empty child gets its widget before it is marked dirty.
  node_at(window.tree, id).widget = std::make_unique<Label>(std::move(label));
  mark_node_dirty(window.tree, id);
  return id;
}

}  // namespace

ThemeColor label_color(const Label& label, const PaintState& state) {
  // Disabled wins over both the colour value and the dim flag, so the two fades never multiply.
  if (state.disabled) return {theme_colors()[theme_entry::kText].color, kDisabledAlpha};
  // OnImage, and any value past the table, takes the fixed near-white.
  ThemeColor c = label.color < std::size(kLabelEntries) ? theme_colors()[kLabelEntries[label.color]] : kOnImage;
  if (label.dim) c.alpha *= 0.5f;
  return c;
}

TextBlock Label::block() const {
  // A limit of 1 turns wrapping off, so balance matters only for other limits.
  const TextWrap wrap = line_limit == 1 ? TextWrap::None : balance ? TextWrap::Narrow : TextWrap::Wrap;
  return TextBlock{.text = text,
                   .line_limit = line_limit,
                   .line_height = line_height,
                   .font = font,
                   .overflow = overflow,
                   .wrap = wrap,
                   .align = align};
}

void Label::paint(DrawContext& context, const Rect& rect, const PaintState& state) {
  if (text.empty()) return;
  const ThemeColor c = label_color(*this, state);
  draw_text(block(), context, rect, c.color, c.alpha);
}

Size Label::measure(bool has_width, float width, TextMeasure& measure) {
  return paragraph_size(block(), has_width, width, measure);
}

void Backdrop::paint(DrawContext& context, const Rect& rect, const PaintState&) {
  const ThemeColor& c = theme_colors()[theme_entry::kBackdrop];
  draw_fill(context, rect, 0, c.color, c.alpha);
}

NodeRef add_label_child(UiWindow& window, NodeId parent, Label label) {
  return NodeRef{window, add_label(window, parent, std::move(label))};
}

void add_label_node(NodeRef parent, Label label, NodeStyle style) {
  const NodeId id = add_label(parent.window, parent.id, std::move(label));
  node_at(parent.window.tree, id).style = style;
  // Marked again because the style is set after add_label marked the node.
  mark_node_dirty(parent.window.tree, id);
}

}  // namespace velk::kit
