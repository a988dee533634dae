// Keycaps, tooltips and menu rows: key chords drawn as small plates joined by
// "+" and separated by "/", tooltips as a plate or a bubble, and labels with
// an underlined access key. Texts are 12 DIP regular interface font unless
// said otherwise. UI thread only; the theme flag and the language are read at
// each call.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/key_caps.h"
#include "kit/core/key_chord.h"
#include "kit/core/text_measure.h"
#include "kit/ui/painter.h"
#include "kit/ui/theme.h"

namespace velk::kit {

class DrawContext;

// The keycaps of a key chord: its parts as key_chord_parts spells them.
KeyCaps key_caps_for(const KeyChord& chord);

// A tooltip's text and its optional chord, as the tree's tooltip record holds them.
struct TooltipContent {
  std::string_view text;
  const KeyCaps* caps = nullptr;
};

// Draws one keycap with its top-left at (x, y); returns its width.
float draw_keycap(DrawContext& context, std::string_view label, float x, float y, const ThemeColors& colors,
                  bool held);
// Draws one chord from x; returns the width used. Missing held flags count
// as not held.
float draw_key_chord(DrawContext& context, const KeyCaps& caps, float x, float y, const ThemeColors& colors,
                     std::span<const bool> held = {});
// Chords one after the other with "/" between them; returns the width used.
float draw_key_chords(DrawContext& context, std::span<const KeyCaps> chords, float x, float y,
                      const ThemeColors& colors, std::span<const std::span<const bool>> held = {});
// The width of a chord drawn as keycaps, as draw_key_chord returns it,
// without drawing: the one keycap width rule of every place that draws them.
float measure_chord_keycaps(TextMeasure& measure, const KeyCaps& caps);

// The width of a tooltip; its height is always 30.
float tooltip_text_width(const TooltipContent& tooltip, TextMeasure& measure);
// The plate with its text and chord, in the current theme.
void draw_tooltip_lines(const TooltipContent& tooltip, DrawContext& context, Rect rect);
// The plate above the anchor, kept inside the bounds.
void draw_tooltip_bubble(const TooltipContent& tooltip, DrawContext& context, float anchor_x, float anchor_y,
                         Rect bounds);

// A label with an access-key marker ("Save &As") in one line, with the
// marked character underlined when asked.
void draw_menu_item(DrawContext& context, std::string_view label, FontSpec font, uint32_t color, float alpha,
                    Rect rect, bool underline);

// Entry flag: the label carries access-key markers.
inline constexpr uint32_t kMenuEntryMarkedLabel = 0x100;
// The text a menu entry shows: the label itself, or with the marker flag its
// shown text (markers removed, "&&" made single).
std::string menu_entry_label(std::string_view label, uint32_t flags);

}  // namespace velk::kit
