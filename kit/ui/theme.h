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
// The roles the widget set draws with; the other entries keep their place.
enum class ThemeRole : uint8_t {
  WindowBg = 0,
  PanelBg = 1,
  CardBg = 2,
  Border = 3,
  ControlBg = 4,
  Text = 5,
  TextSecondary = 6,
  Accent = 7,
  OnAccent = 8,
  Amber = 10,
  HoverBg = 11,
  KeycapBg = 12,
  KeycapBorder = 13,
  ControlOutline = 14,
  AmberPillBg = 15,
  AmberPillText = 16,
  Error = 17,
  ErrorBg = 18,
  Warning = 19,
  WarningBg = 20,
  OnWarning = 23,
  Danger = 24,
  TagBg = 25,
  TagText = 26,
  TextDisabled = 31,
  ControlBgDisabled = 32,
  BorderDisabled = 33,
  FillDisabled = 34,
  OnAccentDisabled = 36,
  KnobDisabled = 37,
};

struct ThemeColors {
  static constexpr size_t kCount = 38;
  std::array<ThemeColor, kCount> entries;
  const ThemeColor& operator[](size_t i) const { return entries[i]; }
  const ThemeColor& operator[](ThemeRole role) const { return entries[static_cast<size_t>(role)]; }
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
// The variant the flag selects; widgets read it at the start of each paint.
const ThemeColors& theme_colors();
inline bool light_theme() { return theme_flag() == 1; }

// While it lives, this thread's theme_flag() answers `flag` and the
// process-wide flag stays as it is: a drawing recorded in another theme
// than the one shown (the old overlay of a theme cross-fade).
class ScopedThemeFlag {
 public:
  explicit ScopedThemeFlag(uint8_t flag);
  ~ScopedThemeFlag();
  ScopedThemeFlag(const ScopedThemeFlag&) = delete;
  ScopedThemeFlag& operator=(const ScopedThemeFlag&) = delete;

 private:
  int16_t previous_;
};

// The side in DIP at which a built-in icon of nominal size `nominal` DIP is
// drawn at `scale` device pixels per DIP: 4m + 2 device pixels, at least 2.
float snapped_icon_size(float nominal, float scale);
// The same side in device pixels (the scale need not be positive).
float snapped_icon_pixels(float nominal, float scale);

}  // namespace velk::kit
