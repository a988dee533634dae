// The undo card over the page area while a trash can be undone: its widget
// and nodes (made, moved, replaced or removed by set_undo_bar_node), the
// text fitted to the window and the card's rectangle (place_undo_bar), and
// the hooks the trash flow calls when the record comes and goes. UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/core/text_measure.h"
#include "kit/core/ui_tree.h"
#include "kit/core/widget.h"

namespace velk::app {

class ViewerCore;

// The card's face: a rounded fill with a one-pixel outline.
class UndoBarCard final : public kit::WidgetOf<UndoBarCard> {
 public:
  void paint(kit::DrawContext& context, const kit::Rect& rect, const kit::PaintState& state) override;
};
inline constexpr uint32_t kUndoCardLight = 0xFFFFFF, kUndoCardDark = 0x202025;
inline constexpr uint32_t kUndoCardLineLight = 0xE1E1E7, kUndoCardLineDark = 0x2E2E35;

// The card in the overlay tree: its node, its Undo button (whose press the
// overlay maps to the undo) and the text it shows.
struct UndoBarSlot {
  std::optional<kit::NodeId> card;
  std::optional<kit::NodeId> button;
  std::string text;
};

// The card with its label and button under `parent`; the card's size is the
// caller's (a rectangle) or, without one, fitted (44 high).
struct UndoBarNodes {
  kit::NodeId card, label, button;
};
UndoBarNodes add_undo_bar_card(kit::UiTree& tree, kit::NodeId parent, std::string_view text,
                               std::optional<kit::Rect> rect);

// None removes the card; a text and a rectangle (DIP, overlay root) make it,
// or only move it when the text is the one shown.
struct UndoBarRequest {
  std::string text;
  kit::Rect rect;
};
void set_undo_bar_node(kit::UiTree& tree, UndoBarSlot& slot, std::optional<UndoBarRequest> request);

// Where the card goes for a name in a page area of W x H pixels: the text
// shortened in the middle (down to 4 characters) until it fits beside the
// button, and the rectangle in DIP with its bottom 28 DIP above the page
// area's. `title_row` is the title row's height in pixels (0 without one).
struct UndoBarWindow {
  uint32_t dpi = 96;
  uint32_t ui_scale = 100;
  int32_t title_row = 0;
  uint32_t width = 0, height = 0;
};
UndoBarRequest place_undo_bar(std::string_view name, const UndoBarWindow& window, kit::TextMeasure& measure);

// How far (DIP) the notice column rises above the card while both show.
float undo_bar_notice_lift(const UndoBarRequest& placed);

// After the overlay's layout pass: the card made, moved or removed to match
// the undo record, its Undo button bound to the overlay's events.
void sync_undo_bar(ViewerCore& viewer, kit::TextMeasure& measure);
// Whether the card is in the overlay now.
bool viewer_undo_bar_shown(const ViewerCore& viewer);

// The record was stored: place the card (nothing until the overlay exists).
void viewer_show_undo_bar(ViewerCore& viewer);
// The record was taken: remove the card.
void viewer_hide_undo_bar(ViewerCore& viewer);

}  // namespace velk::app
