// The geometry of own-drawn menu levels: measuring a level, the row under a
// point, and where a first level and a submenu open on the screen. Sizes are
// DIP unless named pixels; screen rectangles are pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "kit/core/menu.h"
#include "kit/core/text_measure.h"

namespace velk::kit {

struct PxPoint {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const PxPoint&, const PxPoint&) = default;
};

// Left and top inside, right and bottom outside.
struct PxRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool contains(PxPoint p) const { return left <= p.x && p.x < right && top <= p.y && p.y < bottom; }
  friend bool operator==(const PxRect&, const PxRect&) = default;
};

// A value in pixels: halves away from zero, saturated to i32, NaN 0.
int32_t round_px(double value);

// Bar menus are compact and show access keys; context menus are neither.
struct MenuLook {
  bool compact = false;
  bool access_keys = false;
};

inline constexpr float kMenuMinWidth = 220;
inline constexpr float kMenuPadding = 4;  // above the first row and below the last

float menu_row_height(const MenuEntry& entry, bool compact);
// The mark column: the mark inset plus 24.
inline float menu_gutter(bool compact) { return compact ? 28.0f : 32.0f; }
inline float menu_mark_inset(bool compact) { return compact ? 4.0f : 8.0f; }

// The label a row shows: without its marker when access keys are on.
std::string menu_shown_label(const MenuEntry& entry, bool access_keys);

// The width of the shortcut column: the shortcuts' keycaps, 12 between two,
// plus 24; 0 without shortcuts.
float menu_shortcut_column(const MenuEntry& entry, TextMeasure& measure);
// The shortcuts alone with the 12 between them (what painting lays out).
float menu_shortcut_span(const MenuEntry& entry, TextMeasure& measure);

struct MenuSize {
  float width = 0;
  float height = 0;
  friend bool operator==(const MenuSize&, const MenuSize&) = default;
};
MenuSize measure_menu_level(std::span<const MenuEntry> entries, TextMeasure& measure, MenuLook look);

// The entries a level shows: the path followed from the root through
// submenus; an index out of range or not naming a submenu stops the walk.
std::span<const MenuEntry> menu_level_entries(std::span<const MenuEntry> root, std::span<const size_t> path);

// The sum of the heights of the rows above `row`.
float menu_rows_above(std::span<const MenuEntry> entries, size_t row, bool compact);

// The row under a point relative to the level's top-left corner: none beside
// the level, in the margins or over a separator.
std::optional<size_t> menu_row_at(std::span<const MenuEntry> entries, bool compact, float width, float x,
                                  float y);

// A first level is pushed inside the work area, never flipped.
PxPoint place_menu_level(PxPoint at, int32_t width, int32_t height, const PxRect& work);

// A submenu overlaps its parent by 4 DIP, opening to the right unless it does
// not fit, then to the left; its first row lines up with the parent's row
// `rows_above` DIP down.
PxPoint place_submenu(const PxRect& parent, int32_t width, int32_t height, uint32_t dpi, float rows_above,
                      const PxRect& work);

// The identifier a hot row reports: an enabled command's id, an enabled
// submenu's id when it has one.
std::optional<uint32_t> menu_hot_id(const MenuEntry& entry);

}  // namespace velk::kit
