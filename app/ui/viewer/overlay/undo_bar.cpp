/*
 * Keeps the undo card in step with the viewer's undo record. sync_undo_bar has place_undo_bar turn
 * the record and the window's size into a text and a rectangle, compares them with the card in the
 * tree, and calls set_undo_bar_node only on a difference. Between passes just the card's node and
 * text are kept in the overlay; the button's id is known only in the pass that creates it, which
 * is also when it is bound. The show and hide hooks change no nodes and merely ask for a redraw.
 */
#include "app/ui/viewer/overlay/undo_bar.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "app/core/base/app_messages.h"
#include "app/core/base/ellipsize_middle.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/overlay/overlay.h"
#include "app/ui/window_closures.h"
#include "kit/core/ui_layout.h"
#include "kit/core/utf.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/label.h"
#include "kit/ui/theme.h"
#include "kit/ui/widgets/buttons.h"

namespace velk::app {

namespace {

// Sizes in DIP; place_undo_bar multiplies by the scale where it works in pixels.
constexpr float kTextSize = 14, kBarHeight = 44, kButtonWidth = 84, kGap = 12, kAboveBottom = 28;
// Width kept free of text. The card's padding, gap and button take 16 + 12 + 84 + 8 = 120, so a
// text within the limit leaves the card about 32 DIP narrower than the window.
constexpr float kReservedBesideText = 32 + 120;
// Counted in characters, not bytes.
constexpr size_t kShortestName = 4;

kit::NodeId add_node(kit::UiTree& tree, kit::NodeId parent, std::unique_ptr<kit::Widget> widget,
                     kit::NodeStyle style) {
  const kit::NodeId id = kit::add_child_node(tree, parent, std::move(widget));
  kit::node_at(tree, id).style = style;
  return id;
}

std::string bar_text(std::string_view name) {
  return app_text_with_args(AppMsg::FilesMovedRecycleBin, {{"name", std::string(name)}});
}

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx. A name made
// of n, an ellipsis and n has five bytes and counts as 3.
size_t char_count(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// Drops the cached size of each live node and flags the tree for layout, so that no size measured
// before a card came, moved or went is used again.
void invalidate_measures(kit::UiTree& tree) {
  for (kit::UiTree::Slot& slot : tree.arena)
    if (slot.node) slot.node->measure_cache = {};
  tree.needs_layout = 1;
  tree.bounds_stale = 1;
}

}  // namespace

// The theme is read on each paint, so a theme change needs a repaint but no new card.
void UndoBarCard::paint(kit::DrawContext& context, const kit::Rect& rect, const kit::PaintState&) {
  const bool light = kit::light_theme();
  kit::draw_fill(context, rect, 8, light ? kUndoCardLight : kUndoCardDark, 1);
  kit::draw_stroke(context, rect, 8, light ? kUndoCardLineLight : kUndoCardLineDark, 1, 1);
}

UndoBarNodes add_undo_bar_card(kit::UiTree& tree, kit::NodeId parent, std::string_view text,
                               std::optional<kit::Rect> rect) {
  kit::NodeStyle card_style;
  card_style.width = {kit::SizeKind::Fit, 0};
  card_style.height = {kit::SizeKind::Fixed, kBarHeight};
  const kit::NodeId card = add_node(tree, parent, std::make_unique<UndoBarCard>(), card_style);
  // Without a rectangle the style alone sizes the card: 44 high and as wide as its content, for
  // example 120 + 70 = 190 for a label 70 wide. place_undo_bar measures it that way.
  if (rect) kit::set_node_rect(tree, card, *rect);
  kit::ContainerLayout row;
  row.direction = kit::Direction::Row;
  row.padding = {16, 0, 8, 0};
  row.gap = kGap;
  row.align_items = kit::Align::Center;
  row.justify = kit::Align::Start;
  kit::node_at(tree, card).layout = row;

  auto label = std::make_unique<kit::Label>();
  label->text = std::string(text);
  label->font.size = kTextSize;
  label->color = uint8_t(kit::LabelColor::Text);
  const kit::NodeId label_node = add_node(tree, card, std::move(label), {});

  auto button = std::make_unique<kit::Button>();
  button->label = std::string(app_msg_text(AppMsg::ConfirmUndo));
  button->compact = true;
  button->style = kit::ButtonStyle::AccentOutline;
  kit::NodeStyle button_style;
  button_style.width = {kit::SizeKind::Fixed, kButtonWidth};
  button_style.height = {kit::SizeKind::Fit, 0};
  const kit::NodeId button_node = add_node(tree, card, std::move(button), button_style);
  kit::node_at(tree, button_node).interactive = 0;  // never takes the keyboard focus
  return {card, label_node, button_node};
}

void set_undo_bar_node(kit::UiTree& tree, UndoBarSlot& slot, std::optional<UndoBarRequest> request) {
  // The slot may hold the id of a node that is already gone, so liveness is tested before removal.
  // The slot is cleared in either case.
  const auto forget = [&] {
    if (slot.card && kit::node_live(tree, *slot.card)) kit::remove_node(tree, *slot.card);
    slot = {};
  };
  if (!request) {
    forget();
  } else if (slot.card && kit::node_live(tree, *slot.card) && slot.text == request->text) {
    // The nodes stay, and with them the button's binding; only the rectangle changes.
    kit::set_node_rect(tree, *slot.card, request->rect);
  } else {
    // A different text means a whole new card with new ids, so the caller has to bind the new
    // button.
    forget();
    const UndoBarNodes nodes = add_undo_bar_card(tree, tree.root, request->text, request->rect);
    slot.card = nodes.card;
    slot.button = nodes.button;
    slot.text = request->text;
  }
  // Runs on every path, even when there was no card to remove.
  invalidate_measures(tree);
}

UndoBarRequest place_undo_bar(std::string_view name, const UndoBarWindow& window, kit::TextMeasure& measure) {
  // Effective dpi as a whole number over 96, with a dpi below 96 taken as 96. For dpi 144 and
  // ui_scale 115, 165.6 becomes 165 and the scale 1.71875.
  const float s = float(std::floor(double(std::max<uint32_t>(window.dpi, 96)) * window.ui_scale / 100.0)) / 96.0f;
  size_t n = char_count(name);
  std::string text = bar_text(name);
  if (n >= kShortestName + 1) {
    const float available = float(window.width) / s - kReservedBesideText;
    kit::FontSpec font;
    font.size = kTextSize;
    // Each round takes one character off the name and measures the whole message again. The break
    // comes right after the four-character text is built, so that one is used whether it fits or
    // not and the loop always ends.
    while (measure.text_width(text, font) > available) {
      --n;
      text = bar_text(ellipsize_middle(name, n));
      if (n <= kShortestName) break;
    }
  }

  // The size of a throw-away copy of the card, laid out alone.
  kit::UiTree tree;
  tree.layout_scale = s;
  kit::UiNode& root = kit::node_at(tree, tree.root);
  // Practically unbounded, so the copy takes its natural width whatever the window's size.
  root.rect = {0, 0, 1e6f, 1e6f};
  kit::ContainerLayout column;
  root.layout = column;
  kit::NodeStyle box_style;
  const kit::NodeId box = add_node(tree, tree.root, std::make_unique<kit::EmptyWidget>(), box_style);
  kit::node_at(tree, box).layout = kit::ContainerLayout{};
  (void)add_undo_bar_card(tree, box, text, std::nullopt);
  tree.needs_layout = 1;
  kit::layout_tree(tree, measure);
  const kit::Rect laid = kit::node_layout_rect(tree, box);
  constexpr double kMax = double(std::numeric_limits<uint32_t>::max());
  // Rounded up to whole pixels, so that the card is never smaller than its content.
  const double w = std::clamp(std::ceil(double(laid.width) * s), 0.0, kMax);
  const double h = std::clamp(std::ceil(double(laid.height) * s), 0.0, kMax);

  const double W = window.width, H = window.height;
  // A card wider than the page area starts at the left edge and runs over on the right.
  const double x = W >= w ? std::floor((W - w) / 2) : 0;
  // Worked in pixels: at scale 2 with height 800, no title row and a 44 DIP card, 800 - 88 - 56 =
  // 656, which is 328 DIP. The title row is added because the height covers only the page area
  // below it.
  const double y = H - h - kAboveBottom * s + window.title_row;
  return {std::move(text), kit::Rect{float(x / s), float(y / s), float(w / s), float(h / s)}};
}

// For a card 44 high this is 44 + 28 + 12 = 84.
float undo_bar_notice_lift(const UndoBarRequest& placed) { return placed.rect.height + kAboveBottom + kGap; }

void sync_undo_bar(ViewerCore& viewer, kit::TextMeasure& measure) {
  ViewerModel& m = viewer.model();
  if (!m.overlay_tree || !m.overlay_tree->window) return;
  ViewerOverlay& o = *m.overlay_tree;
  kit::UiWindow& window = *o.window;
  kit::UiTree& tree = window.tree;
  UndoBarSlot slot;
  // A remembered node that is no longer live counts as no card, so a wanted card is then created
  // afresh.
  if (o.undo_bar && kit::node_live(tree, o.undo_bar->node)) {
    slot.card = o.undo_bar->node;
    slot.text = o.undo_bar->text;
  }
  std::optional<UndoBarRequest> wanted;
  if (m.trash.undo) {
    const PageSize view = viewer.viewer_view_size();
    const UndoBarWindow at{viewer.host().dpi(), m.settings().ui_scale, viewer.title_band(), view.width, view.height};
    wanted = place_undo_bar(m.trash.undo->text, at, measure);
  }
  // An unchanged record and window give the same text and rectangle again, so an exact comparison
  // is enough. Without it each pass would lay out the window and ask for yet another redraw.
  const bool same = wanted ? slot.card && slot.text == wanted->text &&
                                 kit::node_at(tree, *slot.card).rect == wanted->rect
                           : !slot.card;
  if (!same) {
    const std::optional<kit::NodeId> before = slot.card;
    set_undo_bar_node(tree, slot, wanted);
    // Only a card created in this pass needs binding; a moved one keeps its node and its binding.
    if (slot.card && slot.card != before && slot.button) bind_undo_button(window, *slot.button, o.events);
    // The overlay's own layout pass has already run, so the changed card needs one of its own.
    kit::layout_ui_window(window, measure);
    window.repaint_wanted = 1;
    viewer.request_redraw();
  }
  // Written even when nothing changed, which also clears an id whose node has gone.
  o.undo_bar = slot.card ? std::optional<OverlayLabel>(OverlayLabel{*slot.card, slot.text}) : std::nullopt;
  window.undo_bar = slot.card;
}

// Tells what the last sync_undo_bar left, so it can lag behind the record until the next pass.
bool viewer_undo_bar_shown(const ViewerCore& viewer) {
  const auto& o = viewer.model().overlay_tree;
  return o && o->undo_bar.has_value();
}

// The card appears or goes when sync_undo_bar next reads the record, so the record must be stored
// or cleared by then.
void viewer_show_undo_bar(ViewerCore& viewer) { viewer.request_redraw(); }
void viewer_hide_undo_bar(ViewerCore& viewer) { viewer.request_redraw(); }

}  // namespace velk::app
