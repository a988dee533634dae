/*
 * Paints the dialog panel and footer, builds a dialog's node tree, and turns input on splitters
 * and tab close buttons into messages. `new_dialog_tree` swaps the frame of a fresh tree for the
 * painted one, whose mounting puts the footer widget in place. The splitter resizes nothing
 * itself: it reports a drag as start, move and end, and the receiver does the rest.
 */
#include "kit/ui/widgets/frames.h"

#include <utility>

#include "kit/ui/draw_context.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/paint_rules.h"

namespace velk::kit {

void paint_panel(DrawContext& context, Rect rect) {
  const ThemeColors& t = theme_colors();
  // The fill is square while the border is rounded, so the corners outside the curve are filled as
  // well.
  fill(context, rect, 0, t[ThemeRole::CardBg]);
  outline(context, rect, 8, t[ThemeRole::Border], 1);
}

void PaintedDialogFrame::paint(DrawContext& context, const Rect& rect, const PaintState&) { paint_panel(context, rect); }

void PaintedDialogFrame::mount(UiTree& tree, NodeId self) {
  // The base class must mount first, since `buttons` and `body` are read right after it.
  DialogFrame::mount(tree, self);
  if (buttons) {
    // Only the node's widget is replaced, so the footer's node id stays valid for those who hold
    // it.
    node_at(tree, *buttons).widget = std::make_unique<DialogFooter>();
    mark_node_dirty(tree, *buttons);
  }
  if (body) mark_node_dirty(tree, *body);
}

void DialogFooter::paint(DrawContext& context, const Rect& r, const PaintState&) {
  const ThemeColors& t = theme_colors();
  // The clip spares 1 at the left, right and bottom, so the fill doesn't cover a border along
  // those edges. It must be popped before the rule is drawn.
  draw_push_clip(context, {r.x + 1, r.y, r.width - 2, r.height - 1});
  fill(context, r, 0, t[ThemeRole::PanelBg]);
  draw_pop_clip(context);
  line(context, r.x + 1, r.y + 0.5f, r.x + r.width - 1, r.y + 0.5f, t[ThemeRole::Border], 1);
}

NewUiTree new_dialog_tree(uint32_t dpi) {
  NewUiTree made = new_ui_tree(dpi);
  UiTree& tree = made.window.tree;
  remove_node(tree, made.frame);
  made.frame = add_widget_with_rect(tree, tree.root, Rect{}, PaintedDialogFrame{});
  node_at(tree, made.frame).style = NodeStyle{.width = {SizeKind::Fill, 1.0f}, .height = {SizeKind::Fit, 0.0f}};
  // `made` must name the new frame's nodes, not those of the removed one. A part the frame lacks
  // falls back to the frame itself.
  const auto& frame = static_cast<const DialogFrame&>(*node_at(tree, made.frame).widget);
  made.body = frame.body.value_or(made.frame);
  made.buttons = frame.buttons.value_or(made.frame);
  return made;
}

void Splitter::post(NodeContext& context, uint32_t phase, float delta) const {
  context.context.messages.push_back({Payload::of(SplitterDrag{0, id, phase, delta, path}), context.node});
}

bool Splitter::event(const WidgetEvent& e, NodeContext& c) {
  const float along = axis == 0 ? e.x : e.y;
  switch (e.kind) {
    case WidgetEventKind::PointerDown:
      if (e.button != 0) return false;
      dragging = true;
      press_position = along;
      post(c, 0, 0);
      return true;
    case WidgetEventKind::PointerMove:
      if (!dragging) return false;
      // The delta counts from the press, not from the last move: pressed at 100, moves to 104 and
      // 110 post 4 and 10. A receiver must apply it to the size at the start, not add the deltas
      // up.
      post(c, 1, along - press_position);
      return true;
    case WidgetEventKind::PointerUp:
    case WidgetEventKind::CaptureLost:
      if (!dragging || (e.kind == WidgetEventKind::PointerUp && e.button != 0)) return false;
      // Release and lost capture both end the drag, and clearing the flag keeps the second from
      // posting another end. The end carries delta 0, so the distance reached is the one in the
      // last move.
      dragging = false;
      post(c, 2, 0);
      return true;
    default:
      return false;
  }
}

void Splitter::paint(DrawContext& context, const Rect& r, const PaintState& state) {
  const ThemeColors& t = theme_colors();
  const Rect bar = axis == 0 ? Rect{r.x + 3, r.y, 1, r.height} : Rect{r.x, r.y + 3, r.width, 1};
  fill(context, bar, 0, state.disabled ? t[ThemeRole::BorderDisabled] : t[ThemeRole::Border]);
}

bool TabCloseButton::event(const WidgetEvent& e, NodeContext& c) {
  return click_rule(e, c, [&] {
    // Posted from the button's own node, not the tab's, so a receiver has to work out which tab it
    // belongs to.
    c.context.messages.push_back({Payload::of(TabCloseClicked{}), c.node});
    c.context.redraw = true;
  });
}

void TabCloseButton::paint(DrawContext& context, const Rect& r, const PaintState& state) {
  const ThemeColors& t = theme_colors();
  const float factor = state.disabled ? kDisabledAlpha : 1.0f;
  ThemeColor icon = state.disabled ? t[ThemeRole::Text] : t[ThemeRole::TextSecondary];
  if (state.hovered) {
    // The hover tint is scaled by `factor` too, so a disabled button reacts more faintly.
    fill(context, r, 4, faded(t[ThemeRole::Text], 0.09f * factor));
    icon = t[ThemeRole::Text];
  }
  draw_snapped_icon(context, Icon::Close, r.x + r.width / 2, r.y + r.height / 2, 14, faded(icon, factor), 1.3f);
}

}  // namespace velk::kit
