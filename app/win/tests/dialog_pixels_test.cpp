// The dialog widgets on a real window at the screen's dpi: the badge's tint,
// English and Korean answer buttons, and a picture placed by the image
// preview with its selection ring. Arcs and rounded image clips are not
// drawn faithfully by Wine; they are checked as display-list records natively.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "app/ui/window_widgets.h"
#include "kit/core/os.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/win/tests/backend_support.h"

namespace velk::app {
namespace {

using kit::test::client_pixel;
using kit::test::close_to;

constexpr uint32_t kBackground = 0xF4F4F6;
constexpr uint32_t kRed = 0xE02020;

SharedImage red_picture(uint32_t side) {
  auto image = std::make_shared<image::DecodedImage>();
  image->stored_width = image->full_width = side;
  image->stored_height = image->full_height = side;
  image->pixels.resize(size_t{side} * side * 4);
  for (size_t i = 0; i < image->pixels.size(); i += 4) {
    image->pixels[i] = 0x20;
    image->pixels[i + 1] = 0x20;
    image->pixels[i + 2] = 0xE0;
    image->pixels[i + 3] = 0xFF;
  }
  return image;
}

TEST(DialogPixels, BadgeButtonsAndPreviewAtTheScreensDpi) {
  kit::set_theme_flag(1);
  const int system = static_cast<int>(GetDpiForSystem());
  auto w = kit::test::open_test_window(40, 40, 360 * system / 96, 140 * system / 96);
  ASSERT_TRUE(w);
  AccentBadge badge;
  badge.glyph = BadgeGlyph::Padlock;
  kit::Button cancel, apply;
  cancel.label = "Cancel";
  apply.label = "\xEC\xA0\x81\xEC\x9A\xA9";  // "적용"
  apply.style = kit::ButtonStyle::Accent;
  ImagePreview preview;
  preview.image = red_picture(40);
  preview.selected = true;
  w->handler->on_paint = [&](kit::DrawContext& c) {
    badge.paint(c, {20, 20, 48, 48}, {});
    cancel.paint(c, {20, 90, 96, 32}, {});
    apply.paint(c, {124, 90, 96, 32}, {});
    preview.paint(c, {240, 10, 100, 100}, {});
  };
  InvalidateRect(w->window, nullptr, FALSE);
  UpdateWindow(w->window);
  ASSERT_TRUE(kit::test::pump_until([&] { return w->handler->paints >= 1; }));
  kit::test::pump(200);
  if (auto hold = os::environment_variable("VELK_TEST_HOLD_MS")) kit::test::pump(std::atoi(hold->c_str()));
  const UINT dpi = GetDpiForWindow(w->window);
  if (auto expected = os::environment_variable("VELK_EXPECT_DPI")) {
    EXPECT_EQ(dpi, static_cast<UINT>(std::atoi(expected->c_str())));
  }
  const float s = static_cast<float>(dpi) / 96.0f;
  const auto px = [&](float dip) { return static_cast<int>(std::lround(dip * s)); };
  const HWND h = w->window;

  // The badge's accent tint at 0.12 over the background, clear of the glyph.
  EXPECT_TRUE(close_to(client_pixel(h, px(26), px(60)), 0xDBE3F3, 8)) << std::hex << client_pixel(h, px(26), px(60));
  EXPECT_EQ(client_pixel(h, px(19), px(44)), kBackground) << "outside the badge";

  // The accent button's fill and the standard button's face differ from the background.
  EXPECT_TRUE(close_to(client_pixel(h, px(126), px(92)), 0x2563D9, 24)) << std::hex << client_pixel(h, px(126), px(92));
  int ink = 0;
  for (int x = px(124); x < px(220); ++x) ink += !close_to(client_pixel(h, x, px(106)), 0x2563D9, 40);
  EXPECT_GT(ink, 3) << "the Korean label";

  // The picture: 40 device pixels square, centred in the node, red inside.
  const int cx = px(290), cy = px(60);
  EXPECT_TRUE(close_to(client_pixel(h, cx, cy), kRed, 24)) << std::hex << client_pixel(h, cx, cy);
  EXPECT_TRUE(close_to(client_pixel(h, cx - 18, cy), kRed, 24));
  EXPECT_FALSE(close_to(client_pixel(h, cx - 23, cy), kRed, 24)) << "no wider than its natural size";
  // The ring lies just outside the picture's border, in the accent colour.
  bool ring = false;
  for (int x = cx - 26; x < cx - 19; ++x) ring = ring || close_to(client_pixel(h, x, cy), 0x2563D9, 40);
  EXPECT_TRUE(ring);
  EXPECT_EQ(client_pixel(h, px(242), px(12)), kBackground) << "no backdrop without a frame";
}

}  // namespace
}  // namespace velk::app
