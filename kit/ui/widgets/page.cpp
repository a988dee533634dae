/*
 * Builds a page's frame and its section headers out of nested nodes, and draws the small widgets
 * they use. PageFrame::mount stacks a header row, a toolbar strip, a rule and a scroll view, and
 * fills the header with a Breadcrumb, title, description and action area. It and
 * SectionHeader::mount store the ids of the nodes meant for further content, so these ids are to
 * be read after mounting. A Breadcrumb makes one Crumb per item, and a clicked link posts its
 * index as a message.
 */
#include "kit/ui/widgets/page.h"

#include <cmath>
#include <utility>

#include "kit/ui/draw_context.h"
#include "kit/ui/label.h"
#include "kit/ui/text.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/choices.h"
#include "kit/ui/widgets/helpers.h"
#include "kit/ui/widgets/paint_rules.h"
#include "kit/ui/widgets/scroll.h"

namespace velk::kit {
namespace {

constexpr NodeStyle kFillWidthFit{.width = {SizeKind::Fill, 1}, .height = {SizeKind::Fit, 0}};

ContainerLayout stretched_column(std::array<float, 4> padding = {}, float gap = 0) {
  return ContainerLayout{.padding = padding, .gap = gap, .align_items = Align::Stretch, .direction = Direction::Column};
}

// The label is added with an empty rectangle and gets its sizing from the style set afterwards;
// that late change is why the node is marked dirty.
NodeId add_text_label(UiTree& tree, NodeId parent, std::string text, FontSpec font, LabelColor color,
                      float line_height, uint64_t lines, NodeStyle style) {
  Label label;
  label.text = std::move(text);
  label.font = font;
  label.color = static_cast<uint8_t>(color);
  label.line_height = line_height;
  label.line_limit = lines;
  const NodeId id = add_widget_with_rect(tree, parent, Rect{}, std::move(label));
  node_at(tree, id).style = style;
  mark_node_dirty(tree, id);
  return id;
}

NodeStyle with_margin(NodeStyle style, std::array<float, 4> margin) {
  style.margin = margin;
  return style;
}

}  // namespace

// The section's content goes under body, either a Card or a plain node. Children in a card touch,
// with gap 0, while plain ones are 12 apart. Without a description no node is added for it.
void SectionHeader::mount(UiTree& tree, NodeId self) {
  node_at(tree, self).layout = stretched_column();
  add_text_label(tree, self, title, {.size = 18, .weight = 1}, LabelColor::Text, 24, 1, kFillWidthFit);
  if (description) {
    add_text_label(tree, self, *description, {.size = 14}, LabelColor::Secondary, 20, 1,
                   with_margin(kFillWidthFit, {0, 2, 0, 0}));
  }
  const NodeStyle body_style = with_margin(kFillWidthFit, {0, 12, 0, 0});
  const NodeId id = card ? add_widget_with_rect(tree, self, Rect{}, Card{}) : add_empty_child(tree, self);
  node_at(tree, id).style = body_style;
  node_at(tree, id).layout = stretched_column({}, card ? 0.0f : 12.0f);
  mark_node_dirty(tree, id);
  body = id;
}

void Card::paint(DrawContext& context, const Rect& r, const PaintState&) {
  const ThemeColors& t = theme_colors();
  fill(context, r, 12, t[ThemeRole::CardBg]);
  outline(context, r, 12, t[ThemeRole::Border], 1);
}

// Keeps children 1 inside the edge, off the outline of width 1 that paint draws.
void Card::mount(UiTree& tree, NodeId self) { node_at(tree, self).insets = {1, 1, 1, 1}; }

// The column lays children out in the order they are added, so moving a block here moves it on the
// page.
void PageFrame::mount(UiTree& tree, NodeId self) {
  node_at(tree, self).layout = stretched_column();
  const NodeId header = add_styled_child(tree, self, kFillWidthFit);
  node_at(tree, header).layout = ContainerLayout{.padding = {32, 18, 32, 16}, .direction = Direction::Row};

  const NodeId column = add_styled_child(tree, header, kFillWidthFit);
  node_at(tree, column).layout = stretched_column();
  Breadcrumb crumb_row;
  for (const BreadcrumbEntry& e : crumbs) crumb_row.items.push_back(e.text);
  // The title goes last, and Breadcrumb makes its last item plain text. The link ids thus equal
  // the indices in crumbs.
  crumb_row.items.push_back(title);
  add_fit_widget_node(tree, column, std::move(crumb_row));
  add_text_label(tree, column, title, {.size = 20, .weight = 1}, LabelColor::Text, 28, 1,
                 with_margin(kFitStyle, {0, 6, 0, 0}));
  add_text_label(tree, column, description, {.size = 14}, LabelColor::Secondary, 20, 2,
                 with_margin(kFillWidthFit, {0, 4, 0, 0}));

  // Fits its content while the text column beside it fills the rest, so wide actions leave less
  // room for the title.
  const NodeId action_area = add_styled_child(tree, header, with_margin(kFitStyle, {24, 34, 0, 0}));
  node_at(tree, action_area).layout = ContainerLayout{.align_items = Align::End, .direction = Direction::Column};

  const NodeId strip = add_styled_child(tree, self, kFillWidthFit);
  node_at(tree, strip).layout = stretched_column({32, 0, 32, 0});

  const NodeId rule = add_widget_with_rect(tree, self, Rect{}, RuleLine{});
  node_at(tree, rule).style = NodeStyle{.width = {SizeKind::Fill, 1}, .height = {SizeKind::Fixed, 1}};

  // The only direct child with a Fill height, so it takes what the others leave over.
  const NodeId view =
      add_styled_scroll_view(tree, self, NodeStyle{.width = {SizeKind::Fill, 1}, .height = {SizeKind::Fill, 1}});
  const NodeId port = scroll_view_viewport(tree, view);
  // Set on the viewport rather than on the scroll view, because the viewport is the node handed
  // out as content.
  node_at(tree, port).layout = ContainerLayout{.padding = {32, 16, 32, 14},
                                               .gap = 28,
                                               .align_items = Align::Stretch,
                                               .direction = Direction::Column,
                                               .scroll = true};
  text_column = column;
  actions = action_area;
  toolbar = strip;
  content = port;
}

// Three items give three crumbs with ids 0 to 2 and two separators; only the first two crumbs are
// links.
void Breadcrumb::mount(UiTree& tree, NodeId self) {
  UiNode& node = node_at(tree, self);
  node.layout = ContainerLayout{.align_items = Align::Stretch, .direction = Direction::Row};
  node.focus_scope = 1;
  for (uint64_t i = 0; i < items.size(); ++i) {
    Crumb crumb;
    crumb.text = items[i];
    crumb.id = i;
    crumb.link = i + 1 < items.size();
    add_fit_widget_node(tree, self, std::move(crumb));
    if (i + 1 < items.size()) {
      const NodeId sep = add_widget_with_rect(tree, self, Rect{}, CrumbSeparator{});
      node_at(tree, sep).style = NodeStyle{.width = {SizeKind::Fixed, 18}, .height = {SizeKind::Fill, 1}};
    }
  }
}

// The secondary colour is left for an enabled link that is neither hovered nor showing the focus
// ring.
void Crumb::paint(DrawContext& context, const Rect& r, const PaintState& state) {
  const ThemeColors& t = theme_colors();
  const bool strong = state.disabled || !link || state.hovered || state.focus_ring;
  const ThemeColor c = text_in_state(t, strong ? ThemeRole::Text : ThemeRole::TextSecondary, state);
  draw_text({.text = text, .line_limit = 1, .font = {.size = 12}}, context, r, c.color, c.alpha);
  if (state.focus_ring) draw_focus_outline(context, r, 7);
}

// Navigates nowhere itself: the message carries the crumb's index and names the Crumb's own node
// as sender, not the Breadcrumb.
bool Crumb::event(const WidgetEvent& e, NodeContext& c) {
  if (!link) return false;
  return click_rule(e, c, [&] {
    c.context.messages.push_back({Payload::of(SelectChanged{id}), c.node});
    c.context.redraw = true;
  });
}

// Rounded up so that a fraction does not cut the text. A text 41.2 wide gives 42, or 46 as a link
// with its extra 4.
Size Crumb::measure(bool, float, TextMeasure& measure) {
  return {std::ceil(measure.text_width(text, {.size = 12}) + (link ? 4.0f : 0.0f)), 20};
}

void CrumbSeparator::paint(DrawContext& context, const Rect& r, const PaintState& state) {
  const ThemeColors& t = theme_colors();
  draw_snapped_icon(context, Icon::ChevronRight, r.x + 5, r.y + r.height / 2, 14,
                    state.disabled ? t[ThemeRole::TextDisabled] : t[ThemeRole::TextSecondary], 1.3f);
}

// The half unit centres the stroke of width 1 within y to y + 1 instead of straddling the upper
// edge.
void RuleLine::paint(DrawContext& context, const Rect& r, const PaintState&) {
  line(context, r.x, r.y + 0.5f, r.x + r.width, r.y + 0.5f, faded(theme_colors()[ThemeRole::Border], faint ? 0.6f : 1.0f),
       1);
}

// header is taken by value, so the body id set by mount is not found in the caller's own object.
NodeRef add_section_header(UiWindow& window, NodeId parent, SectionHeader header) {
  return add_widget_child(window, parent, std::move(header));
}

}  // namespace velk::kit
