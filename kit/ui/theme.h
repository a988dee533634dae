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

const ThemeColors& dark_theme_colors();
const ThemeColors& light_theme_colors();

// The process-wide theme flag: 1 light, 0 dark (the program sets it).
void set_theme_flag(uint8_t flag);
uint8_t theme_flag();
// The variant the flag selects.
const ThemeColors& theme_colors();

}  // namespace velk::kit
