/*
 * Draws the kit's small decorative widgets and works out the sizes that the layout needs for them.
 * Paint methods take their colours from the theme table anew on each call, so a widget stores only
 * its content and switches, not colours. Where a widget has both a measure and a paint, the two
 * share fonts and paddings and have to be changed together, or text is cut off or sits off centre.
 * NoteBox is the exception in structure: it paints just its background and hands its text to a
 * child label when mounted.
 */
#include "kit/ui/widgets/boxes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "kit/ui/draw_context.h"
#include "kit/ui/draw_record.h"
#include "kit/ui/internal/record_format.h"
#include "kit/ui/keycaps.h"
#include "kit/ui/label.h"
#include "kit/ui/text.h"
#include "kit/ui/widgets/helpers.h"
#include "kit/ui/widgets/paint_rules.h"

namespace velk::kit {
namespace {

// ChordStrip::measure and the empty strip repeat this height as a plain 22; keep them equal, or
// the caps no longer fit the measured row.
constexpr float kKeyCapHeight = 22;
constexpr float kChordGap = 3;
constexpr float kChipGap = 6;
constexpr uint8_t kHintShift = 0x35;
constexpr uint8_t kHintEsc = 0x2D;

void centred_text(DrawContext& context, std::string_view text, FontSpec font, Rect r, ThemeColor c) {
  draw_text({.text = text, .line_limit = 1, .font = font, .align = TextAlign::Center}, context, r, c.color, c.alpha);
}

// Rounded half away from zero.
float round_half_away(float v) { return std::round(v); }

// Rounds a line width to whole device pixels, at least one, and returns it in DIP. 2 DIP at scale
// 1.25 is 2.5 pixels, rounded to 3, so 2.4 DIP. Without a positive scale the width passes through
// unchanged.
float line_width_in_pixels(float dip, float scale) {
  return scale > 0 ? std::max(std::round(dip * scale), 1.0f) / scale : dip;
}

}  // namespace

void TagLabel::paint(DrawContext& context, const Rect& r, const PaintState&) {
  const ThemeColors& t = theme_colors();
  // The tag keeps its height of 18 and is centred in a taller row: in 30 DIP it starts 6 below the
  // top. Radius 9 is half the height, which makes the ends round.
  const Rect tag{r.x, r.y + (r.height - 18) / 2, r.width, 18};
  fill(context, tag, 9, accent ? faded(t[ThemeRole::Accent], 0.18f) : t[ThemeRole::TagBg]);
  centred_text(context, text, {.size = 12}, tag, accent ? t[ThemeRole::Accent] : t[ThemeRole::TagText]);
}

// 14 is 7 DIP of room on either side of the centred text; rounding up keeps the text from losing a
// fraction of its width.
Size TagLabel::measure(bool, float, TextMeasure& m) { return {std::ceil(m.text_width(text, {.size = 12}) + 14), 18}; }

void FramedText::paint(DrawContext& context, const Rect& r, const PaintState&) {
  const ThemeColors& t = theme_colors();
  outline(context, r, 6, marked ? t[ThemeRole::Accent] : t[ThemeRole::Border], 1);
  centred_text(context, text, {.size = 14}, r, marked ? t[ThemeRole::Accent] : t[ThemeRole::TextSecondary]);
}

Size FramedText::measure(bool, float, TextMeasure& m) { return {std::ceil(m.text_width(text, {.size = 14}) + 20), 28}; }

// Runs once per text: the string is moved into the label and the optional is then emptied, so a
// second mount would add an empty label. `warning` has to be set before, because padding, font,
// colour and line limit are fixed here, while paint reads it again for the background.
void NoteBox::mount(UiTree& tree, NodeId self) {
  node_at(tree, self).layout =
      warning ? ContainerLayout{.padding = {12, 4, 6, 4}, .gap = 8, .align_items = Align::Center, .direction = Direction::Row}
              : ContainerLayout{.padding = {16, 13, 16, 13}, .gap = 8, .align_items = Align::Stretch, .direction = Direction::Row};
  Label label;
  label.text = std::move(text).value_or(std::string());
  text.reset();
  label.font = {.size = warning ? 14.0f : 12.0f};
  label.color = static_cast<uint8_t>(warning ? LabelColor::Warning : LabelColor::Secondary);
  label.line_height = warning ? 20.0f : 16.0f;
  label.line_limit = warning ? 1 : 0;
  const NodeId id = add_widget_with_rect(tree, self, Rect{}, std::move(label));
  // The style is written straight into the node after the label was added, hence the explicit
  // dirty mark that follows.
  node_at(tree, id).style = NodeStyle{.width = {SizeKind::Fill, 1}, .height = {SizeKind::Fit, 0},
                                      .margin = {0, 0, warning ? 6.0f : 0.0f, 0}};
  mark_node_dirty(tree, id);
}

void NoteBox::paint(DrawContext& context, const Rect& r, const PaintState&) {
  const ThemeColors& t = theme_colors();
  fill(context, r, warning ? 8.0f : 10.0f, warning ? t[ThemeRole::WarningBg] : t[ThemeRole::PanelBg]);
}

// Walks the parts from left to right and adds 3 DIP after each key or chord, and also before one
// that follows a text. Widths of 20 (key), 30 (text) and 20 (key) land at x = 0, 23 and 56.
// Neighbouring keys get a single gap and neighbouring texts none. The result has one entry per
// part in the same order, which paint relies on when it indexes both.
std::vector<ChordStrip::Placed> ChordStrip::layout(TextMeasure& m) const {
  std::vector<Placed> out;
  float x = 0;
  bool after_text = false;
  bool first = true;
  for (const ChordPart& part : parts) {
    const bool is_text = std::holds_alternative<ChordText>(part);
    if (!first && !is_text && after_text) x += kChordGap;  // a key or chord after a text
    float width = 0;
    if (const auto* key = std::get_if<ChordKey>(&part)) {
      width = measure_chord_keycaps(m, KeyCaps{.parts = {key->name}});
    } else if (const auto* text = std::get_if<ChordText>(&part)) {
      width = m.text_width(text->text, text_style);
    } else {
      width = measure_chord_keycaps(m, std::get<KeyCaps>(part));
    }
    out.push_back({x, width});
    x += width;
    if (!is_text) x += kChordGap;  // after a key or chord
    after_text = is_text;
    first = false;
  }
  return out;
}

void ChordStrip::paint(DrawContext& context, const Rect& r, const PaintState&) {
  const ThemeColors& t = theme_colors();
  const std::vector<Placed> placed = layout(context.measure());
  const float top = r.y + (r.height - kKeyCapHeight) / 2;
  for (size_t i = 0; i < parts.size(); ++i) {
    const float x = r.x + placed[i].x;
    if (const auto* key = std::get_if<ChordKey>(&parts[i])) {
      draw_keycap(context, key->name, x, top, t, false);
    } else if (const auto* text = std::get_if<ChordText>(&parts[i])) {
      const ThemeColor c = t[ThemeRole::TextSecondary];
      // The text gets 2 DIP more than its measured width, the same reserve that measure adds
      // behind the last part.
      draw_text({.text = text->text, .line_limit = 1, .font = text_style}, context,
                {x, r.y, placed[i].width + 2, r.height}, c.color, c.alpha);
    } else {
      draw_key_chord(context, std::get<KeyCaps>(parts[i]), x, top, t);
    }
  }
}

Size ChordStrip::measure(bool, float, TextMeasure& m) {
  const std::vector<Placed> placed = layout(m);
  if (placed.empty()) return {2, 22};
  // Uses the last part's right edge, so the gap that layout adds after a closing key is not
  // counted.
  return {std::ceil(placed.back().x + placed.back().width + 2), 22};
}

void RowHighlight::paint(DrawContext& context, const Rect& r, const PaintState&) {
  if (!on) return;
  // Inset by 1 DIP on every side; the clamp keeps a row narrower than 2 DIP from getting a
  // negative size.
  fill(context, {r.x + 1, r.y + 1, std::max(r.width - 2, 0.0f), std::max(r.height - 2, 0.0f)}, 0,
       faded(theme_colors()[ThemeRole::HoverBg], 0.5f));
}

// Tries the largest count first and returns the first that fits, since hiding chips also costs
// room for the "+N" chip. With three chips of 40, no extra, 100 available and a "+N" chip of 35:
// three need 138, two need 92 + 35 = 127, one needs 46 + 35 = 81, so the answer is 1. An empty
// span skips the loop and gives 0.
size_t visible_chip_count(TextMeasure& m, std::span<const float> chips, float extra, float available) {
  const size_t total = chips.size();
  for (size_t n = total; n >= 1; --n) {
    float needed = extra;
    for (size_t i = 0; i < n; ++i) needed += chips[i] + kChipGap;
    if (n < total) {
      const std::string more = "+" + std::to_string(total - n);
      // Same font, padding and rounding as FramedText::measure; a change there must be made here
      // too.
      needed += std::ceil(m.text_width(more, {.size = 14}) + 20);
    }
    if (needed <= available) return n;
  }
  return 0;
}

std::vector<KeyHint> binding_hint_keycaps(uint8_t kind) {
  if (kind == kHintShift) return {KeyHint{{"Shift"}, true}};
  if (kind == kHintEsc) return {KeyHint{{"Esc"}, false}};
  return {};
}

// Fixed at three decimals: x 1, y 2, width 30 and height 40 give "[1.000,2.000 30.000x40.000]".
std::string format_rect(Rect r) {
  char out[128];
  std::snprintf(out, sizeof out, "[%.3f,%.3f %.3fx%.3f]", r.x, r.y, r.width, r.height);
  return out;
}

void Divider::paint(DrawContext& context, const Rect& r, const PaintState&) {
  // Puts the stroke's centre on a half DIP so that a width of 1 fills one whole column: x = 10
  // with width 17 gives 18.5, covering 18 to 19.
  const float x = std::floor(r.x + r.width / 2) + 0.5f, cy = r.y + r.height / 2;
  line(context, x, cy - 9, x, cy + 9, faded(theme_colors()[ThemeRole::Text], 0.18f), 1);
}

void WindowRule::paint(DrawContext& context, const Rect& r, const PaintState&) {
  // Half a DIP down, so the stroke lies inside the top edge instead of straddling it.
  line(context, r.x, r.y + 0.5f, r.x + r.width, r.y + 0.5f, theme_colors()[ThemeRole::Border], 1);
}

// Two strokes form a ">" and a third the "_" beside it. Offsets count from the left edge, so the
// glyph is centred vertically but not horizontally.
void PromptGlyph::paint(DrawContext& context, const Rect& r, const PaintState&) {
  const ThemeColor c = theme_colors()[ThemeRole::Accent];
  const float cy = r.y + r.height / 2;
  line(context, r.x, cy - 5, r.x + 5, cy, c, 1.6f);
  line(context, r.x + 5, cy, r.x, cy + 5, c, 1.6f);
  line(context, r.x + 8.5f, cy + 5, r.x + 13.5f, cy + 5, c, 1.6f);
}

void SurfaceBox::paint(DrawContext& context, const Rect& r, const PaintState&) {
  const ThemeColors& t = theme_colors();
  // Entry 0 cannot be reached, and a large `surface` is held at the last entry: 255 would ask for
  // 256 and gets 37.
  const size_t role = std::min<size_t>(size_t{surface} + 1, ThemeColors::kCount - 1);
  fill(context, r, 0, t[role]);
  const ThemeColor border = t[ThemeRole::Border];
  // Independent of `edge`, so a box can carry a top rule together with a border on another side.
  if (top_rule) line(context, r.x, r.y + 0.5f, r.right(), r.y + 0.5f, border, 1);
  switch (edge) {
    case 0: line(context, r.x, r.y + 0.5f, r.right(), r.y + 0.5f, border, 1); break;
    case 1: line(context, r.right() - 0.5f, r.y, r.right() - 0.5f, r.bottom(), border, 1); break;
    case 2: line(context, r.x, r.bottom() - 0.5f, r.right(), r.bottom() - 0.5f, border, 1); break;
    case 3: line(context, r.x + 0.5f, r.y, r.x + 0.5f, r.bottom(), border, 1); break;
    default: break;
  }
}

void PlaceholderBox::paint(DrawContext& context, const Rect& r, const PaintState&) {
  const ThemeColors& t = theme_colors();
  outline(context, r, 12, t[ThemeRole::Border], 1);
  centred_text(context, text, {.size = 14}, {r.x + 16, r.y, std::max(r.width - 32, 0.0f), r.height},
               t[ThemeRole::TextSecondary]);
}

// Takes the offered width if there is one; otherwise the text plus the 16 DIP that paint leaves
// free on each side.
Size PlaceholderBox::measure(bool has_width, float width, TextMeasure& m) {
  return {has_width ? width : m.text_width(text, {.size = 14}) + 32, 80};
}

void KindBadge::paint(DrawContext& context, const Rect& r, const PaintState&) {
  const ThemeColors& t = theme_colors();
  fill(context, r, 7, selected ? faded(t[ThemeRole::Accent], light_theme() ? 0.12f : 0.18f) : t[ThemeRole::HoverBg]);
  centred_text(context, text, {.size = 14, .weight = 1}, r, selected ? t[ThemeRole::Accent] : t[ThemeRole::TextSecondary]);
}

// At least 26 wide, so a short text gets a square badge: a text of 9 needs 23 and becomes 26, one
// of 20 becomes 34.
Size KindBadge::measure(bool, float, TextMeasure& m) {
  return {std::ceil(std::max(m.text_width(text, {.size = 14, .weight = 1}) + 14, 26.0f)), 26};
}

void CountRow::paint(DrawContext& context, const Rect& r, const PaintState&) {
  const ThemeColors& t = theme_colors();
  // The chevron has its own 24 DIP at the right, outside the rounded background.
  const float room = r.width - (chevron ? 24.0f : 0.0f);
  fill(context, {r.x, r.y, room, 24}, 12, t[ThemeRole::HoverBg]);
  // A square of 16 with radius 8 is a circle. It ends 21 DIP from the left, and the text starts 6
  // further on, at 27.
  const Rect box{r.x + 5, r.y + 4, 16, 16};
  fill(context, box, 8, faded(t[ThemeRole::Accent], 0.2f));
  centred_text(context, std::to_string(count), {.size = 12}, box, t[ThemeRole::Accent]);
  const ThemeColor text_color = t[ThemeRole::Text];
  draw_text({.text = text, .line_limit = 1, .font = {.size = 12}}, context, {r.x + 27, r.y, room, 24},
            text_color.color, text_color.alpha);
  if (chevron) {
    draw_snapped_icon(context, Icon::ChevronRight, r.x + r.width - 24 + 12, r.y + 12, 14, t[ThemeRole::TextSecondary],
                      1.3f);
  }
}

Size CountRow::measure(bool, float, TextMeasure& m) {
  // 27 is the text's left offset in paint and 10 the room after it. The count does not affect the
  // width, because its circle has a fixed size.
  return {std::ceil(m.text_width(text, {.size = 12}) + 27 + 10) + (chevron ? 24.0f : 0.0f), 24};
}

void OverlayPanel::paint(DrawContext& context, const Rect& r, const PaintState&) {
  fill(context, r, 0, theme_colors()[ThemeRole::PanelBg]);
}

void Scrim::paint(DrawContext& context, const Rect& r, const PaintState&) {
  // The same dark tone in both themes; with the default alpha of 0 it does not show until the
  // owner raises it.
  fill(context, r, radius, fixed_color(0x141414, alpha));
}

void HelpCard::paint(DrawContext& context, const Rect& r, const PaintState&) {
  const ThemeColors& t = theme_colors();
  fill(context, r, 14, faded(t[ThemeRole::CardBg], 0.97f));
  outline(context, r, 14, t[ThemeRole::Border], 1);
}

void DropHighlight::paint(DrawContext& context, const Rect& r, const PaintState&) {
  const ThemeColor accent = theme_colors()[ThemeRole::Accent];
  fill(context, {r.x + 4, r.y + 4, std::max(r.width - 8, 0.0f), std::max(r.height - 8, 0.0f)}, 8, faded(accent, 0.18f));
  // The outline runs half a DIP further in than the fill, with a radius smaller by the same half,
  // so both corner curves share a centre.
  outline(context, {r.x + 4.5f, r.y + 4.5f, std::max(r.width - 9, 0.0f), std::max(r.height - 9, 0.0f)}, 7.5f,
          faded(accent, 0.85f), 1);
}

void DropZone::paint(DrawContext& context, const Rect& r, const PaintState&) {
  const ThemeColors& t = theme_colors();
  const bool light = light_theme();
  // The veil covers the whole zone first, active or not; the accent tint and the dashed frame go
  // on top, 16 DIP in.
  fill(context, r, 0, light ? fixed_color(0xe8e8ec, 0.82f) : fixed_color(0x08080a, 0.68f));
  const Rect inner{r.x + 16, r.y + 16, std::max(r.width - 32, 0.0f), std::max(r.height - 32, 0.0f)};
  if (active) fill(context, inner, 12, faded(t[ThemeRole::Accent], light ? 0.09f : 0.12f));
  const ThemeColor c = active ? t[ThemeRole::Accent] : t[ThemeRole::TextSecondary];
  draw_dashed(context, inner, 12, c.color, c.alpha, line_width_in_pixels(2, drawing_scale(context)), 6, 4);
}

void DropGlyph::paint(DrawContext& context, const Rect& r, const PaintState&) {
  const ThemeColors& t = theme_colors();
  // The glyph is 44 wide, centred horizontally but placed at the top of the rectangle. Rounding
  // both coordinates gives whole DIP positions.
  const float x = round_half_away(r.x + (r.width - 44) / 2), y = round_half_away(r.y);
  if (active) {
    const ThemeColor c = t[ThemeRole::Accent];
    draw_folder_glyph(context, x, y, c.color, c.alpha);
    return;
  }
  const ThemeColor c = t[ThemeRole::TextSecondary];
  // The two strokes below go directly to the painter, so the draw record gets its line here, one
  // for the whole glyph.
  if (draw_record_active()) record::Line("refused").point(x, y).color(c.color, c.alpha).append();
  // A radius of half the side turns the square into a circle around (22, 22); the slash from (13,
  // 31) to (31, 13) passes through that centre.
  context.painter().stroke_rect({x + 7.8f, y + 7.8f, 28.4f, 28.4f}, 14.2f, c.color, c.alpha, 2.4f);
  context.painter().stroke_line(x + 13, y + 31, x + 31, y + 13, c.color, c.alpha, 2.4f);
}

// Layers are painted from the bottom up: dim veil, accent tint, frame band, label. `dim` works
// alone, while `highlight` scales the opacity of the rest, so at 0 the label disappears as well.
void PageTargetFrame::paint(DrawContext& context, const Rect& rect, const PaintState&) {
  const ThemeColors& t = theme_colors();
  const bool light = light_theme();
  const Rect r = snap_rect(context, rect);
  if (dim > 0) fill(context, r, 0, light ? fixed_color(0xffffff, 0.4f * dim) : fixed_color(0x000000, 0.35f * dim));
  if (highlight <= 0) return;
  const ThemeColor accent = t[ThemeRole::Accent];
  fill(context, r, 0, faded(accent, highlight * (light ? 0.08f : 0.1f)));
  const float k = drawing_scale(context);
  const float b = line_width_in_pixels(8, k);
  const ThemeColor band = faded(accent, highlight);
  fill(context, {r.x, r.y, r.width, b}, 0, band);
  fill(context, {r.x, r.bottom() - b, r.width, b}, 0, band);
  // The side bands run only between the top and bottom ones. Overlapping corners would look
  // stronger while the band is translucent. With a height of 100 and a band of 8 they are 84 high.
  fill(context, {r.x, r.y + b, b, r.height - 2 * b}, 0, band);
  fill(context, {r.right() - b, r.y + b, b, r.height - 2 * b}, 0, band);
  if (!label) return;
  const FontSpec font{.size = 14, .weight = 1};
  // 18 is 9 DIP of padding on each side of the text. A text of 50 gives a tag of 68; on a page 60
  // wide the tag is held at 40, leaving the text 22.
  const float tag_width = std::min(context.measure().text_width(*label, font) + 18, r.width - 20);
  fill(context, {r.x + 12, r.y + 12, tag_width, 22}, 6, band);
  const ThemeColor text = faded(t[ThemeRole::OnAccent], highlight);
  draw_text({.text = *label, .line_limit = 1, .font = font}, context, {r.x + 21, r.y + 12, tag_width - 18, 22},
            text.color, text.alpha);
}

// The caller gives the position here, whereas add_framed_text passes none; both take the widget by
// value and move it on.
NodeId add_tag_label(UiTree& tree, NodeId parent, Rect rect, TagLabel tag) {
  return add_widget_with_rect(tree, parent, rect, std::move(tag));
}

NodeRef add_framed_text(UiWindow& window, NodeId parent, FramedText text) {
  return add_widget_child(window, parent, std::move(text));
}

}  // namespace velk::kit
