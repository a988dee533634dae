/*
 * Draws and measures key plates, tooltips and menu labels. Chords are laid out from left to right:
 * each drawing function returns the width it used, and its caller advances by that. Measuring
 * repeats the same sums without drawing, so a change to a gap or padding must be made on both
 * sides or tooltips get the wrong width. Tooltips build on this: the bubble picks a place, the
 * plate draws the text and then the chord.
 */
#include "kit/ui/keycaps.h"

#include <cmath>

#include "kit/core/kit_messages.h"
#include "kit/core/menu.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/text.h"

namespace velk::kit {
namespace {

constexpr std::string_view kMousePrefix = "mouse:";
constexpr float kKeycapHeight = 22;
constexpr float kPlusGap = 13;
constexpr float kTwiceGap = 4;
constexpr float kSlashGap = 12;

// Indexes into ThemeColors, so they must follow the order of the theme's colour table.
enum Entry : size_t { kText = 5, kSecondary = 6, kAccent = 7, kFace = 12, kEdge = 13 };

FontSpec label_font() { return FontSpec{12.0f, FontRole::Interface, 0, 0, 0}; }

// A label shorter than the prefix is fine: substr stops at its end and the comparison fails.
bool mouse_label(std::string_view label) { return label.substr(0, kMousePrefix.size()) == kMousePrefix; }

// Must agree with the widths in draw_keycap. A text 30 wide gives a plate of 42, one 6 wide gives
// the minimum of 22; a mouse label has no minimum and takes its name plus 26.
float keycap_width(std::string_view label, TextMeasure& m) {
  if (mouse_label(label)) return m.text_width(label.substr(kMousePrefix.size()), label_font()) + 14 + 12;
  return std::fmax(m.text_width(label, label_font()) + 12, 22.0f);
}

void draw_label(DrawContext& c, std::string_view text, Rect rect, TextAlign align, const ThemeColor& color) {
  TextBlock block;
  block.text = text;
  block.line_limit = 1;
  block.font = label_font();
  block.align = align;
  draw_text(block, c, rect, color.color, color.alpha);
}

// A "+" or "/" centred in the snapped box from x to x + width.
void draw_joiner(DrawContext& c, std::string_view mark, float x, float width, float top, const ThemeColors& colors) {
  // Both ends are snapped for drawing only; callers advance by the plain width, so rounding does
  // not add up along the chord.
  const float left = snap_x(c, x), right = snap_x(c, x + width);
  draw_label(c, mark, {left, top, right - left, 21}, TextAlign::Center, colors[kSecondary]);
}

std::string_view twice_label() { return kit_msg_text(Msg::KeycapTwice); }

}  // namespace

KeyCaps key_caps_for(const KeyChord& chord) { return KeyCaps{key_chord_parts(chord), false}; }

float draw_keycap(DrawContext& c, std::string_view label, float x, float y, const ThemeColors& colors, bool held) {
  TextMeasure& m = c.measure();
  const float nudge = m.baseline_nudge();
  if (mouse_label(label)) {
    const std::string_view name = label.substr(kMousePrefix.size());
    const float name_width = m.text_width(name, label_font());
    const float w = name_width + 14 + 12;
    draw_stroke(c, {x, y, w, kKeycapHeight}, 4, colors[kEdge].color, colors[kEdge].alpha, 1);
    draw_stroke(c, {x + 6, y + 5, 9, 12}, 4.5f, colors[kText].color, colors[kText].alpha, 1.1f);
    draw_line(c, x + 10.5f, y + 6, x + 10.5f, y + 9.5f, colors[kText].color, colors[kText].alpha, 1.1f);
    TextBlock block;
    block.text = name;
    block.font = label_font();
    // The name starts 20 from the left, past the mouse outline that ends at 15, and leaves 6 on
    // the right: 20 + name + 6 is the width w.
    draw_text(block, c, {x + 20, y - nudge, name_width + 2, kKeycapHeight}, colors[kText].color, colors[kText].alpha);
    return w;
  }
  const float w = std::fmax(m.text_width(label, label_font()) + 12, 22.0f);
  // Only the plate is snapped; the returned width stays unsnapped and so matches
  // measure_chord_keycaps.
  const Rect r = snap_rect(c, {x, y, w, kKeycapHeight});
  const ThemeColor& rim = held ? colors[kAccent] : colors[kEdge];
  draw_fill(c, r, 4, rim.color, rim.alpha);
  // The rim is the outer plate left showing: 1 at the left, top and right, 2 at the bottom.
  const Rect face{r.x + 1, r.y + 1, r.width - 2, r.height - 3};
  draw_fill(c, face, 3, colors[kFace].color, colors[kFace].alpha);
  // The accent is laid thinly over the face, so the label drawn next stays readable.
  if (held) draw_fill(c, face, 3, colors[kAccent].color, colors[kAccent].alpha * 0.28f);
  draw_label(c, label, {r.x, r.y - nudge, r.width, 21}, TextAlign::Center, colors[kText]);
  return w;
}

float draw_key_chord(DrawContext& c, const KeyCaps& caps, float x, float y, const ThemeColors& colors,
                     std::span<const bool> held) {
  if (caps.parts.empty() && !caps.twice) return 0;
  const float nudge = c.measure().baseline_nudge();
  float x1 = x;
  for (size_t i = 0; i < caps.parts.size(); ++i) {
    if (i > 0) {
      // In the twice form the parts stand 4 apart with no plus between them, and the word follows
      // the last one. Parts 22 and 30 wide take 65 as a chord, but 56 plus the word and its gap
      // here.
      if (caps.twice) {
        x1 += kTwiceGap;
      } else {
        draw_joiner(c, "+", x1, kPlusGap, y - nudge, colors);
        x1 += kPlusGap;
      }
    }
    x1 += draw_keycap(c, caps.parts[i], x1, y, colors, i < held.size() && held[i]);
  }
  if (caps.twice) {
    const std::string_view twice = twice_label();
    const float tw = c.measure().text_width(twice, label_font());
    draw_label(c, twice, {x1 + 5, y - nudge, tw + 2, kKeycapHeight}, TextAlign::Left, colors[kSecondary]);
    // The text box is 2 wider than the measured word, but that slack is not counted in the chord's
    // width.
    x1 += 5 + tw;
  }
  return x1 - x;
}

float draw_key_chords(DrawContext& c, std::span<const KeyCaps> chords, float x, float y, const ThemeColors& colors,
                      std::span<const std::span<const bool>> held) {
  const float nudge = c.measure().baseline_nudge();
  float x1 = x;
  for (size_t i = 0; i < chords.size(); ++i) {
    if (i > 0) {
      draw_joiner(c, "/", x1, kSlashGap, y - nudge, colors);
      x1 += kSlashGap;
    }
    x1 += draw_key_chord(c, chords[i], x1, y, colors, i < held.size() ? held[i] : std::span<const bool>());
  }
  return x1 - x;
}

float measure_chord_keycaps(TextMeasure& m, const KeyCaps& caps) {
  float w = 0;
  for (const std::string& part : caps.parts) w += keycap_width(part, m);
  // The size check also guards the unsigned subtraction, which would wrap for an empty list.
  if (caps.parts.size() > 1) w += static_cast<float>(caps.parts.size() - 1) * (caps.twice ? kTwiceGap : kPlusGap);
  if (caps.twice) w += m.text_width(twice_label(), label_font()) + 5;
  return w;
}

float tooltip_text_width(const TooltipContent& t, TextMeasure& m) {
  // A text 50 wide with a chord of 65 gives 10 + 50 + 8 + 65 + 10 = 143.
  const float chord = t.caps ? measure_chord_keycaps(m, *t.caps) + 8 : 0;
  return m.text_width(t.text, label_font()) + 10 + chord + 10;
}

void draw_tooltip_lines(const TooltipContent& t, DrawContext& c, Rect rect) {
  const bool light = theme_flag() == 1;
  draw_fill(c, rect, 6, light ? 0xfafafb : 0x1b1b1f, 1);
  draw_stroke(c, rect, 6, light ? 0xe1e1e7 : 0x2e2e35, 1, 1);
  const float tw = c.measure().text_width(t.text, label_font());
  draw_label(c, t.text, {rect.x + 10, rect.y, tw + 1, rect.height}, TextAlign::Left,
             ThemeColor{light ? 0x18181cu : 0xececf1u, 1});
  // The offset repeats the padding and gap of tooltip_text_width; 4 down centres the 22 high caps
  // in a plate of 30.
  if (t.caps) draw_key_chord(c, *t.caps, rect.x + 10 + tw + 8, rect.y + 4, theme_colors());
}

void draw_tooltip_bubble(const TooltipContent& t, DrawContext& c, float anchor_x, float anchor_y, Rect bounds) {
  const float w = tooltip_text_width(t, c.measure());
  float left = anchor_x - w / 2;
  left = std::fmin(left, bounds.x + bounds.width - w - 4);
  // The left limit is applied last and wins, so a bubble wider than the bounds keeps its beginning
  // visible. In bounds from 0 to 200, a bubble 100 wide at anchor 180 moves from 130 to 96.
  left = std::fmax(left, bounds.x + 4);
  // Near the top edge the plate is pushed down and may cover its anchor: anchor 20 in bounds from
  // 0 gives 0, not -10.
  const float top = std::fmax(anchor_y - 30, bounds.y);
  draw_tooltip_lines(t, c, {left, top, w, 30});
}

void draw_menu_item(DrawContext& c, std::string_view label, FontSpec font, uint32_t color, float alpha, Rect rect,
                    bool underline) {
  const MenuLabel parts = menu_label_text(label);
  const std::string shown = parts.before + parts.mnemonic + parts.after;
  TextBlock block;
  block.text = shown;
  block.line_limit = 1;
  block.font = font;
  draw_text(block, c, rect, color, alpha);
  if (parts.mnemonic.empty() || !underline) return;
  TextMeasure& m = c.measure();
  const float x0 = rect.x + m.text_width(parts.before, font);
  const float cw = m.text_width(parts.mnemonic, font);
  // No underline when the marked character would end beyond the rectangle, where the text may be
  // cut.
  if (!(rect.x + rect.width >= x0 + cw)) return;
  const float yu = std::round(font.size * 0.62f + rect.y + rect.height * 0.5f) - 0.5f;
  draw_line(c, x0, yu, x0 + cw, yu, color, alpha, 1);
}

std::string menu_entry_label(std::string_view label, uint32_t flags) {
  // Without the flag an ampersand is ordinary text and stays.
  if ((flags & kMenuEntryMarkedLabel) == 0) return std::string(label);
  const MenuLabel parts = menu_label_text(label);
  return parts.before + parts.mnemonic + parts.after;
}

}  // namespace velk::kit
