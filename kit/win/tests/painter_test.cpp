// The Direct2D painter on a real window: screen pixels of fills, a clip, an
// image, rounded images, opacity groups, arcs, text and DIP scaling; what
// Wine cannot draw (custom dashes) is checked through its parameters, and the
// path each stroke hands on through a path recorder.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "kit/core/os.h"
#include "kit/ui/theme.h"
#include "kit/win/d2d_painter.h"
#include "kit/win/logic/tests/path_recorder.h"
#include "kit/win/tests/backend_support.h"

namespace velk::kit {
namespace painter_test {

using test::client_pixel;
using test::close_to;

constexpr uint32_t kBackground = 0xF4F4F6;
constexpr uint32_t kBlue = 0x2080E0, kRed = 0xE02020, kGreen = 0x20A040, kInk = 0x101010;

// 2 x 2 premultiplied BGRA: red, green / blue, white.
const uint8_t kImage[16] = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};

void paint_scene(DrawContext& c) {
  Painter& p = c.painter();
  p.fill_rect(Rect{10, 10, 40, 20}, 0, kBlue, 1);
  p.fill_rect(Rect{60, 10, 40, 40}, 6, kRed, 1);
  // Of the 100 x 100 fill below only x 10 to 30 and y 60 to 80 may survive; the samples at (40,
  // 70) and just under y 50 would be green without the clip.
  p.push_clip(Rect{10, 60, 20, 20});
  p.fill_rect(Rect{0, 50, 100, 100}, 0, kGreen, 1);
  p.pop_clip();
  // Each source pixel is stretched over 20 DIP; the test samples 3 DIP in from two corners, away
  // from the middle where neighbours may blend.
  p.image_rect(ImageView{std::span<const uint8_t>(kImage, 16), 2, 2}, Rect{120, 10, 40, 40});
  p.text_line("Hello", FontSpec{16.0f}, kInk, 1, Rect{10, 100, 90, 30}, TextAlign::Left);
  p.text_line("\xEB\xB3\xB4\xEA\xB8\xB0", FontSpec{16.0f}, kInk, 1, Rect{110, 100, 90, 30}, TextAlign::Left);
  p.fill_rect(Rect{200, 60, 10, 10}, 0, kBlue, 1);
  p.text_line("Wide", FontSpec{14.0f}, kInk, 1, Rect{110, 134, -5, 24}, TextAlign::Left);
  p.text_line("Caption", FontSpec{12.0f, FontRole::Caption}, kInk, 1, Rect{210, 100, 90, 30}, TextAlign::Left);
}

// Dark pixels inside a client rectangle and in a band just outside it.
struct Ink {
  int inside = 0;
  int outside = 0;
};
// Counts samples that are clearly not background, reading each row but every second column. The
// rectangle and the 4-wide band around it are in pixels; a count in the band means that text ran
// out of its rectangle.
Ink count_ink(HWND window, int x, int y, int w, int h) {
  Ink ink;
  for (int yy = y - 4; yy < y + h + 4; yy += 1) {
    for (int xx = x - 4; xx < x + w + 4; xx += 2) {
      const bool dark = !close_to(client_pixel(window, xx, yy), kBackground, 60);
      const bool in = xx >= x && xx < x + w && yy >= y && yy < y + h;
      (in ? ink.inside : ink.outside) += dark;
    }
  }
  return ink;
}

TEST(D2dPainterPixels, SceneAtTheWindowsDpi) {
  const int system = static_cast<int>(GetDpiForSystem());
  // Multiplying first keeps fractions of the scale: 320 * 144 / 96 is 480, whereas 144 / 96 in
  // integers would be 1.
  auto w = test::open_test_window(40, 40, 320 * system / 96, 160 * system / 96);
  ASSERT_TRUE(w);
  w->handler->on_paint = paint_scene;
  InvalidateRect(w->window, nullptr, FALSE);
  // Sends WM_PAINT straight away if the invalidated region is not empty, so the handler has run by
  // the time this returns.
  UpdateWindow(w->window);
  test::pump(50);
  ASSERT_GE(w->handler->paints, 1);
  // For a screenshot by hand: keep the window up that long.
  if (auto hold = os::environment_variable("VELK_TEST_HOLD_MS")) test::pump(std::atoi(hold->c_str()));
  const UINT dpi = GetDpiForWindow(w->window);
  const float s = static_cast<float>(dpi) / 96.0f;
  auto px = [&](float dip) { return static_cast<int>(std::lround(dip * s)); };
  RecordProperty("dpi", static_cast<int>(dpi));
  if (auto expected = os::environment_variable("VELK_EXPECT_DPI")) {
    EXPECT_EQ(dpi, static_cast<UINT>(std::atoi(expected->c_str())));
  }
  const HWND h = w->window;
  // A loaded machine shows the frame on screen some time after the paint.
  test::pump_until([&] { return client_pixel(h, px(30), px(20)) == kBlue; }, 30'000);
  EXPECT_EQ(client_pixel(h, px(300), px(150)), kBackground) << "theme background";
  EXPECT_EQ(client_pixel(h, px(30), px(20)), kBlue);
  EXPECT_EQ(client_pixel(h, px(10), px(10)), kBlue) << "radius 0: square corner";
  EXPECT_EQ(client_pixel(h, px(80), px(30)), kRed);
  EXPECT_EQ(client_pixel(h, px(60), px(10)), kBackground) << "radius 6: the corner is cut";
  EXPECT_EQ(client_pixel(h, px(20), px(70)), kGreen);
  EXPECT_EQ(client_pixel(h, px(40), px(70)), kBackground) << "outside the clip";
  // One pixel below the fill's own top edge and 10 DIP above the clip, so the clip alone keeps it
  // clear.
  EXPECT_EQ(client_pixel(h, px(20), px(50) + 1), kBackground) << "above the clip";
  EXPECT_TRUE(close_to(client_pixel(h, px(123), px(13)), 0xFF0000, 40)) << std::hex << client_pixel(h, px(123), px(13));
  EXPECT_TRUE(close_to(client_pixel(h, px(157), px(47)), 0xFFFFFF, 40));
  const Ink english = count_ink(h, px(10), px(100), px(90), px(30));
  EXPECT_GT(english.inside, 10);
  EXPECT_EQ(english.outside, 0);
  const Ink korean = count_ink(h, px(110), px(100), px(90), px(30));
  EXPECT_GT(korean.inside, 10);
  EXPECT_EQ(korean.outside, 0);
  const Ink caption = count_ink(h, px(210), px(100), px(90), px(30));
  EXPECT_GT(caption.inside, 10) << "the caption font's GDI-compatible layout";
  EXPECT_EQ(caption.outside, 0);
  const Ink negative = count_ink(h, px(110), px(134), px(80), px(24));
  EXPECT_GT(negative.inside, 5) << "a negative width lays out at width 0 and still draws";
  // The 10-DIP square: 10 px at 96 dpi, 15 at 144.
  int run = 0;
  // Counts exact blue along one row through the square, starting 5 DIP before it and stopping 5
  // DIP after it, so a square drawn too wide is caught as well as one too narrow.
  for (int x = px(195); x < px(215); ++x) run += client_pixel(h, x, px(65)) == kBlue;
  EXPECT_EQ(run, px(10));
}

// A clip under a transform that scales and moves (as a popup replays its
// owner's layer): it lands where the drawing under that transform does.
TEST(D2dPainterPixels, AClipFollowsAScaledAndMovedTransform) {
  const int system = static_cast<int>(GetDpiForSystem());
  auto w = test::open_test_window(40, 40, 200 * system / 96, 100 * system / 96);
  ASSERT_TRUE(w);
  w->handler->on_paint = [](DrawContext& c) {
    // The transform set below replaces the current one, so the window's own scale s has to be
    // multiplied in: x goes to (2x - 100) * s pixels, y to 2y * s.
    const float s = c.transform_scale();
    // x maps to 2x - 100 (DIP): the clip's 60..80 to 20..60.
    c.painter().set_transform(2 * s, -100 * s, 0);
    c.painter().push_clip(Rect{60, 10, 20, 20});
    // Under the transform this covers 0 to 200 by 0 to 100 DIP, the whole window, so background
    // seen outside the clip is the clip's doing.
    c.painter().fill_rect(Rect{50, 0, 100, 50}, 0, kGreen, 1);
    c.painter().pop_clip();
    c.painter().set_transform(s, 0, 0);
  };
  InvalidateRect(w->window, nullptr, FALSE);
  UpdateWindow(w->window);
  const float s = static_cast<float>(GetDpiForWindow(w->window)) / 96.0f;
  auto px = [&](float dip) { return static_cast<int>(std::lround(dip * s)); };
  const HWND h = w->window;
  ASSERT_TRUE(test::pump_until([&] { return client_pixel(h, px(40), px(40)) == kGreen; }, 30'000))
      << "inside the clip: " << std::hex << client_pixel(h, px(40), px(40));
  // Mapped, the clip is the square from 20 to 60 both ways: 22 is just inside, 10 and 70 are
  // outside.
  EXPECT_EQ(client_pixel(h, px(22), px(40)), kGreen) << "the clip's left edge";
  EXPECT_EQ(client_pixel(h, px(10), px(40)), kBackground) << "left of the clip";
  EXPECT_EQ(client_pixel(h, px(70), px(40)), kBackground) << "right of the clip";
  EXPECT_EQ(client_pixel(h, px(40), px(10)), kBackground) << "above the clip";
}

TEST(D2dPainterPixels, DimmedWindowEndsWithTheOverlay) {
  auto w = test::open_test_window(40, 260, 120, 60);
  ASSERT_TRUE(w);
  set_window_dimmed(w->window, true);
  InvalidateRect(w->window, nullptr, FALSE);
  UpdateWindow(w->window);
  test::pump(30);
  EXPECT_TRUE(close_to(client_pixel(w->window, 30, 30), 0xB5B5BA, 1)) << std::hex << client_pixel(w->window, 30, 30);
  set_theme_flag(0);
  InvalidateRect(w->window, nullptr, FALSE);
  UpdateWindow(w->window);
  // Dimming depends on the theme: the dark background 0x141417 goes to 0x0D0D10, while the light
  // one, 0xF4F4F6, went to 0xB5B5BA.
  EXPECT_TRUE(close_to(client_pixel(w->window, 30, 30), 0x0D0D10, 1)) << std::hex << client_pixel(w->window, 30, 30);
  set_window_dimmed(w->window, false);
  InvalidateRect(w->window, nullptr, FALSE);
  UpdateWindow(w->window);
  EXPECT_EQ(client_pixel(w->window, 30, 30), 0x141417u) << "the dark theme's background";
  // The flag outlives this test, and the other pixel tests expect the light background. Only
  // non-fatal checks stand between the switch and this line, so it is reached even when one of
  // them fails.
  set_theme_flag(1);
}

TEST(D2dPainterPixels, AnEmptyClientAreaStillGetsAFrame) {
  auto w = test::open_test_window(400, 260, 0, 0);
  ASSERT_TRUE(w);
  const int before = w->handler->paints;
  // An empty client area has no update region, so Windows would not ask for a paint; the message
  // is sent by hand.
  SendMessageW(w->window, WM_PAINT, 0, 0);
  EXPECT_EQ(w->handler->paints, before + 1);
  ASSERT_TRUE(w->cell->surface);
  EXPECT_EQ(w->cell->surface->width, 1u);
  EXPECT_EQ(w->cell->surface->height, 1u);
}

// A window of w x h DIP at the system's dpi, and DIP to its client pixels.
std::unique_ptr<test::TestWindow> open_dip_window(int x, int y, int w, int h) {
  const int system = static_cast<int>(GetDpiForSystem());
  return test::open_test_window(x, y, w * system / 96, h * system / 96);
}
int px(HWND window, float dip) { return static_cast<int>(std::lround(dip * GetDpiForWindow(window) / 96.0f)); }

TEST(D2dPainterPixels, OpacityGroupsMultiply) {
  auto w = open_dip_window(40, 340, 60, 40);
  ASSERT_TRUE(w);
  w->handler->on_paint = [](DrawContext& c) {
    c.painter().push_opacity(0.5f);
    c.painter().fill_rect(Rect{0, 0, 30, 40}, 0, 0x000000, 1);
    // Inside both groups, so black is laid on at 0.5 * 0.5 = 0.25.
    c.painter().push_opacity(0.5f);
    c.painter().fill_rect(Rect{30, 0, 30, 40}, 0, 0x000000, 1);
    c.painter().pop_opacity();
    c.painter().pop_opacity();
    // Drawn after both groups are closed; a group left open would show here as grey. It is also
    // the last thing drawn, so the wait below uses it.
    c.painter().fill_rect(Rect{0, 30, 60, 10}, 0, 0x000000, 1);
  };
  InvalidateRect(w->window, nullptr, FALSE);
  UpdateWindow(w->window);
  const HWND h = w->window;
  test::pump_until([&] { return client_pixel(h, px(h, 20), px(h, 35)) == 0; }, 30'000);
  // Half black over the background halves 0xF4 (244) to 0x7A (122); a quarter leaves three
  // quarters of it, 183 or 0xB7.
  EXPECT_TRUE(close_to(client_pixel(h, px(h, 15), px(h, 15)), 0x7A7A7B, 2)) << std::hex << client_pixel(h, px(h, 15), px(h, 15));
  EXPECT_TRUE(close_to(client_pixel(h, px(h, 45), px(h, 15)), 0xB7B7B8, 3)) << "a quarter, nested" << std::hex
                                                               << client_pixel(h, px(h, 45), px(h, 15));
  EXPECT_EQ(client_pixel(h, px(h, 20), px(h, 35)), 0u) << "opaque again after the group";
}

TEST(D2dPainterPixels, RoundedImagesCutTheirCorners) {
  auto w = open_dip_window(120, 340, 60, 40);
  ASSERT_TRUE(w);
  static const uint8_t red[16] = {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255};
  w->handler->on_paint = [](DrawContext& c) {
    const ImageView image{std::span<const uint8_t>(red, 16), 2, 2};
    c.painter().rounded_image_rect(image, Rect{0, 0, 40, 40}, Rect{0, 0, 40, 40}, 12);
    c.painter().push_opacity(0.5f);
    c.painter().rounded_image_rect(image, Rect{40, 0, 20, 40}, Rect{40, 0, 20, 40}, 0);
    c.painter().pop_opacity();
  };
  InvalidateRect(w->window, nullptr, FALSE);
  UpdateWindow(w->window);
  const HWND h = w->window;
  test::pump_until([&] { return client_pixel(h, px(h, 20), px(h, 20)) == 0xFF0000; }, 30'000);
  EXPECT_EQ(client_pixel(h, px(h, 20), px(h, 20)), 0xFF0000u);
  EXPECT_EQ(client_pixel(h, px(h, 20), px(h, 1)), 0xFF0000u) << "the top edge between the corners";
  // With radius 12 the corner's circle is centred at (12, 12); (1, 1) is 15.6 away from it and so
  // is cut.
  EXPECT_EQ(client_pixel(h, px(h, 1), px(h, 1)), kBackground) << "the corner is cut";
  EXPECT_EQ(client_pixel(h, px(h, 38), px(h, 38)), kBackground) << "the corner is cut";
  // Half red over the background: (255 + 244) / 2 is about 0xFA, and green and blue are the
  // background's halves, 0x7A and 0x7B.
  EXPECT_TRUE(close_to(client_pixel(h, px(h, 50), px(h, 20)), 0xFA7A7B, 3)) << "half opaque" << std::hex << client_pixel(h, px(h, 50), px(h, 20));
}

TEST(D2dPainterPixels, ArcsAreDrawn) {
  auto w = open_dip_window(200, 420, 60, 40);
  ASSERT_TRUE(w);
  w->handler->on_paint = [](DrawContext& c) {
    // Over the top from (10, 30) to (50, 30): a half circle through (30, 10).
    const PathSegment path[] = {{PathSegment::Kind::Move, 0, 0, {10, 30}},
                                {PathSegment::Kind::Arc, 0, 1, {50, 30, 20, 20, 0}}};
    c.painter().stroke_path(path, 0x000000, 1, 3);
  };
  InvalidateRect(w->window, nullptr, FALSE);
  UpdateWindow(w->window);
  const HWND h = w->window;
  test::pump_until([&] { return client_pixel(h, px(h, 30), px(h, 10)) != kBackground; }, 30'000);
  EXPECT_TRUE(close_to(client_pixel(h, px(h, 30), px(h, 10)), 0, 60)) << "the top of the arc" << std::hex << client_pixel(h, px(h, 30), px(h, 10));
  // The point at 45 degrees of a circle of radius 20 round (30, 30): 30 - 14.1 is about 16.
  EXPECT_TRUE(close_to(client_pixel(h, px(h, 16), px(h, 16)), 0, 90)) << "on the way up" << std::hex << client_pixel(h, px(h, 16), px(h, 16));
  // The path is open: a fill or a closing line along the chord would colour this point.
  EXPECT_EQ(client_pixel(h, px(h, 30), px(h, 30)), kBackground) << "the centre stays empty";
  EXPECT_EQ(client_pixel(h, px(h, 30), px(h, 36)), kBackground) << "nothing below the chord";
}

TEST(D2dPainter, PathsReachDirect2DWithTheirArcFlags) {
  auto w = test::open_test_window(200, 340, 60, 40);
  ASSERT_TRUE(w);
  PathRecorder recorder;
  w->handler->on_paint = [&](DrawContext& c) {
    // The tap is set through the Direct2D painter, while the context hands out a Painter, hence
    // the cast. A failed assertion ends just this lambda; the recorder then stays empty and the
    // comparison at the end fails too.
    auto* painter = dynamic_cast<D2dPainter*>(&c.painter());
    ASSERT_NE(painter, nullptr);
    painter->set_path_tap(&recorder);
    PathSegment move{PathSegment::Kind::Move, 0, 0, {5, 5}};
    // The ends are 25 apart, a little more than twice the radius 12. The recorder is expected to
    // see the radii as given, not enlarged to fit.
    PathSegment arc{PathSegment::Kind::Arc, 1, 1, {30, 5, 12, 12, 0}};
    PathSegment close{PathSegment::Kind::Close};
    const PathSegment path[] = {move, arc, close};
    c.painter().stroke_path(path, 0x000000, 1, 2);
  };
  InvalidateRect(w->window, nullptr, FALSE);
  UpdateWindow(w->window);
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{"begin 5 5", "arc 30 5 12 12 0 cw large", "end closed"}));
}

TEST(D2dPainter, CachedImagesFollowTheOutputMode) {
  auto w = test::open_test_window(300, 340, 40, 40);
  ASSERT_TRUE(w);
  ImageCacheSlot slot;
  // Holds a reference to each prepared image. Were only addresses kept, a freed image's address
  // could be reused and two different images would compare equal.
  std::vector<std::shared_ptr<void>> seen;
  w->handler->on_paint = [&](DrawContext& c) {
    const ImageView image{std::span<const uint8_t>(kImage, 16), 2, 2};
    EXPECT_TRUE(c.painter().cached_image_rect(slot, image, Rect{0, 0, 20, 20}));
    seen.push_back(slot.prepared);
    EXPECT_TRUE(c.painter().cached_image_rect(slot, image, Rect{20, 0, 20, 20}));
    seen.push_back(slot.prepared);  // same frame, same mode: kept
    c.painter().set_output(1, 2.5f);
    EXPECT_TRUE(c.painter().cached_image_rect(slot, image, Rect{0, 20, 20, 20}));
    seen.push_back(slot.prepared);  // HDR: made again
    c.painter().set_output(1, 2.0f);
    EXPECT_TRUE(c.painter().cached_image_rect(slot, image, Rect{20, 20, 20, 20}));
    seen.push_back(slot.prepared);  // another white scale: made again
    c.painter().set_output(0, 1.0f);
    // The slot still holds the image of the last mode; an empty view cannot be uploaded, so the
    // call must fail and drop it.
    EXPECT_FALSE(c.painter().cached_image_rect(slot, ImageView{}, Rect{0, 0, 1, 1}));
    EXPECT_FALSE(slot.prepared) << "a failed upload empties the slot";
  };
  InvalidateRect(w->window, nullptr, FALSE);
  UpdateWindow(w->window);
  // Four entries mean the handler ran exactly once; this is fatal because the lines below index
  // into them.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_NE(seen[1], seen[2]);
  EXPECT_NE(seen[2], seen[3]);
}

}  // namespace painter_test
}  // namespace velk::kit
