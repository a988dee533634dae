// The information panel's node in the viewer's overlay: what it holds (a
// header with the title and the close button, a scrolling column of titled
// sections of label and value rows, a footer with its buttons) and when it
// is built anew, only moved or removed. The overlay's widgets for it are
// info_panel_view.h's. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/command/image_info_text.h"

namespace velk::app {

// What the viewer hands the node, lengths in DIP.
struct InfoPanelLayout {
  float width = 0, height = 0;
  InfoRowForms forms;  // rows shown in their other form
  uint32_t effective_dpi = 96;
  bool light_theme = false;
  bool loaded = false;
  bool show_loading_text = false;
  uint8_t edge = 2;  // 0 no top line, 1 a top line, 2 no node
  const InfoContent* content = nullptr;  // read during the call only
  float x = 0, y = 0;
};

// The events the panel's controls post, performed by the overlay's events.
enum class InfoPanelActionKind : uint8_t { Close, CopyRow, ToggleRowForm, CopyAll, OpenMap };
struct InfoPanelEvent {
  InfoPanelActionKind action = InfoPanelActionKind::Close;
  uint64_t row = 0;
  friend bool operator==(const InfoPanelEvent&, const InfoPanelEvent&) = default;
};

enum class InfoItemKind : uint8_t {
  Title, CloseButton, LoadingText, Rule, SectionTitle, Row, RowLabel, PlainValue, LinkValue, NoCameraNote,
  CopyAllButton, ShowMapButton,
};

// One widget of the node, in child order; the header's, the scroll
// content's, then the footer's.
struct InfoPanelItem {
  InfoItemKind kind = InfoItemKind::Title;
  std::string text;
  uint32_t max_lines = 1;       // 0: no limit
  bool middle_shortened = false;  // a one-line path shortened in its middle
  std::optional<InfoPanelEvent> event;  // registered for its press
  std::optional<std::string> menu;      // a row's one-item menu: its title
};

struct InfoPanelNode {
  std::vector<InfoPanelItem> items;
  float x = 0, y = 0, width = 0, height = 0;
  bool top_line = false;
  bool light_theme = false;
  float scroll_offset = 0;
};

// The overlay's record of the panel: the layout it was built from (edge 2
// while there is no node) and the node.
struct InfoPanelRecord {
  InfoPanelLayout last;
  std::optional<InfoPanelNode> node;
  bool needs_layout = false;
  uint32_t builds = 0;  // counted for tests
  uint32_t moves = 0;
  // Called after every change with the node (null once removed) and whether
  // it was built anew.
  std::function<void(const InfoPanelNode* node, bool rebuilt)> attach;
};

// Creates, rebuilds, moves or removes the node for the layout. A move when
// only the position changed; a rebuild keeps the scroll offset when the
// loaded state is the same.
void set_info_panel_node(InfoPanelRecord& record, const InfoPanelLayout& layout);

// The node's widgets for a layout, scroll offset 0.
InfoPanelNode build_info_panel(const InfoPanelLayout& layout);

}  // namespace velk::app
