/*
 * Lays out key chords in rows of keycaps, and runs a list of cards of which at most one is chosen.
 * Measuring and painting the chips both call the same layout function with the same inputs, so the
 * drawn rows fit the measured size. The cards and their group share one selection cell. A clicked
 * card queues an ItemChosen, which the group turns into a change of the cell; arrow keys, Home and
 * End reach the group itself, which writes the cell and sends SelectChanged.
 */
#include "kit/ui/widgets/chips.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "kit/core/event_handlers.h"
#include "kit/core/ui_tree.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/keycaps.h"
#include "kit/ui/text.h"
#include "kit/ui/theme.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/choices.h"
#include "kit/ui/widgets/paint_rules.h"

namespace velk::kit {
namespace chips_detail {

constexpr float kChordGap = 12;  // the slot of the "/" between chords
constexpr float kRowHeight = 22;
constexpr float kRowGap = 4;

bool is_mouse_key(const std::string& key) { return key.starts_with("mouse:"); }

// The test for an empty chord is needed because all_of is true for an empty range, which would
// make a chord without keys count as a mouse chord.
bool mouse_only(const ChordCaps& chord) {
  return !chord.parts.empty() && std::all_of(chord.parts.begin(), chord.parts.end(), is_mouse_key);
}

bool has_keyboard_key(const ChordCaps& chord) {
  return std::any_of(chord.parts.begin(), chord.parts.end(), [](const std::string& k) { return !is_mouse_key(k); });
}

// Does not ask for a redraw; a caller that changed something visible has to set that itself.
void send(NodeContext& context, Payload payload) { context.context.messages.push_back({std::move(payload), context.node}); }

// Plain RGB values; their alpha is passed separately when drawing.
struct CardColors {
  uint32_t text, muted, accent, hover, ring;
};

}  // namespace chips_detail

// Fills rows greedily in the given order; the rows cover the chords without gaps. With wrap, a
// limit of 100 and widths 40, 40 and 30, the first two share a row of 40 + 12 + 40 = 92, and the
// third would need 134, so it starts another. A chord wider than the limit stands alone in its
// row. Without wrap there is one row and the limit is ignored.
std::vector<ChipRow> layout_chip_rows(TextMeasure& measure, const std::vector<ChordCaps>& chords, bool wrap,
                                      float max_width) {
  std::vector<ChipRow> rows;
  for (uint64_t i = 0; i < chords.size(); ++i) {
    const float w = measure_chord_keycaps(measure, chords[i]);
    if (rows.empty()) {
      rows.push_back({i, i + 1, w});
      continue;
    }
    ChipRow& row = rows.back();
    // When wrapping, a chord of mouse keys starts a new row after a chord with a keyboard key,
    // even if it would fit. Two mouse chords in a row may still share one.
    const bool mouse_after_keys =
        chips_detail::mouse_only(chords[i]) && chips_detail::has_keyboard_key(chords[row.end - 1]);
    if (!wrap || (!mouse_after_keys && max_width >= row.width + chips_detail::kChordGap + w)) {
      row.end = i + 1;
      row.width += chips_detail::kChordGap + w;
    } else {
      rows.push_back({i, i + 1, w});
    }
  }
  return rows;
}

Size ChordChips::measure(bool, float, TextMeasure& m) {
  const std::vector<ChipRow> rows = layout_chip_rows(m, chords, wrap, max_width);
  // An empty list keeps the height of one row; the formula below would give -4 for it.
  if (rows.empty()) return {0, chips_detail::kRowHeight};
  float widest = 0;
  for (const ChipRow& row : rows) widest = std::max(widest, row.width);
  const auto n = static_cast<float>(rows.size());
  // Gaps lie between rows only: three rows take 66 + 8 = 74.
  return {std::ceil(widest), chips_detail::kRowHeight * n + chips_detail::kRowGap * (n - 1)};
}

void ChordChips::paint(DrawContext& c, const Rect& r, const PaintState&) {
  const std::vector<ChipRow> rows = layout_chip_rows(c.measure(), chords, wrap, max_width);
  for (size_t i = 0; i < rows.size(); ++i) {
    const ChipRow& row = rows[i];
    // Right alignment uses the row's own width, so rows of different widths all end at the right
    // edge.
    const float x = right_align ? r.x + r.width - row.width : r.x;
    const float y = r.y + static_cast<float>(i) * (chips_detail::kRowHeight + chips_detail::kRowGap);
    const std::span<const ChordCaps> slice(chords.data() + row.start, row.end - row.start);
    std::vector<std::unique_ptr<bool[]>> storage;
    std::vector<std::span<const bool>> held_spans;
    // Checked per row, so a held list that is too short still serves the rows it covers fully; the
    // others are drawn without held flags.
    if (held && held->size() >= row.end) {
      for (uint64_t k = row.start; k < row.end; ++k) {
        const std::vector<bool>& src = (*held)[k];
        // A std::vector<bool> packs its bits and cannot back a span of bool, so the flags are
        // copied into real arrays. These live in storage until the draw call is over, and growing
        // storage moves the pointers but not the arrays the spans refer to.
        storage.push_back(std::make_unique<bool[]>(src.size()));
        std::copy(src.begin(), src.end(), storage.back().get());
        held_spans.emplace_back(storage.back().get(), src.size());
      }
    }
    draw_key_chords(c, slice, x, y, theme_colors(), held_spans);
  }
}

// The cards copy the texts here, so later changes to items do not reach them; the selection cell
// is shared and does.
void ChoiceCardGroup::mount(UiTree& tree, NodeId self) {
  node_at(tree, self).layout = ContainerLayout{.gap = 4, .align_items = Align::Stretch, .direction = Direction::Column};
  for (uint64_t i = 0; i < items.size(); ++i) {
    ChoiceCard card;
    card.title = items[i].title;
    card.description = items[i].description;
    card.selection = selection;
    card.index = i;
    const NodeId id = add_widget_with_rect(tree, self, Rect{}, std::move(card));
    node_at(tree, id).style = NodeStyle{.width = {SizeKind::Fill, 1}, .height = {SizeKind::Fit, 0}};
    // The style replaces the empty rectangle's sizing after the node was added, so the node is
    // marked again.
    mark_node_dirty(tree, id);
  }
}

bool ChoiceCardGroup::event(const WidgetEvent& e, NodeContext& context) {
  if (e.kind != WidgetEventKind::Key || !e.down) return false;
  const KeyChord& k = e.chord;
  if (k.ctrl || k.alt || k.cmd) return false;
  const uint64_t count = items.size();
  // With no selection, d is count, one past the last card. Among three cards Up then moves from 3
  // to 2, the last one, and Home sees 0 as a change. In an empty group d is 0, so Up and Home end
  // at the equality test below.
  const uint64_t d = selection->value_or(count);
  uint64_t next = 0;
  switch (k.key) {
    case kKeyUp: next = d == 0 ? 0 : d - 1; break;
    // An empty group has no card to move to; Down and End change nothing.
    case kKeyDown:
      if (count == 0) return false;
      next = selection->has_value() ? std::min(d + 1, count - 1) : 0;
      break;
    case kKeyHome: next = 0; break;
    case kKeyEnd: if (count == 0) return false; next = count - 1; break;
    default: return false;
  }
  // A key that moves nothing, such as Up on the first card, is left unhandled and sends no
  // message.
  if (next == d) return false;
  *selection = next;
  context.context.redraw = true;
  chips_detail::send(context, Payload::of(SelectChanged{next}));
  return true;
}

bool ChoiceCardGroup::message(Payload& payload, NodeContext& context) {
  return apply_group_rule(payload, context, *selection);
}

void ChoiceCardGroup::paint(DrawContext& c, const Rect& r, const PaintState& state) {
  if (state.focus_ring) draw_focus_outline(c, r, 10);
}

// The 44 is the text's left inset of 34 plus 10 at the right, as in paint.
Size ChoiceCard::measure(bool, float, TextMeasure& m) {
  const float w = std::max(m.text_width(title, FontSpec{.size = 14}), m.text_width(description, FontSpec{.size = 12}));
  return {std::ceil(w + 44), description.empty() ? 34.0f : 51.0f};
}

bool ChoiceCard::event(const WidgetEvent& e, NodeContext& context) {
  return click_rule(e, context, [&] { chips_detail::send(context, Payload::of(ItemChosen{index})); });
}

void ChoiceCard::paint(DrawContext& c, const Rect& r, const PaintState& state) {
  const bool light = light_theme();
  chips_detail::CardColors k = light ? chips_detail::CardColors{0x18181C, 0x5A5A66, 0x2563D9, 0xE8EFFC, 0x6B6B78}
                                     : chips_detail::CardColors{0xECECF1, 0xA3A3AE, 0x86B2FF, 0x2B2F3A, 0xA3A3AE};
  float text_alpha = 1, accent_alpha = 1;
  uint32_t title_color = k.text, desc_color = k.muted;
  // Disabled text loses the difference between title and description: both take the text colour at
  // a low alpha.
  if (state.disabled) {
    desc_color = title_color = k.text;
    text_alpha = 0.36f;
    k.accent = k.ring = light ? 0x000000 : 0xFFFFFF;
    accent_alpha = light ? 0.22f : 0.16f;
  }
  const bool chosen = selection && *selection == index;
  float ring_alpha = state.disabled ? accent_alpha : 1;
  if (chosen) {
    if (state.disabled) draw_fill(c, r, 7, k.hover, 1);
    else draw_fill(c, r, 7, k.accent, light ? 0.12f : 0.20f);
  } else if (state.hovered) {
    draw_fill(c, r, 7, k.hover, 1);
  }
  draw_stroke(c, {r.x + 10, r.y + 10, 14, 14}, 7, chosen ? k.accent : k.ring, chosen ? accent_alpha : ring_alpha, 1.5f);
  // The dot of 6 sits 4 px inside the ring of 14, so it is centred: 4 + 6 + 4.
  if (chosen) draw_fill(c, {r.x + 14, r.y + 14, 6, 6}, 3, k.accent, accent_alpha);
  TextBlock t{.text = title, .line_limit = 1, .font = FontSpec{.size = 14}};
  draw_text(t, c, {r.x + 34, r.y + 6, r.width - 44, 20}, title_color, text_alpha);
  if (!description.empty()) {
    TextBlock d{.text = description, .line_limit = 1, .font = FontSpec{.size = 12}};
    draw_text(d, c, {r.x + 34, r.y + 26, r.width - 44, 18}, desc_color, text_alpha);
  }
}

}  // namespace velk::kit
