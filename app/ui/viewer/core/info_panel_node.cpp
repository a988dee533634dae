/*
 * Turns a layout of the information panel into a flat list of widget items and keeps the overlay's
 * record in step with it. set_info_panel_node picks one of three paths: drop the node, shift the
 * existing one, or have build_info_panel make a new one, which then takes over the old scroll
 * offset. The items copy their texts, so a node outlives the content it was built from.
 */
#include "app/ui/viewer/core/info_panel_node.h"

#include "app/core/base/app_messages.h"

namespace velk::app {
namespace info_panel_node_detail {

std::string msg(AppMsg m) { return std::string(app_msg_text(m)); }

// Leaves out x and y, so a layout that differs only in position can reuse the built items. The
// content pointer isn't compared either, as the record stores it as null.
bool same_inputs(const InfoPanelLayout& a, const InfoPanelLayout& b) {
  return a.effective_dpi == b.effective_dpi && a.light_theme == b.light_theme && a.loaded == b.loaded &&
         a.show_loading_text == b.show_loading_text && a.forms == b.forms && a.edge == b.edge &&
         a.width == b.width && a.height == b.height;
}

// Adds three items in a fixed order: the row, its label, its value. Copy and toggle events both
// carry n, the row's number in the whole panel.
void add_row(InfoPanelNode& node, const ExifInfoEntry& entry, uint64_t n, bool other_form) {
  node.items.push_back(InfoPanelItem{InfoItemKind::Row, {}, 1, false, InfoPanelEvent{InfoPanelActionKind::CopyRow, n},
                                     msg(AppMsg::InfoImageInfo)});
  node.items.push_back(InfoPanelItem{InfoItemKind::RowLabel, entry.label, 1, false, std::nullopt, std::nullopt});
  const InfoPanelEvent toggle{InfoPanelActionKind::ToggleRowForm, n};
  if (const auto* alternative = std::get_if<InfoAlternative>(&entry.form)) {
    node.items.push_back(InfoPanelItem{InfoItemKind::LinkValue, other_form ? alternative->text : entry.value, 4,
                                       false, toggle, std::nullopt});
  } else if (std::holds_alternative<InfoPath>(entry.form)) {
    // A path starts as one line shortened in its middle; its other form is the same text with no
    // line limit.
    node.items.push_back(InfoPanelItem{InfoItemKind::LinkValue, entry.value, other_form ? 0u : 1u, !other_form,
                                       toggle, std::nullopt});
  } else {
    node.items.push_back(InfoPanelItem{InfoItemKind::PlainValue, entry.value, 4, false, std::nullopt, std::nullopt});
  }
}

}  // namespace info_panel_node_detail

InfoPanelNode build_info_panel(const InfoPanelLayout& layout) {
  InfoPanelNode node;
  node.x = layout.x;
  node.y = layout.y;
  node.width = layout.width;
  node.height = layout.height;
  node.top_line = layout.edge == 1;
  node.light_theme = layout.light_theme;
  auto item = [&node](InfoItemKind kind, std::string text, uint32_t lines = 1,
                      std::optional<InfoPanelEvent> event = std::nullopt) {
    node.items.push_back(InfoPanelItem{kind, std::move(text), lines, false, event, std::nullopt});
  };
  item(InfoItemKind::Title, info_panel_node_detail::msg(AppMsg::InfoImageInfo));
  item(InfoItemKind::CloseButton, {}, 1, InfoPanelEvent{InfoPanelActionKind::Close, 0});
  const InfoContent* content = layout.loaded ? layout.content : nullptr;
  if (!content) {
    if (layout.show_loading_text) item(InfoItemKind::LoadingText, info_panel_node_detail::msg(AppMsg::InfoReadingInfo));
    return node;
  }
  // Counts on across sections: with sections of 3 and 2 rows, the second one's rows are 3 and 4.
  // layout.forms is looked up by the same numbers.
  uint64_t n = 0;
  for (const InfoSection& section : content->sections) {
    item(InfoItemKind::Rule, {});
    item(InfoItemKind::SectionTitle, section.title);
    for (const ExifInfoEntry& entry : section.rows) {
      info_panel_node_detail::add_row(node, entry, n, layout.forms.contains(n));
      ++n;
    }
  }
  if (!content->camera_data) {
    item(InfoItemKind::Rule, {});
    item(InfoItemKind::NoCameraNote, info_panel_node_detail::msg(AppMsg::InfoImageHasNoShooting), 0);
  }
  item(InfoItemKind::CopyAllButton, info_panel_node_detail::msg(AppMsg::InfoCopyAll), 1,
       InfoPanelEvent{InfoPanelActionKind::CopyAll, 0});
  if (content->position)
    item(InfoItemKind::ShowMapButton, info_panel_node_detail::msg(AppMsg::InfoShowMap), 1,
         InfoPanelEvent{InfoPanelActionKind::OpenMap, 0});
  return node;
}

void set_info_panel_node(InfoPanelRecord& record, const InfoPanelLayout& layout) {
  bool rebuilt = false;
  if (layout.edge == 2) {
    if (record.node) {
      // The other fields of last may stay stale, because without a node the next visible layout
      // always rebuilds.
      record.last.edge = 2;
      record.node.reset();
    }
  } else if (record.node && info_panel_node_detail::same_inputs(record.last, layout)) {
    record.node->x = layout.x;
    record.node->y = layout.y;
    ++record.moves;
  } else {
    float offset = 0;
    // Must be read before the assignment below replaces the node.
    if (record.node && record.last.loaded == layout.loaded) offset = record.node->scroll_offset;
    record.node = build_info_panel(layout);
    record.node->scroll_offset = offset;
    record.last = layout;
    // The caller's content may be gone after this call, so the pointer isn't kept.
    record.last.content = nullptr;
    ++record.builds;
    rebuilt = true;
  }
  record.needs_layout = true;
  // Reached on every path, even when there was no node to remove. The pointer refers to storage
  // inside the record.
  if (record.attach) record.attach(record.node ? &*record.node : nullptr, rebuilt);
}

}  // namespace velk::app
