// The kit's colour table in a dark and a light variant, and the process-wide
// theme flag that selects one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velk::kit {

struct ThemeColor {
  uint32_t color = 0;  // 0xRRGGBB
  float alpha = 1;
  friend bool operator==(const ThemeColor&, const ThemeColor&) = default;
};

// The kit's colour table. Entries used here: 0 window background, 1 tooltip
// fill, 3 tooltip border, 5 text, 6 secondary text, 7 accent, 12 keycap face,
// 13 keycap edge.
struct ThemeColors {
  static constexpr size_t kCount = 38;
  std::array<ThemeColor, kCount> entries;
  const ThemeColor& operator[](size_t i) const { return entries[i]; }
};

// Entries of the table by role.
namespace theme_entry {
inline constexpr size_t kCard = 1;
inline constexpr size_t kBorder = 3;
inline constexpr size_t kText = 5;
inline constexpr size_t kSecondaryText = 6;
inline constexpr size_t kAccent = 7;
inline constexpr size_t kHoverFill = 11;
inline constexpr size_t kBackdrop = 27;
}  // namespace theme_entry

// The alpha of a disabled widget's text, icon and mark.
inline constexpr float kDisabledAlpha = 0.36f;

const ThemeColors& dark_theme_colors();
const ThemeColors& light_theme_colors();

// The process-wide theme flag: 1 light, 0 dark (the program sets it).
void set_theme_flag(uint8_t flag);
uint8_t theme_flag();
// The variant the flag selects.
const ThemeColors& theme_colors();

}  // namespace velk::kit
