/*
 * Builds the node tree of the palette window and wires it to a new session. The nodes are made
 * from the top down with provisional heights, and their ids are stored in the session as they
 * appear. Listeners are attached once those ids exist, and a first query then fills the shared
 * model and sets the real sizes. The caller has to keep the returned session, because the
 * listeners hold it only weakly.
 */
#include "kit/ui/palette/palette_window.h"

#include <array>
#include <optional>
#include <utility>

#include "kit/core/ui_tree.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/label.h"
#include "kit/ui/textbox/textbox.h"
#include "kit/ui/theme.h"
#include "kit/ui/widgets/boxes.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/helpers.h"
#include "kit/ui/widgets/scroll.h"
#include "kit/ui/widgets/text_input.h"

namespace velk::kit {
namespace {

// Together with the two rules of height 1 these make 51 + 45 + 2 = 98, the value of
// kPaletteChrome. Change them together, or the window height no longer matches its content.
constexpr float kSearchRowHeight = 51, kFooterHeight = 45;

constexpr SizeSpec fill() { return {SizeKind::Fill, 1}; }
constexpr SizeSpec fixed(float v) { return {SizeKind::Fixed, v}; }
constexpr SizeSpec fit() { return {SizeKind::Fit, 0}; }

void set_size(UiTree& tree, NodeId id, SizeSpec width, SizeSpec height) {
  UiNode& node = node_at(tree, id);
  // Starts from the node's present style, so that its fields other than width and height survive.
  NodeStyle style = node.style.value_or(NodeStyle{});
  style.width = width;
  style.height = height;
  node.style = style;
  mark_node_dirty(tree, id);
}

ContainerLayout column(std::array<float, 4> padding = {}) {
  return ContainerLayout{.padding = padding, .align_items = Align::Stretch};
}

ContainerLayout row(std::array<float, 4> padding, float gap) {
  return ContainerLayout{.padding = padding, .gap = gap, .align_items = Align::Center, .direction = Direction::Row};
}

NodeId add_child(UiTree& tree, NodeId parent, SizeSpec width, SizeSpec height, std::optional<ContainerLayout> layout) {
  const NodeId id = add_styled_child(tree, parent, NodeStyle{.width = width, .height = height});
  node_at(tree, id).layout = layout;
  return id;
}

// The widget is added with an empty rectangle; its size comes from the style set afterwards.
template <class W>
NodeId add_sized(UiTree& tree, NodeId parent, W widget, SizeSpec width, SizeSpec height) {
  const NodeId id = add_widget_with_rect(tree, parent, Rect{}, std::move(widget));
  set_size(tree, id, width, height);
  return id;
}

ChordStrip key_hint_strip(const PaletteKeyHint& hint) {
  ChordStrip strip;
  for (const std::string& key : hint.keys) strip.parts.emplace_back(ChordKey{key});
  // A hint without a label yields key caps alone, with no empty text part after them.
  if (!hint.label.empty()) strip.parts.emplace_back(ChordText{hint.label});
  return strip;
}

}  // namespace

// A ring and a handle; the ring is a rounded rectangle, which every painter
// draws (arcs are not).
void PaletteSearchGlyph::paint(DrawContext& context, const Rect& r, const PaintState&) {
  const ThemeColor c = theme_colors()[ThemeRole::Accent];
  const float cy = r.y + r.height / 2;
  // A radius of 5 on a 10 by 10 square makes a full circle, centred at (5, -1) from the left edge
  // and the middle line. The handle starts 3.5 right of and 3.5 below that centre, about 4.95
  // away, so it meets the ring.
  draw_stroke(context, Rect{r.x, cy - 6, 10, 10}, 5, c.color, c.alpha, 1.5f);
  draw_line(context, r.x + 8.5f, cy + 2.5f, r.x + 13, cy + 7, c.color, c.alpha, 1.5f);
}

std::shared_ptr<PaletteSession> build_palette(UiWindow& window, const PaletteSpec& spec,
                                              std::shared_ptr<PaletteProvider> provider,
                                              std::shared_ptr<PaletteWindowHost> host) {
  auto palette = std::make_shared<PaletteSession>();
  palette->window = &window;
  palette->host = std::move(host);
  palette->provider = std::move(provider);
  palette->default_empty_text = spec.empty_text;

  UiTree& tree = window.tree;
  const NodeId root = tree.root;
  // The height of 100 is provisional; the query at the end replaces it.
  set_node_rect(tree, root, {0, 0, kPaletteWidth, 100});
  node_at(tree, root).layout = column();
  mark_node_dirty(tree, root);

  const NodeId panel = add_sized(tree, root, PaletteRoot{}, fill(), fill());
  node_at(tree, panel).layout = column();

  const NodeId search_row = add_child(tree, panel, fill(), fixed(kSearchRowHeight), row({24, 14, 24, 14}, 12));
  add_sized(tree, search_row, PaletteSearchGlyph{}, fixed(14), fixed(24));
  TextInput input = text_input_new(spec.placeholder);
  input.font_size = 18;
  input.borderless = true;
  input.left_inset = input.right_inset = 0;
  // No listener is registered yet, so the initial text is also passed to palette_query_changed
  // explicitly at the end.
  textbox_set_text(input.box, spec.initial_query);
  palette->query = add_text_input(tree, search_row, Rect{}, std::move(input));
  set_size(tree, palette->query, fill(), fixed(24));
  palette->escape_hint = add_fit_widget_node(tree, search_row, EscHint{});

  add_sized(tree, panel, WindowRule{}, fill(), fixed(1));
  // The 64 equals the list height without rows and holds only until the first query sets the style
  // again.
  palette->scroll_view = add_styled_scroll_view(tree, panel, NodeStyle{.width = fill(), .height = fixed(64)});
  palette->viewport = scroll_view_viewport(tree, palette->scroll_view);
  // The padding of 14 above and below must equal kListPadding in palette.cpp, which paging and the
  // empty text rely on.
  const NodeId content = add_child(tree, palette->viewport, fill(), fit(), column({0, 14, 0, 14}));
  PaletteList list;
  // Shared with the session, so rows replaced by a query are what the list next measures and
  // draws.
  list.model = palette->model;
  palette->list = add_sized(tree, content, std::move(list), fill(), fit());
  add_sized(tree, panel, WindowRule{}, fill(), fixed(1));

  const NodeId footer = add_child(tree, panel, fill(), fixed(kFooterHeight), row({24, 0, 24, 0}, 16));
  for (const PaletteKeyHint& hint : spec.hints) add_fit_widget_node(tree, footer, key_hint_strip(hint));
  Label footer_text;
  footer_text.text = spec.footer;
  footer_text.font = FontSpec{.size = 12};
  footer_text.color = static_cast<uint8_t>(LabelColor::Secondary);
  footer_text.align = TextAlign::Right;
  // Filling the width left by the hints lets the right alignment carry the text to the footer's
  // right edge.
  set_size(tree, add_label_child(window, footer, std::move(footer_text)).id, fill(), fit());

  // The panel is passed as the root, not the tree's own root, because PaletteRoot posts its
  // navigation messages from the panel's node.
  attach_palette_handlers(palette, panel, palette->query);
  window.focus_request = EventContext::FocusRequest{palette->query};
  window.repaint_wanted = 1;
  // Must come after the scroll view, viewport and list ids are stored, since it restyles and
  // scrolls those nodes. It also calls the provider at once, so the provider must not be null; a
  // null host merely skips the resize.
  palette_query_changed(*palette, spec.initial_query);
  return palette;
}

}  // namespace velk::kit
