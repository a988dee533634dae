/*
 * Pins the title bar rules as pure functions: a state or a query goes in, and equality, colours,
 * hit codes, geometry or pixel bytes are compared with fixed values. The state cases start from
 * base_state and change a few fields, so a failure points at one rule. Expected numbers are
 * written out by hand, which keeps a change in rounding or at a boundary visible.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "kit/win/logic/title_bar_rules.h"

namespace velk::kit::title_bar {
namespace title_bar_rules_test {

// Fields not set here keep their defaults, which later tests rely on: dpi 96, active, light, icon
// shown, nothing hovered or pressed.
TitleBarState base_state() {
  TitleBarState s;
  s.title = "page 1";
  s.caption_face = "Segoe UI";
  s.width = 800;
  s.height = 40;
  s.accent_kind = AccentKind::None;
  return s;
}

TEST(TitleBarChange, EveryFieldThatPaintsDiffers) {
  const TitleBarState a = base_state();
  // Each entry moves one field away from its value in base_state. The two accent colours are
  // absent because they don't count while the kind is None. A new field that affects painting
  // needs an entry here and a term in same_bar.
  std::vector<void (*)(TitleBarState&)> changes = {
      [](TitleBarState& s) { s.title = "page 2"; },     [](TitleBarState& s) { s.caption_face = "Tahoma"; },
      [](TitleBarState& s) { s.caption_size = 13; },    [](TitleBarState& s) { s.caption_semibold = true; },
      [](TitleBarState& s) { s.width = 801; },          [](TitleBarState& s) { s.height = 41; },
      [](TitleBarState& s) { s.dpi = 144; },            [](TitleBarState& s) { s.maximized = true; },
      [](TitleBarState& s) { s.active = false; },       [](TitleBarState& s) { s.show_icon = false; },
      [](TitleBarState& s) { s.light = false; },        [](TitleBarState& s) { s.hovered = 1; },
      [](TitleBarState& s) { s.pressed = 2; },          [](TitleBarState& s) { s.top_inset = 40; },
      [](TitleBarState& s) { s.accent_kind = AccentKind::AccentOnly; },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    TitleBarState b = a;
    changes[i](b);
    EXPECT_FALSE(same_bar(a, b)) << "change " << i;
  }
  // Guards against a comparison that always answers false, which would pass the loop above.
  EXPECT_TRUE(same_bar(a, TitleBarState(a)));
}

TEST(TitleBarChange, AccentFieldsCompareByKind) {
  TitleBarState a = base_state(), b = base_state();
  a.accent_color = 0x112233;  // ignored while both have no accent
  EXPECT_TRUE(caption_style_equal(a, b));
  a.accent_kind = b.accent_kind = AccentKind::AccentOnly;
  EXPECT_FALSE(caption_style_equal(a, b));
  b.accent_color = 0x112233;
  a.inactive_accent_color = 0x445566;  // ignored with kind 0
  EXPECT_TRUE(caption_style_equal(a, b));
  a.accent_kind = b.accent_kind = AccentKind::WithInactive;
  EXPECT_FALSE(caption_style_equal(a, b));
  b.inactive_accent_color = 0x445566;
  EXPECT_TRUE(caption_style_equal(a, b));
  // NaN is unequal to itself, so even matching sizes compare as different and the bar counts as
  // changed on each comparison.
  a.caption_size = b.caption_size = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(caption_style_equal(a, b));
}

TEST(TitleBarChange, PaintedKinds) {
  const PaintedBar nothing = NothingPainted{}, none = NoBar{}, bar = base_state();
  EXPECT_TRUE(same_painted_bar(nothing, NothingPainted{}));
  EXPECT_TRUE(same_painted_bar(none, NoBar{}));
  EXPECT_FALSE(same_painted_bar(nothing, none));
  EXPECT_FALSE(same_painted_bar(none, bar));
  EXPECT_TRUE(same_painted_bar(bar, PaintedBar(base_state())));
}

TEST(CaptionColors, Themes) {
  TitleBarState s = base_state();
  struct Case {
    bool light, active;
    CaptionColors want;
  } cases[] = {
      {true, true, {0xF3F3F3, 0xE5E5E5, 0xCCCCCC, 0x1A1A1A}},
      {true, false, {0xF3F3F3, 0xE5E5E5, 0xCCCCCC, 0x8A8A8A}},
      {false, true, {0x202020, 0x2D2D2D, 0x292929, 0xF0F0F0}},
      {false, false, {0x202020, 0x2D2D2D, 0x292929, 0x808080}},
  };
  for (const Case& c : cases) {
    s.light = c.light;
    s.active = c.active;
    const CaptionColors got = caption_colors(s);
    EXPECT_EQ(got.background, c.want.background);
    EXPECT_EQ(got.hover, c.want.hover);
    EXPECT_EQ(got.pressed, c.want.pressed);
    EXPECT_EQ(got.text, c.want.text);
  }
  // Kind 0 while inactive falls back to the theme.
  s.accent_kind = AccentKind::AccentOnly;
  s.accent_color = 0x0050A0;
  s.light = true;
  s.active = false;
  EXPECT_EQ(caption_colors(s).background, 0xF3F3F3u);
}

TEST(CaptionColors, AccentMixesTowardContrast) {
  TitleBarState s = base_state();
  s.accent_kind = AccentKind::WithInactive;
  s.accent_color = 0x0050A0;  // dark: white text, mixed toward white
  s.inactive_accent_color = 0xE0E0E0;  // light: mixed toward black
  // The luminance of 0x0050A0 is about 0.7152 * 80 / 255 + 0.0722 * 160 / 255 = 0.27, below 0.5,
  // so the target is white.
  CaptionColors a = caption_colors(s);
  EXPECT_EQ(a.background, 0x0050A0u);
  EXPECT_EQ(a.hover, 0x1A62AAu);    // 0 + 25.5 -> 26, 80 + 17.5 -> 98, 160 + 9.5 -> 170 (halves up)
  EXPECT_EQ(a.pressed, 0x3373B3u);  // 51, 115, 179
  EXPECT_EQ(a.text, 0xFFFFFFu);
  // Inactive swaps the base to the second accent colour, and the text then stops 60% of the way to
  // black instead of reaching it.
  s.active = false;
  CaptionColors i = caption_colors(s);
  EXPECT_EQ(i.background, 0xE0E0E0u);
  EXPECT_EQ(i.hover, 0xCACACAu);  // 224 - 22.4
  EXPECT_EQ(i.text, 0x5A5A5Au);   // 224 - 134.4 = 89.6 -> 90
}

TEST(CaptionColors, LuminanceExactlyHalfGetsWhiteText) {
  // Grey 0x808080 is just above 0.5, 0x7F7F7F just below.
  TitleBarState s = base_state();
  s.accent_kind = AccentKind::AccentOnly;
  s.accent_color = 0x808080;
  EXPECT_EQ(caption_colors(s).text, 0x000000u);
  s.accent_color = 0x7F7F7F;
  EXPECT_EQ(caption_colors(s).text, 0xFFFFFFu);
  // 0x3D9C29 lands on 0.5 exactly in doubles: white, as only a brighter colour gets black.
  s.accent_color = 0x3D9C29;
  // In whole numbers 0.2126 * 61 + 0.7152 * 156 + 0.0722 * 41 = 127.5, half of 255. The terms
  // stand in the same order as in caption_colors, because another order could round differently
  // and miss 0.5.
  EXPECT_EQ(0.2126 * 0x3D / 255.0 + 0.7152 * 0x9C / 255.0 + 0.0722 * 0x29 / 255.0, 0.5);
  EXPECT_EQ(caption_colors(s).text, 0xFFFFFFu);
}

TEST(CaptionButtons, FillsAndGlyphColours) {
  TitleBarState s = base_state();
  s.light = true;
  s.hovered = 3;
  EXPECT_EQ(caption_button_fill(s, 3).color, kCloseHover);
  EXPECT_EQ(caption_glyph_color(s, 3), 0xFFFFFFu);
  s.pressed = 3;
  EXPECT_EQ(caption_button_fill(s, 3).color, kClosePressed);
  // Pressed on one button while hovering another: both filled, each its own.
  s.pressed = 1;
  s.hovered = 2;
  EXPECT_EQ(caption_button_fill(s, 1).color, 0xCCCCCCu);
  EXPECT_EQ(caption_button_fill(s, 2).color, 0xE5E5E5u);
  EXPECT_FALSE(caption_button_fill(s, 0).filled);
  EXPECT_FALSE(caption_button_fill(s, 3).filled);
  EXPECT_EQ(caption_glyph_color(s, 3), 0x1A1A1Au);
  // Button 1 is filled here, yet its glyph keeps the text colour; white belongs to a filled close
  // button alone.
  EXPECT_EQ(caption_glyph_color(s, 1), 0x1A1A1Au);
  EXPECT_EQ(caption_glyph(2, false), U'\uE922');
  EXPECT_EQ(caption_glyph(2, true), U'\uE923');
}

TEST(BarGeometry, At96And144) {
  // 144 dpi is 1.5 times 96: 40 becomes 60, 46 becomes 69, 20 becomes 30 and 8 becomes 12. Text
  // then starts at 30 + 2 * 12 = 54.
  BarGeometry g = bar_geometry(800, 144, true);
  EXPECT_EQ(g.height, 60);
  EXPECT_EQ(g.button, 69);
  EXPECT_EQ(g.icon, 30);
  EXPECT_EQ(g.pad, 12);
  EXPECT_EQ(g.icon_top, 15);
  EXPECT_EQ(g.text_start, 54);
  EXPECT_EQ(g.text_end, 800 - 4 * 69 - 18);
  EXPECT_EQ(bar_geometry(800, 144, false).text_start, 18);
  g = bar_geometry(500, 96, false);
  EXPECT_EQ(g.height, 40);
  EXPECT_EQ(g.text_start, 12);
  EXPECT_EQ(g.text_end, 500 - 184 - 12);
  // Narrower than the buttons: the text never runs backwards.
  EXPECT_EQ(bar_geometry(100, 96, true).text_end, bar_geometry(100, 96, true).text_start);
  // 40 * 1 / 96 is about 0.42 of a pixel and rounds to 0, the value that means no bar.
  EXPECT_EQ(bar_height(1), 0);
}

// At 96 dpi and width 800 the corners are 2 * 4 = 8 pixels wide, the buttons start at 800 - 4 * 46
// = 616 and follow every 46 pixels, and the icon zone ends at 20 + 2 * 8 - 4 = 32. Cases sit on
// both sides of these edges.
TEST(CaptionHit, Zones) {
  struct Case {
    int32_t x, y;
    bool maximized, hidden, icon;
    int32_t want;
  } cases[] = {
      {300, -1, false, false, true, kHitClient},  {300, 40, false, false, true, kHitClient},
      {7, 2, false, false, true, kHitTopLeft},    {8, 2, false, false, true, kHitTop},
      {792, 2, false, false, true, kHitTopRight}, {791, 2, false, false, true, kHitTop},
      {300, 2, true, false, true, kHitCaption},   {300, 10, false, true, true, kHitClient},
      {31, 10, false, false, true, kHitSysMenu},  {32, 10, false, false, true, kHitCaption},
      {10, 10, false, false, false, kHitCaption}, {615, 10, false, false, true, kHitCaption},
      {616, 10, false, false, true, kHitBorder},  {662, 10, false, false, true, kHitMinButton},
      {708, 10, false, false, true, kHitMaxButton}, {754, 10, false, false, true, kHitClose},
      {799, 39, false, false, true, kHitClose},
  };
  for (const Case& c : cases) {
    HitQuery q;
    q.x = c.x;
    q.y = c.y;
    q.client_width = 800;
    q.frame = 4;
    q.maximized = c.maximized;
    q.hidden = c.hidden;
    q.icon_zone = c.icon;
    EXPECT_EQ(caption_hit_code(q), c.want) << c.x << "," << c.y;
  }
  HitQuery q;
  q.dpi = 144;
  q.client_width = 1000;
  q.frame = 6;
  q.y = 59;
  // The buttons start at 1000 - 4 * 69 = 724, so x = 862 gives (862 - 724) / 69 = 2. Row 59 is the
  // last of the bar's 60.
  q.x = 1000 - 69 * 2;
  EXPECT_EQ(caption_hit_code(q), kHitMaxButton);
  q.y = 60;
  EXPECT_EQ(caption_hit_code(q), kHitClient);
}

TEST(IconPixels, MaskGivesAlphaOnlyWithoutAlpha) {
  std::vector<uint8_t> icon = {10, 20, 30, 0, 40, 50, 60, 0};
  const std::vector<uint8_t> mask = {0, 0, 0, 0, 255, 255, 255, 0};
  EXPECT_TRUE(apply_icon_mask(icon, mask));
  EXPECT_EQ(icon, (std::vector<uint8_t>{10, 20, 30, 255, 0, 0, 0, 0}));
  std::vector<uint8_t> alpha = {10, 20, 30, 128, 0, 0, 0, 0};
  // One non-zero alpha byte in the icon is enough to leave all of it untouched.
  EXPECT_FALSE(apply_icon_mask(alpha, mask));
  EXPECT_EQ(alpha[3], 128);
}

TEST(IconPixels, BlendSkipsOutsideAndRounds) {
  std::vector<uint8_t> bar(3 * 2 * 4, 200);
  make_opaque(bar);
  // A 2 x 2 icon at (2, 1): only its top-left pixel lands on the bar.
  const std::vector<uint8_t> icon = {50, 0, 255, 128, 9, 9, 9, 255, 9, 9, 9, 255, 9, 9, 9, 255};
  blend_icon(bar, 3, 2, icon, 2, 2, 1);
  const size_t at = (1 * 3 + 2) * 4;
  // The bar's share is (200 * 127 + 127) / 255 = 100, so blue ends at 150, green at 100, and red
  // at 255 + 100, capped to 255.
  EXPECT_EQ(bar[at + 0], 50 + (200 * 127 + 127) / 255);
  EXPECT_EQ(bar[at + 1], (200 * 127 + 127) / 255);
  EXPECT_EQ(bar[at + 2], 255);  // saturated
  EXPECT_EQ(bar[at + 3], 255);
  EXPECT_EQ(bar[0], 200);
}

}  // namespace title_bar_rules_test
}  // namespace velk::kit::title_bar
