/*
 * Computes menu sizes in DIPs and window positions in pixels. Row height is defined in one place
 * and used for measuring, hit testing and the offset of a submenu, so these agree on where rows
 * lie. Likewise, widths are measured from the label text that menu_shown_label returns, except for
 * captions, which use their label unchanged. Placement takes finished pixel sizes and a work area,
 * with 64-bit intermediates to avoid overflow.
 */
#include "kit/win/logic/menu_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kit/ui/keycaps.h"

namespace velk::kit {
namespace {

constexpr FontSpec kLabelFont{14.0f};
constexpr FontSpec kSmallFont{12.0f};
constexpr float kSeparatorHeight = 9;

// Returns the width of one row without the menu's outer padding. A separator needs 0 and so never
// widens the menu.
float needed_width(const MenuEntry& entry, TextMeasure& measure, MenuLook look) {
  const float gutter = menu_gutter(look.compact);
  switch (entry.kind) {
    case MenuEntry::Kind::Action: {
      const float label = measure.text_width(menu_shown_label(entry, look.access_keys), kLabelFont);
      const float badge = entry.badge ? measure.text_width(*entry.badge, kSmallFont) + 32 : 0;
      return menu_shortcut_column(entry, measure) + label + gutter + badge + 10;
    }
    case MenuEntry::Kind::Submenu:
      return measure.text_width(menu_shown_label(entry, look.access_keys), kLabelFont) + gutter + 24 + 16 + 10;
    case MenuEntry::Kind::Caption:
      return measure.text_width(entry.label, kLabelFont) + gutter + 10;
    case MenuEntry::Kind::Separator:
      return 0;
  }
  return 0;
}

}  // namespace

// Saturates at the int32_t limits and maps NaN to 0, because casting such values directly is
// undefined.
int32_t round_px(double value) {
  const double px = std::round(value);
  if (std::isnan(px)) return 0;
  if (px >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (px <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(px);
}

float menu_row_height(const MenuEntry& entry, bool compact) {
  if (entry.kind == MenuEntry::Kind::Separator) return kSeparatorHeight;
  return compact ? 26.0f : 32.0f;
}

std::string menu_shown_label(const MenuEntry& entry, bool access_keys) {
  return menu_entry_label(entry.label, access_keys ? kMenuEntryMarkedLabel : 0);
}

float menu_shortcut_span(const MenuEntry& entry, TextMeasure& measure) {
  const auto shortcuts = menu_entry_shortcuts(entry);
  float width = 0;
  // The 12 DIP gap precedes every chord but the first, so three chords add 24.
  for (size_t i = 0; i < shortcuts.size(); ++i) width += measure_chord_keycaps(measure, shortcuts[i]) + (i ? 12 : 0);
  return width;
}

float menu_shortcut_column(const MenuEntry& entry, TextMeasure& measure) {
  // Without shortcuts the 24 DIP gap is left out too, and the label gets no empty column.
  if (menu_entry_shortcuts(entry).empty()) return 0;
  return menu_shortcut_span(entry, measure) + 24;
}

MenuSize measure_menu_level(std::span<const MenuEntry> entries, TextMeasure& measure, MenuLook look) {
  float widest = 0;
  // Padding above the first row and below the last; menu_row_at starts its rows at the same
  // offset.
  float height = 2 * kMenuPadding;
  for (const MenuEntry& entry : entries) {
    widest = std::max(widest, needed_width(entry, measure, look));
    height += menu_row_height(entry, look.compact);
  }
  // Rounding up comes last, so the measured text is not cut by a fraction of a DIP.
  return {std::ceil(std::max(2 * kMenuPadding + widest, kMenuMinWidth)), height};
}

std::span<const MenuEntry> menu_level_entries(std::span<const MenuEntry> root, std::span<const size_t> path) {
  std::span<const MenuEntry> at = root;
  for (const size_t index : path) {
    // An outdated path is no error: the walk stops at the first index that is out of range or not
    // a submenu, and the deepest level reached is returned.
    if (index >= at.size() || at[index].kind != MenuEntry::Kind::Submenu) break;
    at = at[index].items;
  }
  return at;
}

// Leaves out the top padding. Given to place_submenu as rows_above, the sum lines up the submenu's
// first row with its parent row, since both levels have the same padding. A row past the end gives
// the height of all rows.
float menu_rows_above(std::span<const MenuEntry> entries, size_t row, bool compact) {
  float sum = 0;
  for (size_t i = 0; i < row && i < entries.size(); ++i) sum += menu_row_height(entries[i], compact);
  return sum;
}

std::optional<size_t> menu_row_at(std::span<const MenuEntry> entries, bool compact, float width, float x,
                                  float y) {
  // The negated test also rejects NaN.
  if (!(x >= 0) || x > width) return std::nullopt;
  float top = kMenuPadding;
  for (size_t i = 0; i < entries.size(); ++i) {
    const float h = menu_row_height(entries[i], compact);
    // Rows are half-open, so a point on a shared edge belongs to the lower row.
    if (top <= y && y < top + h) {
      if (entries[i].kind == MenuEntry::Kind::Separator) return std::nullopt;
      return i;
    }
    top += h;
  }
  return std::nullopt;
}

PxPoint place_menu_level(PxPoint at, int32_t width, int32_t height, const PxRect& work) {
  // The menu moves left just enough to fit: at 1900 with width 300 and a right edge of 1920 it
  // starts at 1620. The outer max wins, so a menu wider than the work area keeps its left edge
  // visible.
  const int64_t x = std::max<int64_t>(std::min<int64_t>(at.x, int64_t{work.right} - width), work.left);
  const int64_t y = std::max<int64_t>(std::min<int64_t>(at.y, int64_t{work.bottom} - height), work.top);
  return {static_cast<int32_t>(x), static_cast<int32_t>(y)};
}

PxPoint place_submenu(const PxRect& parent, int32_t width, int32_t height, uint32_t dpi, float rows_above,
                      const PxRect& work) {
  const double per_dip = dpi / 96.0;
  const int64_t overlap = round_px(4 * per_dip);
  int64_t x = int64_t{parent.right} - overlap;
  // Flips to the parent's left side with the same overlap. At 96 dpi, a parent from 300 to 500,
  // width 250 and a work area ending at 700 give 496 + 250 = 746, so x becomes 300 + 4 - 250 = 54.
  if (work.right < x + width) x = int64_t{parent.left} + overlap - width;
  int64_t y = int64_t{parent.top} + round_px(per_dip * rows_above);
  // The top bound is applied last, so a submenu taller than the work area starts at its top.
  y = std::max<int64_t>(std::min<int64_t>(y, int64_t{work.bottom} - height), work.top);
  // Subtracting the width from a far-left parent can leave the 32-bit range.
  const auto clamp32 = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
  };
  return {clamp32(x), clamp32(y)};
}

std::optional<uint32_t> menu_hot_id(const MenuEntry& entry) {
  if (entry.kind == MenuEntry::Kind::Action && entry.enabled) return entry.id;
  // A submenu with id 0 has no hot id, even when enabled.
  if (entry.kind == MenuEntry::Kind::Submenu && entry.id != 0 && menu_entry_enabled(entry)) return entry.id;
  return std::nullopt;
}

}  // namespace velk::kit
