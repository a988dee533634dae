/*
 * Turns a pending page choice into a tree of widgets and reports the height it needs.
 * build_chooser_tree is the outer step: it empties the window's tree, adds a root column of fixed
 * width, has build_chooser_content fill it, then measures and lays it out. The content is rebuilt
 * from the view rather than patched, so selection, dimming and the confirm button's state come
 * from that one snapshot. User input leaves through the answer callback, which is bound to the
 * cards and to both footer buttons.
 */
#include "app/ui/viewer/overlay/page_chooser.h"

#include "app/core/base/app_messages.h"
#include "app/ui/window_closures.h"
#include "app/ui/window_widgets.h"
#include "kit/core/ui_layout.h"
#include "kit/ui/label.h"
#include "kit/ui/widgets/boxes.h"
#include "kit/ui/widgets/buttons.h"

namespace velk::app {

namespace {

using kit::NodeId;

kit::Label text_label(std::string s, float size, float line_height, bool semibold, uint64_t limit, uint8_t color) {
  kit::Label l;
  l.text = std::move(s);
  l.font = kit::FontSpec{.size = size, .weight = uint8_t(semibold ? 1 : 0)};
  l.line_height = line_height;
  l.line_limit = limit;
  l.color = color;
  return l;
}

NodeId box(kit::UiWindow& window, NodeId parent, kit::ContainerLayout layout) {
  const NodeId id = kit::add_fit_child(window, parent).id;
  kit::node_at(window.tree, id).layout = layout;
  return id;
}

// Appends a button and widens it to at least 96, so that short labels still give buttons of a
// common minimum width.
NodeId button(kit::UiWindow& window, NodeId parent, std::string label, kit::ButtonStyle style) {
  kit::Button b;
  b.label = std::move(label);
  b.style = style;
  const NodeId id = kit::add_widget_child(window, parent, std::move(b)).id;
  kit::UiNode& node = kit::node_at(window.tree, id);
  // Starts from the style the widget may already have set, so the minimum width is added without
  // losing its other fields. Since the style is written straight into the node, the node is then
  // marked dirty by hand.
  kit::NodeStyle st = node.style.value_or(kit::NodeStyle{});
  st.min_size.width = 96;
  node.style = st;
  kit::mark_node_dirty(window.tree, id);
  return id;
}

}  // namespace

// Fills root from top to bottom and returns the ids of the cards and the two buttons. The cards
// are pushed in entry order, so cards[i] belongs to view.entries[i].
ChooserNodes build_chooser_content(kit::UiWindow& window, NodeId root, const PageChoiceView& view,
                                   ChooserAnswerFn answer) {
  ChooserNodes out;
  // Header.
  const NodeId header =
      box(window, root, kit::ContainerLayout{.gap = 4, .align_items = kit::Align::Stretch, .direction = kit::Direction::Column});
  kit::node_style_size(kit::add_label_child(window, header, text_label(view.title, 18, 24, true, 1, 0)), {kit::SizeKind::Fit, 0}, {kit::SizeKind::Fit, 0});
  if (!view.question.empty())
    kit::node_fill_width(kit::add_label_child(window, header, text_label(view.question, 14, 20, false, 0, 0)));
  // Cards.
  const NodeId cards = box(window, root,
                           kit::ContainerLayout{.gap = 10,
                                                .align_items = kit::Align::Stretch,
                                                .justify = kit::Align::Center,
                                                .direction = kit::Direction::Row});
  for (size_t i = 0; i < view.entries.size(); ++i) {
    const ChoiceEntryView& e = view.entries[i];
    // An empty optional compares unequal to any index, so with nothing selected no card gets the
    // selected frame or the semibold label.
    const bool selected = view.selected == i;
    ChoiceCellFrame frame;
    frame.selected = selected;
    const NodeId card = kit::add_widget_child(window, cards, std::move(frame)).id;
    kit::node_at(window.tree, card).layout = kit::ContainerLayout{
        .padding = {6, 12, 6, 12}, .align_items = kit::Align::Center, .direction = kit::Direction::Column};
    // Equal weights share the row's width evenly among the cards, whatever the length of their
    // labels.
    kit::node_fill_width_weight(kit::NodeRef{window, card}, 1, kit::SizeKind::Fit);
    const NodeId previews = box(window, card,
                                kit::ContainerLayout{.gap = 3, .justify = kit::Align::Center,
                                                     .direction = kit::Direction::Row});
    for (const ChoicePreviewView& p : e.previews) {
      ImagePreview preview;
      preview.framed = true;
      preview.image = p.image;
      preview.corner_radius = 2;
      // A preview is either selected or dimmed, never both: pages the choice covers stand out and
      // the others stay visible as context.
      preview.selected = p.covered;
      preview.dimmed = !p.covered;
      kit::node_fixed_size(kit::add_widget_child(window, previews, std::move(preview)), 40, 60);
    }
    kit::node_set_margins(kit::add_label_child(window, card, text_label(e.label, 14, 20, selected, 1, 0)), {0, 7, 0, 0});
    kit::node_style_size(kit::add_label_child(window, card, text_label(e.names, 12, 16, false, 1, uint8_t(kit::LabelColor::Secondary))), {kit::SizeKind::Fit, 0}, {kit::SizeKind::Fit, 0});
    // The card is bound to its entry index i, which ties its answers to view.entries. The callback
    // is passed as an lvalue because later cards and the footer buttons still need it.
    bind_chooser_cell(window, card, i, answer);
    out.cards.push_back(card);
  }
  // Footer: the keys hint, then Cancel and the confirm button.
  const NodeId footer = box(window, root,
                            kit::ContainerLayout{.gap = 8, .align_items = kit::Align::Center,
                                                 .direction = kit::Direction::Row});
  kit::ChordStrip hint;
  // The arrows shown follow the view's direction: up and down when it is vertical, left and right
  // otherwise.
  hint.parts = {kit::ChordKey{view.vertical ? "↑" : "←"}, kit::ChordKey{view.vertical ? "↓" : "→"},
                kit::ChordText{std::string(app_msg_text(AppMsg::TargetKeysChoose))}};
  kit::add_widget_child(window, footer, std::move(hint));
  // An empty child takes the spare width between the hint and the buttons, which pushes the
  // buttons to the far end of the row.
  kit::node_fill_width_weight(kit::add_fit_child(window, footer), 1, kit::SizeKind::Fixed);
  out.cancel = button(window, footer, std::string(app_msg_text(AppMsg::ConfirmCancel)), kit::ButtonStyle::Outline);
  out.confirm =
      button(window, footer, view.title, view.destructive ? kit::ButtonStyle::Danger : kit::ButtonStyle::Accent);
  // Without a selection there is nothing to confirm, so the button starts disabled.
  kit::set_node_enabled(window.tree, out.confirm, view.selected.has_value());
  bind_chooser_button(window, out.cancel, uint8_t(kChooserCancel), answer);
  // This is the last use of the callback, so it is moved here; any binding added later must go
  // before this line.
  bind_chooser_button(window, out.confirm, uint8_t(kChooserConfirm), std::move(answer));
  return out;
}

float build_chooser_tree(kit::UiWindow& window, const PageChoiceView& view, ChooserAnswerFn answer,
                         kit::TextMeasure& measure) {
  kit::UiTree& tree = window.tree;
  // Walks a copy of the child list, because removing nodes changes the list held by the tree root.
  for (NodeId child : std::vector<NodeId>(kit::node_at(tree, tree.root).children)) kit::remove_ui_node(window, child);
  const NodeId root = kit::add_fit_child(window, tree.root).id;
  kit::node_at(tree, root).layout = kit::ContainerLayout{
      .padding = {20, 18, 20, 16}, .gap = 16, .align_items = kit::Align::Stretch, .direction = kit::Direction::Column};
  kit::node_style_size(kit::NodeRef{window, root}, {kit::SizeKind::Fixed, kChooserWidth}, {kit::SizeKind::Fit, 0});
  build_chooser_content(window, root, view, std::move(answer));
  // The height depends on the finished content, so measuring comes after the build and before the
  // rectangles are set. The tree root and the column then get the same rectangle, with the fixed
  // width and the measured height, for the layout pass to work within.
  const kit::Size size = kit::measure_node(tree, root, measure);
  kit::set_node_rect(tree, tree.root, kit::Rect{0, 0, kChooserWidth, size.height});
  kit::set_node_rect(tree, root, kit::Rect{0, 0, kChooserWidth, size.height});
  kit::layout_ui_window(window, measure);
  tree.needs_paint = 1;
  return size.height;
}

}  // namespace velk::app
