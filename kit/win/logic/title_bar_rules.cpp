/*
 * Answers what a title bar looks like and what lies under the pointer, from plain values and
 * without touching a window. Colours flow from the state through caption_colors, and the button
 * fills and glyph colours build on it, so they follow the same accent or theme choice. Geometry
 * and hit codes each scale the same base sizes by dpi and must change together, or clicks drift
 * from the drawn buttons. The icon steps work in place on BGRA bytes.
 */
#include "kit/win/logic/title_bar_rules.h"

#include <algorithm>
#include <cmath>

#include "kit/win/logic/frame_timing.h"

namespace velk::kit::title_bar {

namespace {

uint32_t channel(uint32_t rgb, int shift) { return (rgb >> shift) & 0xFF; }

// Moves each channel the fraction f toward target, one channel value used for all three, and
// rounds halves up: 80 toward 255 at 0.1 is 97.5, stored as 98.
uint32_t mix(uint32_t rgb, uint32_t target, double f) {
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const double c = channel(rgb, shift);
    const double v = std::round(c + f * (static_cast<double>(target) - c));
    out |= static_cast<uint32_t>(std::clamp(v, 0.0, 255.0)) << shift;
  }
  return out;
}

CaptionColors theme_colors(bool light, bool active) {
  if (light) return {0xF3F3F3, 0xE5E5E5, 0xCCCCCC, active ? 0x1A1A1Au : 0x8A8A8Au};
  return {0x202020, 0x2D2D2D, 0x292929, active ? 0xF0F0F0u : 0x808080u};
}

// Colours that would not be painted are left out, so changing them does not make two bars differ.
bool accent_equal(const TitleBarState& a, const TitleBarState& b) {
  if (a.accent_kind == AccentKind::None || b.accent_kind == AccentKind::None)
    return a.accent_kind == b.accent_kind;
  if (a.accent_color != b.accent_color || a.accent_kind != b.accent_kind) return false;
  return a.accent_kind != AccentKind::WithInactive || a.inactive_accent_color == b.inactive_accent_color;
}

constexpr uint8_t kCloseButton = 3;

}  // namespace

bool caption_style_equal(const TitleBarState& a, const TitleBarState& b) {
  return a.caption_size == b.caption_size && a.caption_semibold == b.caption_semibold &&
         a.caption_face == b.caption_face && accent_equal(a, b);
}

bool same_bar(const TitleBarState& a, const TitleBarState& b) {
  return a.width == b.width && a.height == b.height && a.dpi == b.dpi && a.maximized == b.maximized &&
         a.active == b.active && a.show_icon == b.show_icon && a.light == b.light && a.title == b.title &&
         a.hovered == b.hovered && a.pressed == b.pressed && caption_style_equal(a, b) &&
         a.top_inset == b.top_inset;
}

bool same_painted_bar(const PaintedBar& a, const PaintedBar& b) {
  if (a.index() != b.index()) return false;
  if (const auto* sa = std::get_if<TitleBarState>(&a)) return same_bar(*sa, std::get<TitleBarState>(b));
  return true;
}

CaptionColors caption_colors(const TitleBarState& s) {
  if (s.accent_kind == AccentKind::None) return theme_colors(s.light, s.active);
  // AccentOnly gives no colour for an inactive window, so the theme's inactive set is used.
  if (s.accent_kind == AccentKind::AccentOnly && !s.active) return theme_colors(s.light, false);
  const uint32_t base = s.active ? s.accent_color : s.inactive_accent_color;
  const double luminance = 0.2126 * channel(base, 16) / 255.0 + 0.7152 * channel(base, 8) / 255.0 +
                           0.0722 * channel(base, 0) / 255.0;
  const uint32_t target = luminance > 0.5 ? 0 : 255;
  const uint32_t target_rgb = target == 0 ? 0x000000 : 0xFFFFFF;
  return {base, mix(base, target, 0.1), mix(base, target, 0.2), s.active ? target_rgb : mix(base, target, 0.6)};
}

ButtonFill caption_button_fill(const TitleBarState& s, uint8_t i) {
  const CaptionColors colors = caption_colors(s);
  // The kNoButton tests keep a button number of 255 from matching an idle state. Pressed comes
  // first and so wins over hover.
  if (s.pressed != kNoButton && s.pressed == i) return {true, i == kCloseButton ? kClosePressed : colors.pressed};
  if (s.hovered != kNoButton && s.hovered == i) return {true, i == kCloseButton ? kCloseHover : colors.hover};
  return {};
}

uint32_t caption_glyph_color(const TitleBarState& s, uint8_t i) {
  if (i == kCloseButton && caption_button_fill(s, i).filled) return 0xFFFFFF;
  return caption_colors(s).text;
}

char32_t caption_glyph(uint8_t button, bool maximized) {
  switch (button) {
    case 0: return 0xE92D;
    case 1: return 0xE921;
    case 2: return maximized ? 0xE923 : 0xE922;
    default: return 0xE8BB;
  }
}

int32_t bar_height(uint32_t dpi) { return dip_to_px(40, dpi); }

BarGeometry bar_geometry(int32_t width, uint32_t dpi, bool icon_drawn) {
  BarGeometry g;
  g.height = bar_height(dpi);
  g.button = dip_to_px(46, dpi);
  g.icon = dip_to_px(20, dpi);
  g.pad = dip_to_px(8, dpi);
  g.icon_top = (g.height - g.icon) / 2;
  g.buttons_left = width - 4 * g.button;
  g.text_start = icon_drawn ? g.icon + 2 * g.pad : dip_to_px(12, dpi);
  // In a narrow window the end is held at the start: width 100 at 96 dpi gives 100 - 184 - 12 =
  // -96, raised to 36 with the icon.
  g.text_end = std::max(g.buttons_left - dip_to_px(12, dpi), g.text_start);
  return g;
}

int32_t caption_button_hit(uint8_t button) {
  static constexpr int32_t kCodes[] = {kHitBorder, kHitMinButton, kHitMaxButton, kHitClose};
  return kCodes[std::min<uint8_t>(button, 3)];
}

int32_t caption_hit_code(const HitQuery& q) {
  if (q.y < 0 || q.y >= bar_height(q.dpi)) return kHitClient;
  // The resize strip is tested before hidden, so a concealed bar still answers the top edge. A
  // maximized window skips it.
  if (!q.maximized && q.y < q.frame) {
    if (q.x < 2 * q.frame) return kHitTopLeft;
    if (q.x >= q.client_width - 2 * q.frame) return kHitTopRight;
    return kHitTop;
  }
  if (q.hidden) return kHitClient;
  const int32_t icon = dip_to_px(20, q.dpi), pad = dip_to_px(8, q.dpi);
  // Ends half a pad before the text: 20 + 16 - 4 = 32 at 96 dpi.
  if (q.icon_zone && q.x < icon + 2 * pad - pad / 2) return kHitSysMenu;
  const int32_t button = dip_to_px(46, q.dpi);
  const int32_t left = q.client_width - 4 * button;
  if (q.x < left) return kHitCaption;
  if (button <= 0) return kHitCaption;
  return caption_button_hit(static_cast<uint8_t>(std::min((q.x - left) / button, 3)));
}

void make_opaque(std::span<uint8_t> bgra) {
  for (size_t i = 3; i < bgra.size(); i += 4) bgra[i] = 255;
}

bool apply_icon_mask(std::span<uint8_t> icon, std::span<const uint8_t> mask) {
  // All alpha bytes are read before the first write, so a false answer leaves the icon as it was.
  for (size_t i = 3; i < icon.size(); i += 4)
    if (icon[i] != 0) return false;
  for (size_t i = 0; i + 3 < icon.size(); i += 4) {
    // Pixels past the end of a shorter mask count as opaque.
    const bool clear = i + 2 < mask.size() && mask[i + 2] != 0;
    if (clear) {
      icon[i] = icon[i + 1] = icon[i + 2] = icon[i + 3] = 0;
    } else {
      icon[i + 3] = 255;
    }
  }
  return true;
}

void blend_icon(std::span<uint8_t> bar, int32_t bar_width, int32_t bar_height, std::span<const uint8_t> icon,
                int32_t side, int32_t left, int32_t top) {
  // Short buffers or an empty side draw nothing. The widening to size_t comes before the
  // multiplication, and a negative bar size counts as 0.
  if (side <= 0 || icon.size() < static_cast<size_t>(side) * side * 4 ||
      bar.size() < static_cast<size_t>(std::max(bar_width, 0)) * std::max(bar_height, 0) * 4)
    return;
  for (int32_t row = 0; row < side; ++row) {
    const int32_t y = top + row;
    if (y < 0 || y >= bar_height) continue;
    for (int32_t col = 0; col < side; ++col) {
      const int32_t x = left + col;
      if (x < 0 || x >= bar_width) continue;
      const uint8_t* s = &icon[(static_cast<size_t>(row) * side + col) * 4];
      uint8_t* d = &bar[(static_cast<size_t>(y) * bar_width + x) * 4];
      const uint32_t sa = s[3];
      // The icon colour is already multiplied by its alpha, so only the bar is scaled; + 127
      // rounds the division to nearest. The bar's alpha is not written.
      for (int c = 0; c < 3; ++c)
        d[c] = static_cast<uint8_t>(std::min<uint32_t>(255, s[c] + (d[c] * (255 - sa) + 127) / 255));
    }
  }
}

}  // namespace velk::kit::title_bar
