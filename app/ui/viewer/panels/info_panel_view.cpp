/*
 * Turns the item list of an InfoPanelNode into widgets of the overlay tree and keeps the ids of
 * the panel and its scroll view in the ViewerOverlay. place_info_panel_view chooses between a
 * rebuild, a removal and a plain move. On a rebuild build_view makes header, scroll view and
 * footer, then walks the items once and puts them into one of the three by their kind. Presses
 * leave through o.events as values computed while building, and a row's menu reply ends in the
 * same kind of press.
 */
#include "app/ui/viewer/panels/info_panel_view.h"

#include "app/core/base/app_messages.h"
#include "app/ui/viewer/overlay/overlay.h"
#include "app/ui/viewer/panels/ui_events.h"
#include "app/ui/window_closures.h"
#include "app/ui/window_widgets.h"
#include "kit/core/event_handlers.h"
#include "kit/ui/icon_button.h"
#include "kit/ui/label.h"
#include "kit/ui/widgets/boxes.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/helpers.h"
#include "kit/ui/widgets/page.h"
#include "kit/ui/widgets/scroll.h"

namespace velk::app {

using kit::NodeId;
using kit::SizeKind;
using kit::UiTree;
using kit::UiWindow;

namespace {

// The menu entry carries this value and the reply is compared with it, so both places must use the
// same constant.
constexpr uint32_t kCopyItem = 0;

constexpr kit::SizeSpec fill() { return {SizeKind::Fill, 1}; }
constexpr kit::SizeSpec fit() { return {SizeKind::Fit, 0}; }
constexpr kit::SizeSpec fixed(float v) { return {SizeKind::Fixed, v}; }

// Assigns a whole new NodeStyle, so an earlier margin is dropped when the call gives none. The
// container layout is a separate field of the node and survives.
void set_style(UiTree& tree, NodeId id, kit::SizeSpec w, kit::SizeSpec h, std::array<float, 4> margin = {}) {
  kit::node_at(tree, id).style = kit::NodeStyle{.width = w, .height = h, .margin = margin};
  kit::mark_node_dirty(tree, id);
}

kit::Label text_label(std::string text, float size, bool semibold, kit::LabelColor color, float line_height,
                      uint64_t lines) {
  kit::Label label;
  label.text = std::move(text);
  label.font = kit::FontSpec{.size = size, .weight = uint8_t(semibold ? 1 : 0)};
  label.color = uint8_t(color);
  label.line_height = line_height;
  label.line_limit = lines;
  return label;
}

NodeId add_label(UiWindow& window, NodeId parent, kit::Label label, kit::SizeSpec w, kit::SizeSpec h,
                 std::array<float, 4> margin = {}) {
  const NodeId id = kit::add_label_child(window, parent, std::move(label)).id;
  set_style(window.tree, id, w, h, margin);
  return id;
}

NodeId add_rule(UiWindow& window, NodeId parent) {
  const NodeId id = kit::add_widget_child(window, parent, kit::RuleLine{}).id;
  set_style(window.tree, id, fill(), fixed(1));
  return id;
}

// The event becomes its value here, at build time, so the binding needs nothing of the item later;
// an item whose event changes needs a rebuild. An item without an event still gets its widget, but
// no press is bound.
void bind_event(UiWindow& window, NodeId node, const OverlayEvents& events, const InfoPanelItem& item) {
  if (item.event) bind_info_button(window, node, events, info_event_value(*item.event));
}

// The value of a row: a plain label, or a link that switches the row's form.
NodeId add_value(UiWindow& window, NodeId row, const InfoPanelItem& item, const OverlayEvents& events) {
  // The label is finished, shortening included, before the kind is looked at, so a plain value and
  // a link show the same text alike.
  kit::Label label = text_label(item.text, 14, false, kit::LabelColor::Text, 20, item.max_lines);
  if (item.middle_shortened) label.overflow = kit::TextOverflow::EllipsisMiddle;
  if (item.kind == InfoItemKind::PlainValue) return add_label(window, row, std::move(label), fill(), fit());
  LinkLabel link;
  link.label = std::move(label);
  const NodeId id = kit::add_widget_child(window, row, std::move(link)).id;
  set_style(window.tree, id, fill(), fit());
  bind_event(window, id, events, item);
  return id;
}

struct Built {
  NodeId panel, scroll;
};

// Only adds: the caller must have checked o.window and removed the old panel, and it must store
// the returned ids itself.
Built build_view(ViewerOverlay& o, const InfoPanelNode& node) {
  UiWindow& window = *o.window;
  UiTree& tree = window.tree;
  const OverlayEvents& events = o.events;

  kit::SurfaceBox surface;
  surface.surface = 1;
  surface.edge = 3;  // the left edge
  surface.top_rule = node.top_line;
  const NodeId panel = kit::add_widget_child(window, o.root, std::move(surface)).id;
  set_style(tree, panel, fixed(node.width), fixed(node.height));
  kit::node_at(tree, panel).layout =
      kit::ContainerLayout{.align_items = kit::Align::Stretch, .direction = kit::Direction::Column};
  // The style carries only the size; the position goes in through the rectangle.
  kit::set_node_rect(tree, panel, kit::Rect{node.x, node.y, node.width, node.height});

  const NodeId header = kit::add_empty_child(tree, panel);
  set_style(tree, header, fill(), fixed(56));
  kit::node_at(tree, header).layout = kit::ContainerLayout{
      .padding = {20, 0, 12, 0}, .align_items = kit::Align::Center, .direction = kit::Direction::Row};

  // Header and footer take 56 each and the scroll view fills what is left: a panel 800 high has
  // 688 for its rows. The children stand in the column in the order they are added, so the footer
  // must come after this.
  const NodeId scroll = kit::add_styled_scroll_view(tree, panel, kit::NodeStyle{.width = fill(), .height = fill()});
  const NodeId viewport = kit::scroll_view_viewport(tree, scroll);
  // The content is as tall as its rows rather than as the viewport; the excess is what can be
  // scrolled.
  const NodeId content = kit::add_styled_child(tree, viewport, kit::NodeStyle{.width = fill(), .height = fit()});
  kit::node_at(tree, content).layout = kit::ContainerLayout{.padding = {20, 0, 20, 12},
                                                            .align_items = kit::Align::Stretch,
                                                            .direction = kit::Direction::Column,
                                                            .scroll = true};

  kit::SurfaceBox footer_surface;
  footer_surface.surface = 0;
  footer_surface.edge = 0;  // the top edge
  const NodeId footer = kit::add_widget_child(window, panel, std::move(footer_surface)).id;
  // The margin of 1 and the padding of 19 add up to the 20 at which header and content start, and
  // the free pixel keeps the footer's surface off the panel's left edge line.
  set_style(tree, footer, fill(), fixed(56), {1, 0, 0, 0});
  kit::node_at(tree, footer).layout = kit::ContainerLayout{
      .padding = {19, 12, 20, 12}, .gap = 8, .align_items = kit::Align::Start, .direction = kit::Direction::Row};

  // Labels and values go into the row met last, so the items must bring a Row before its parts;
  // parts that come before the first Row are dropped.
  std::optional<NodeId> row;
  for (const InfoPanelItem& item : node.items) {
    const auto secondary = [&](float size, bool semibold, uint64_t lines) {
      return text_label(item.text, size, semibold, kit::LabelColor::Secondary, 20, lines);
    };
    switch (item.kind) {
      case InfoItemKind::Title:
        // The title fills the header and so pushes the close button to the far end, provided the
        // items bring the title first.
        add_label(window, header, text_label(item.text, 18, true, kit::LabelColor::Text, 24, 1), fill(), fit());
        break;
      case InfoItemKind::CloseButton: {
        kit::IconButton close;
        close.size = 32;
        close.icon = kit::Icon::Close;
        const NodeId id = kit::add_widget_child(window, header, std::move(close)).id;
        set_style(tree, id, fit(), fit());
        // The icon button posts its activation rather than a click.
        if (item.event)
          bind_append<kit::Activated>(window, id, events, [value = info_event_value(*item.event)](kit::Activated&) {
            return OverlayEvent{OverlayInfoEvent{value}};
          });
        break;
      }
      case InfoItemKind::LoadingText: add_label(window, content, secondary(14, false, 1), fill(), fixed(20), {0, 12, 0, 0}); break;
      case InfoItemKind::Rule: add_rule(window, content); break;
      case InfoItemKind::SectionTitle:
        add_label(window, content, secondary(14, true, 1), fill(), fixed(20), {0, 11, 0, 8});
        break;
      case InfoItemKind::Row: {
        row = kit::add_widget_child(window, content, InfoRow{}).id;
        set_style(tree, *row, fill(), fit());
        kit::node_at(tree, *row).layout = kit::ContainerLayout{
            .padding = {0, 4, 0, 4}, .gap = 12, .align_items = kit::Align::Start, .direction = kit::Direction::Row};
        // This binding answers the click that InfoRow::event posts once Copy is chosen.
        bind_event(window, *row, events, item);
        break;
      }
      case InfoItemKind::RowLabel:
        // The fixed 96 plus the row's gap of 12 start the values at 108 in every row. In a panel
        // 320 wide the content paddings leave 280, so a value gets 172.
        if (row) add_label(window, *row, secondary(14, false, 1), fixed(96), fixed(20));
        break;
      case InfoItemKind::PlainValue:
      case InfoItemKind::LinkValue:
        if (row) add_value(window, *row, item, events);
        break;
      case InfoItemKind::NoCameraNote:
        add_label(window, content, secondary(14, false, 0), fill(), fit(), {0, 15, 0, 16});
        break;
      case InfoItemKind::CopyAllButton:
      case InfoItemKind::ShowMapButton: {
        kit::Button button;
        button.label = item.text;
        const NodeId id = kit::add_widget_child(window, footer, std::move(button)).id;
        set_style(tree, id, fit(), fit());
        bind_event(window, id, events, item);
        break;
      }
    }
  }
  return {panel, scroll};
}

// Measures kept for the earlier shape are dropped before a new layout is asked for. The flags only
// request layout and paint; neither runs here.
void mark_changed(UiTree& tree) {
  clear_overlay_measures(tree);
  tree.needs_layout = 1;
  tree.needs_paint = 1;
}

}  // namespace

// Works in two steps: the request opens the menu, and the choice comes back later as a
// MenuReplyValue event. A reply with another value is consumed too, but posts nothing.
bool InfoRow::event(const kit::WidgetEvent& event, kit::NodeContext& context) {
  if (event.kind == kit::WidgetEventKind::MenuReplyValue) {
    if (event.value == kCopyItem) kit::post_clicked(context);
    return true;
  }
  if (event.kind != kit::WidgetEventKind::ContextMenu) return false;
  // A row with one line of text is 4 + 20 + 4 = 28 high, so for a row at y 100 the menu opened
  // from the keyboard appears at y 128.
  const bool from_pointer = event.has_position != 0;
  const kit::Rect& r = context.rect;
  std::vector<kit::MenuEntry> entries = {
      kit::MenuEntry::item(std::string(app_msg_text(AppMsg::MenuCopy)), {}, kCopyItem, true)};
  kit::request_context_menu(context, app_msg_text(AppMsg::InfoImageInfo), std::move(entries),
                            from_pointer ? event.x : r.x, from_pointer ? event.y : r.y + r.height, !from_pointer);
  return true;
}

void place_info_panel_view(ViewerOverlay& o, const InfoPanelNode* node, bool rebuilt) {
  if (!o.window) return;
  UiWindow& window = *o.window;
  UiTree& tree = window.tree;
  // The stored id can name a node that is already gone, so it is checked before it is removed or
  // moved.
  const bool live = o.info_panel && kit::node_live(tree, *o.info_panel);
  if (!node || rebuilt || !live) {
    if (live) kit::remove_ui_node(window, *o.info_panel);
    o.info_panel.reset();
    o.info_scroll.reset();
    if (node) {
      const Built built = build_view(o, *node);
      o.info_panel = built.panel;
      o.info_scroll = built.scroll;
      mark_changed(tree);
      const NodeId viewport = kit::scroll_view_viewport(tree, built.scroll);
      // Target and offset get the same value, so the new viewport has no distance left to scroll.
      if (auto* port = kit::node_widget_mut<kit::ScrollViewport>(window, viewport)) port->target_y = node->scroll_offset;
      kit::set_scroll_offset(tree, viewport, 0, node->scroll_offset);
    } else {
      mark_changed(tree);
    }
    return;
  }
  // Only the rectangle is taken over here. Changed items or a changed scroll offset in the node
  // have no effect on this path, so the caller must pass `rebuilt` when the items differ.
  kit::set_node_rect(tree, *o.info_panel, kit::Rect{node->x, node->y, node->width, node->height});
  mark_changed(tree);
}

std::optional<float> info_panel_scroll_offset(const ViewerOverlay& o) {
  if (!o.window || !o.info_scroll || !kit::node_live(o.window->tree, *o.info_scroll)) return std::nullopt;
  const UiTree& tree = o.window->tree;
  return kit::node_at(tree, kit::scroll_view_viewport(tree, *o.info_scroll)).scroll_y;
}

}  // namespace velk::app
