// The title bar's images under Wine (both paths, 96 and 144 dpi), shown in a
// test window and read back from the screen; the program icon seen through
// its mask; the bar's drawing kept out of draw records. The program carries
// an icon resource without alpha (left half opaque).
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <span>
#include <set>
#include <sstream>
#include <string>
#include <algorithm>
#include <tuple>

#include "kit/core/os.h"
#include "kit/ui/draw_record.h"
#include "kit/win/logic/frame_timing.h"
#include "kit/win/tests/backend_support.h"
#include "kit/win/title_bar.h"

namespace velk::kit {
namespace title_bar_test {

using namespace title_bar;
using test::close_to;
using test::pump;

constexpr uint32_t kIconColour = 0x2060C0;  // the test icon's opaque half

// Screen pixels of a shown bar, 0xRRGGBB.
struct Shot {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> rgb;
  uint32_t at(int32_t x, int32_t y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

// A window that shows one image with GDI.
class ImageHandler final : public WindowHandler {
 public:
  explicit ImageHandler(const BarImage& image) : image_(image) {}
  TypeId type_id() const override { return type_id_of<ImageHandler>(); }
  DrawCache& draw_cache() override { return *cache_; }
  uint32_t dpi() override { return 96; }
  void paint(DrawContext&) override {}
  bool paint_gdi(HDC dc) override {
    const auto w = static_cast<LONG>(image_.width), h = static_cast<LONG>(image_.height);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof info.bmiHeader, w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    SetDIBitsToDevice(dc, 0, 0, w, h, 0, 0, 0, h, image_.pixels.data(), &info, DIB_RGB_COLORS);
    ++paints;
    return true;
  }
  std::optional<LRESULT> handle_message(HWND, UINT, WPARAM, LPARAM) override { return std::nullopt; }
  int paints = 0;

 private:
  const BarImage& image_;
  std::shared_ptr<DrawCache> cache_ = test::test_cache();
};

// Shows the image in a test window, then reads the window back from the
// screen. VELK_SCREENSHOT_HOLD_MS keeps it there for a look.
Shot on_screen(const BarImage& image) {
  const auto w = static_cast<int32_t>(image.width), h = static_cast<int32_t>(image.height);
  Shot shot{w, h, {}};
  WindowSpec spec;
  spec.class_name = L"VelkKit.TestBarImage";
  spec.x = 30;
  spec.y = 30;
  spec.width = w;
  spec.height = h;
  spec.style = WS_POPUP;
  const CreatedWindow created = register_window_class(spec);
  if (!created.window) return shot;
  auto owned = std::make_unique<ImageHandler>(image);
  ImageHandler* handler = owned.get();
  std::shared_ptr<WindowCell> cell = attach_window_handler(created.window, std::move(owned));
  ShowWindow(created.window, SW_SHOWNOACTIVATE);
  UpdateWindow(created.window);
  test::pump_until([&] { return handler->paints > 0; }, 30'000);
  pump(20);
  if (const char* hold = std::getenv("VELK_SCREENSHOT_HOLD_MS")) pump(std::atoi(hold));
  POINT origin{0, 0};
  ClientToScreen(created.window, &origin);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof info.bmiHeader, w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  HDC screen = GetDC(nullptr);
  HDC copy = CreateCompatibleDC(screen);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(copy, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(copy, bitmap);
  BitBlt(copy, 0, 0, w, h, screen, origin.x, origin.y, SRCCOPY);
  GdiFlush();
  const auto* p = static_cast<const uint32_t*>(bits);
  shot.rgb.assign(p, p + static_cast<size_t>(w) * h);
  for (uint32_t& c : shot.rgb) c &= 0xFFFFFF;
  SelectObject(copy, old);
  DeleteObject(bitmap);
  DeleteDC(copy);
  ReleaseDC(nullptr, screen);
  DestroyWindow(created.window);
  cell.reset();
  pump();
  return shot;
}

// The system caption font as the program reads it ("MS Shell Dlg" under Wine).
std::string caption_face() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  std::string face;
  for (const WCHAR* c = metrics.lfCaptionFont.lfFaceName; *c; ++c) face.push_back(static_cast<char>(*c));
  return face;
}

TitleBarState bar(uint32_t dpi, std::string title) {
  TitleBarState s;
  s.title = std::move(title);
  s.caption_face = caption_face();
  s.caption_size = 12;
  s.dpi = dpi;
  s.width = dip_to_px(600, dpi);
  s.height = bar_height(dpi);
  s.show_icon = false;
  s.light = true;
  return s;
}

// Ink of a column range: pixels that differ from the background.
struct Ink {
  int count = 0;
  int32_t left = INT32_MAX, right = -1, top = INT32_MAX, bottom = -1;
  uint32_t darkest = 0xFFFFFF;  // by its green channel
};
Ink ink(const Shot& shot, int32_t x0, int32_t x1, uint32_t background) {
  Ink out;
  for (int32_t y = 0; y < shot.height; ++y)
    for (int32_t x = std::max(x0, 0); x < std::min(x1, shot.width); ++x) {
      const uint32_t c = shot.at(x, y);
      if (close_to(c, background, 2)) continue;
      ++out.count;
      out.left = std::min(out.left, x);
      out.right = std::max(out.right, x);
      out.top = std::min(out.top, y);
      out.bottom = std::max(out.bottom, y);
      if (((c >> 8) & 0xFF) < ((out.darkest >> 8) & 0xFF)) out.darkest = c;
    }
  return out;
}

// How many differently shaped runs of ink columns a range holds: real
// glyphs differ from each other, boxes for missing ones do not.
size_t distinct_ink_runs(const Shot& shot, int32_t x0, int32_t x1, uint32_t background) {
  std::set<std::vector<int>> shapes;
  std::vector<int> run;
  for (int32_t x = x0; x <= x1; ++x) {
    int column = 0;
    for (int32_t y = 0; x < x1 && y < shot.height; ++y) column += !close_to(shot.at(x, y), background, 0x20);
    if (column > 0) {
      run.push_back(column);
    } else if (!run.empty()) {
      shapes.insert(run);
      run.clear();
    }
  }
  return shapes.size();
}

// A caption button: its fill over the whole button but for the glyph's
// square in the middle, where every pixel lies between the fill and the
// glyph colour (a blend of the two). Under Wine the icon fonts are stand-ins
// that draw a small box for each glyph. Answers the first odd pixel.
std::optional<std::string> button_mismatch(const Shot& shot, int32_t left, int32_t width, uint32_t fill,
                                           uint32_t glyph, uint32_t dpi) {
  const int32_t half = dip_to_px(10, dpi), cx = left + width / 2, cy = shot.height / 2;
  auto between = [](uint32_t c, uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16}) {
      const int v = (c >> shift) & 0xFF, lo = std::min((a >> shift) & 0xFF, (b >> shift) & 0xFF),
                hi = std::max((a >> shift) & 0xFF, (b >> shift) & 0xFF);
      if (v < lo - 2 || v > hi + 2) return false;
    }
    return true;
  };
  for (int32_t y = 0; y < shot.height; ++y)
    for (int32_t x = left; x < left + width; ++x) {
      const uint32_t c = shot.at(x, y);
      const bool glyph_area = std::abs(x - cx) < half && std::abs(y - cy) < half;
      if (glyph_area ? between(c, fill, glyph) : c == fill) continue;
      std::ostringstream out;
      out << std::hex << c << " at " << std::dec << x << "," << y;
      return out.str();
    }
  return std::nullopt;
}

// How many pixels of a button's glyph square come at least halfway from the
// fill to the glyph colour.
int glyph_ink(const Shot& shot, int32_t left, int32_t width, uint32_t fill, uint32_t glyph, uint32_t dpi) {
  const int32_t half = dip_to_px(10, dpi), cx = left + width / 2, cy = shot.height / 2;
  int n = 0;
  for (int32_t y = cy - half; y < cy + half; ++y)
    for (int32_t x = cx - half; x < cx + half; ++x) {
      const uint32_t c = shot.at(x, y);
      bool strong = true;
      for (int shift : {0, 8, 16}) {
        const int v = (c >> shift) & 0xFF, f = (fill >> shift) & 0xFF, g = (glyph >> shift) & 0xFF;
        strong = strong && std::abs(v - g) * 2 <= std::abs(f - g);
      }
      n += strong;
    }
  return n;
}

// (dpi, Direct2D): both paths at both densities.
class TitleBarImage : public testing::TestWithParam<std::tuple<uint32_t, bool>> {
 protected:
  uint32_t dpi() const { return std::get<0>(GetParam()); }
  bool d2d() const { return std::get<1>(GetParam()); }
  std::optional<BarImage> paint(const TitleBarState& s) {
    return d2d() ? paint_title_bar_d2d(s, *test::test_cache()) : paint_title_bar_gdi(s);
  }
  Shot shown(const TitleBarState& s) {
    std::optional<BarImage> image = paint(s);
    EXPECT_TRUE(image);
    if (!image) return {};
    EXPECT_EQ(image->width, static_cast<uint32_t>(std::max(s.width, 1)));
    EXPECT_EQ(image->height, static_cast<uint32_t>(s.height));
    EXPECT_EQ(image->pixels.size(), size_t{image->width} * image->height * 4);
    for (size_t i = 3; i < image->pixels.size(); i += 4)
      if (image->pixels[i] != 255) {
        ADD_FAILURE() << "alpha " << int{image->pixels[i]} << " at byte " << i;
        break;
      }
    return on_screen(*image);
  }
};

TEST_P(TitleBarImage, ButtonFillsGeometryAndTitleInk) {
  const uint32_t dpi = this->dpi();
  TitleBarState s = bar(dpi, "VelkView - page 1");
  s.hovered = 3;
  const BarGeometry g = bar_geometry(s.width, dpi, false);
  if (dpi == 144) {
    EXPECT_EQ(g.height, 60);
    EXPECT_EQ(g.button, 69);
    EXPECT_EQ(g.text_start, 18);
  }
  Shot shot = shown(s);
  ASSERT_EQ(shot.height, g.height);
  const int32_t W = s.width, B = g.button;
  // The hovered close button fills exactly its B columns over the full
  // height, its glyph white; the others keep the bar with dark glyphs.
  EXPECT_EQ(button_mismatch(shot, W - B, B, kCloseHover, 0xFFFFFF, dpi), std::nullopt);
  EXPECT_GT(glyph_ink(shot, W - B, B, kCloseHover, 0xFFFFFF, dpi), 0);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(button_mismatch(shot, W - 4 * B + i * B, B, 0xF3F3F3, 0x1A1A1A, dpi), std::nullopt) << i;
  EXPECT_EQ(shot.at(W - B - 1, 0), 0xF3F3F3u);
  const Ink title = ink(shot, 0, g.buttons_left, 0xF3F3F3);
  EXPECT_GT(title.count, 20);
  EXPECT_GE(title.left, g.text_start);
  EXPECT_LT(title.left, g.text_start + dip_to_px(4, dpi));
  EXPECT_LT(title.right, g.text_end);
  EXPECT_LT(title.darkest & 0xFF, 0x60u);  // active text 0x1A1A1A

  // Pressed on one button while hovering another; then the close pressed.
  s.pressed = 1;
  s.hovered = 2;
  shot = shown(s);
  EXPECT_EQ(button_mismatch(shot, W - 4 * B, B, 0xF3F3F3, 0x1A1A1A, dpi), std::nullopt);
  EXPECT_EQ(button_mismatch(shot, W - 3 * B, B, 0xCCCCCC, 0x1A1A1A, dpi), std::nullopt);
  EXPECT_EQ(button_mismatch(shot, W - 2 * B, B, 0xE5E5E5, 0x1A1A1A, dpi), std::nullopt);
  EXPECT_EQ(button_mismatch(shot, W - B, B, 0xF3F3F3, 0x1A1A1A, dpi), std::nullopt);
  EXPECT_EQ(glyph_ink(shot, W - B, B, 0xF3F3F3, 0xFFFFFF, dpi), 0);  // unfilled close: no white
  s.pressed = 3;
  s.hovered = 3;
  shot = shown(s);
  EXPECT_EQ(button_mismatch(shot, W - B, B, kClosePressed, 0xFFFFFF, dpi), std::nullopt);
  EXPECT_GT(glyph_ink(shot, W - B, B, kClosePressed, 0xFFFFFF, dpi), 0);
}

TEST_P(TitleBarImage, KoreanTitleAccentAndInactiveColours) {
  const uint32_t dpi = this->dpi();
  TitleBarState s = bar(dpi, "\xEC\x9D\xB4\xEB\xAF\xB8\xEC\xA7\x80 \xEB\xB3\xB4\xEA\xB8\xB0");  // 이미지 보기
  // The caption font of Korean Windows (the test prefix maps it to an
  // installed Hangul font); GDI has no fallback for Wine's "MS Shell Dlg".
  s.caption_face = "Malgun Gothic";
  s.accent_kind = AccentKind::WithInactive;
  s.accent_color = 0x3D9C29;  // luminance exactly 0.5: white text
  s.inactive_accent_color = 0xE0E0E0;
  s.hovered = 1;
  const BarGeometry g = bar_geometry(s.width, dpi, false);
  Shot shot = shown(s);
  ASSERT_EQ(shot.height, g.height);
  EXPECT_EQ(shot.at(1, 1), 0x3D9C29u);
  EXPECT_EQ(shot.at(g.buttons_left + g.button + 1, 1), caption_colors(s).hover);
  int white = 0;  // near-white ink over the green
  for (int32_t y = 0; y < shot.height; ++y)
    for (int32_t x = g.text_start; x < g.text_end; ++x) white += close_to(shot.at(x, y), 0xFFFFFF, 0x30);
  EXPECT_GT(white, dpi == 144 ? 20 : 5);
  EXPECT_GE(distinct_ink_runs(shot, g.text_start, g.text_end, 0x3D9C29), 4u);  // Hangul, not boxes
  EXPECT_EQ(ink(shot, 0, g.text_start, 0x3D9C29).count, 0);

  // Inactive with its own colour: that background, text mixed 0.6 to black.
  s.active = false;
  shot = shown(s);
  EXPECT_EQ(shot.at(1, 1), 0xE0E0E0u);
  Ink text = ink(shot, 0, g.buttons_left, 0xE0E0E0);
  EXPECT_GT(text.count, 20);
  EXPECT_TRUE(close_to(text.darkest, 0x5A5A5A, 0x18)) << std::hex << text.darkest;
  // Inactive without one: the theme's background and inactive text.
  s.accent_kind = AccentKind::AccentOnly;
  shot = shown(s);
  EXPECT_EQ(shot.at(1, 1), 0xF3F3F3u);
  text = ink(shot, 0, g.buttons_left, 0xF3F3F3);
  EXPECT_TRUE(close_to(text.darkest, 0x8A8A8A, 0x18)) << std::hex << text.darkest;
  s.light = false;
  shot = shown(s);
  EXPECT_EQ(shot.at(1, 1), 0x202020u);
  EXPECT_EQ(shot.at(g.buttons_left + g.button + 1, 1), 0x2D2D2Du);
}

TEST_P(TitleBarImage, LongTitleEmptyTitleAndZeroWidth) {
  const uint32_t dpi = this->dpi();
  TitleBarState s = bar(dpi, std::string(200, 'W'));
  const BarGeometry g = bar_geometry(s.width, dpi, false);
  Shot shot = shown(s);
  const Ink title = ink(shot, 0, g.buttons_left, 0xF3F3F3);
  EXPECT_LT(title.right, g.text_end);  // 12 DIP before the buttons, on both paths
  EXPECT_GT(title.right, g.text_end - dip_to_px(16, dpi));  // and close to them
  // Both end it in dots: its last columns hold dots low on the line, not a
  // letter's full height. GDI writes "..."; DirectWrite its trimming sign,
  // which Wine sets 2 DIP higher in the test prefix's Hangul caption font.
  const Ink tail = ink(shot, title.right - dip_to_px(2, dpi), title.right + 1, 0xF3F3F3);
  EXPECT_LE(tail.bottom - tail.top + 1, dip_to_px(3, dpi));
  EXPECT_GT(tail.top, title.top + dip_to_px(d2d() ? 2 : 4, dpi));
  s.title.clear();
  shot = shown(s);
  EXPECT_EQ(ink(shot, 0, g.buttons_left, 0xF3F3F3).count, 0);
  s.width = 0;
  std::optional<BarImage> image = paint(s);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 1u);
  EXPECT_EQ(image->height, static_cast<uint32_t>(g.height));
}

TEST_P(TitleBarImage, IconThroughItsMaskAndTheTitleAfterIt) {
  const uint32_t dpi = this->dpi();
  TitleBarState s = bar(dpi, "VelkView");
  s.show_icon = true;
  const BarGeometry g = bar_geometry(s.width, dpi, true);
  if (dpi == 144) {
    EXPECT_EQ(g.icon, 30);
    EXPECT_EQ(g.pad, 12);
    EXPECT_EQ(g.text_start, 54);
  }
  const Shot shot = shown(s);
  // Opaque where the mask is black (the left half), the bar elsewhere.
  const int32_t mid = g.icon_top + g.icon / 2;
  EXPECT_TRUE(close_to(shot.at(g.pad + g.icon / 4, mid), kIconColour, 8)) << std::hex << shot.at(g.pad + 2, mid);
  EXPECT_EQ(shot.at(g.pad + g.icon * 3 / 4, mid), 0xF3F3F3u);
  EXPECT_EQ(shot.at(g.pad - 1, mid), 0xF3F3F3u);
  const Ink icon = ink(shot, 0, g.pad + g.icon, 0xF3F3F3);
  EXPECT_GE(icon.left, g.pad);
  EXPECT_GE(icon.top, g.icon_top);
  EXPECT_LT(icon.bottom, g.icon_top + g.icon);
  EXPECT_EQ(ink(shot, g.pad + g.icon, g.text_start, 0xF3F3F3).count, 0);
  const Ink title = ink(shot, g.text_start, g.buttons_left, 0xF3F3F3);
  EXPECT_GT(title.count, 20);
  EXPECT_LT(title.left, g.text_start + dip_to_px(4, dpi));
}

TEST_P(TitleBarImage, CaptionGlyphsFromTheToolkitIconsWithoutTheIconFont) {
  const char32_t glyphs[] = {0xE92D, 0xE921, 0xE922, 0xE923, 0xE8BB};
  if (icon_font_has(glyphs)) GTEST_SKIP() << "the icon font draws them";
  const uint32_t dpi = this->dpi();
  TitleBarState s = bar(dpi, "VelkView");
  const BarGeometry g = bar_geometry(s.width, dpi, false);
  // Ink at least halfway to the glyph colour at a point given in DIP from the
  // button's centre (`around`: or within a device pixel of it).
  const auto inked = [&](const Shot& shot, int button, float dx, float dy, bool around) {
    const int32_t cx = g.buttons_left + button * g.button + g.button / 2, cy = shot.height / 2;
    const int32_t x = cx + static_cast<int32_t>(std::lround(dx * dpi / 96)),
                  y = cy + static_cast<int32_t>(std::lround(dy * dpi / 96));
    const int32_t r = around ? 1 : 0;
    for (int32_t yy = y - r; yy <= y + r; ++yy)
      for (int32_t xx = x - r; xx <= x + r; ++xx)
        if ((shot.at(xx, yy) & 0xFF) <= (0xF3 + 0x1A) / 2) return true;
    return false;
  };
  const struct Point {
    float dx, dy;
    bool ink;
  } full_screen[] = {{-4.5f, -4.5f, true}, {4.5f, 4.5f, true}, {0, -4.5f, false}, {0, 0, false}},
    minimize[] = {{-4, 0.5f, true}, {4, 0.5f, true}, {0, -3, false}, {0, 4, false}},
    maximize[] = {{-4.5f, 0, true}, {0, -4.5f, true}, {4.5f, 4.5f, true}, {0, 0, false}},
    restore[] = {{-4.5f, 2, true}, {4.5f, -2, true}, {-4, -4, false}, {0, 0, false}},
    close[] = {{0, 0, true}, {-4, -4, true}, {4, 4, true}, {0, -4, false}};
  const auto check = [&](const Shot& shot, int button, std::span<const Point> points, const char* what) {
    for (const Point& p : points)
      EXPECT_EQ(inked(shot, button, p.dx, p.dy, p.ink), p.ink) << what << " at " << p.dx << "," << p.dy;
  };
  Shot shot = shown(s);
  check(shot, 0, full_screen, "full screen");
  check(shot, 1, minimize, "minimize");
  check(shot, 2, maximize, "maximize");
  check(shot, 3, close, "close");
  s.maximized = true;
  shot = shown(s);
  check(shot, 2, restore, "restore");
}

INSTANTIATE_TEST_SUITE_P(DpiAndPath, TitleBarImage, testing::Combine(testing::Values(96u, 144u), testing::Bool()),
                         [](const auto& info) {
                           return std::to_string(std::get<0>(info.param)) + (std::get<1>(info.param) ? "D2d" : "Gdi");
                         });

TEST(TitleBarIcon, WithoutAlphaShowsThroughItsMask) {
  constexpr int side = 16;
  // Red colour bits with no alpha; the mask's right half is transparent.
  std::vector<uint32_t> colour(side * side, 0x00FF0000);
  HBITMAP colour_bitmap = CreateBitmap(side, side, 1, 32, colour.data());
  std::vector<uint8_t> mask(side * 2, 0);  // 16 px rows, word-aligned
  for (int y = 0; y < side; ++y) mask[y * 2 + 1] = 0xFF;
  HBITMAP mask_bitmap = CreateBitmap(side, side, 1, 1, mask.data());
  ICONINFO info{TRUE, 0, 0, mask_bitmap, colour_bitmap};
  HICON icon = CreateIconIndirect(&info);
  ASSERT_TRUE(icon);
  std::optional<IconPixels> pixels = icon_pixels(icon, side);
  DestroyIcon(icon);
  DeleteObject(colour_bitmap);
  DeleteObject(mask_bitmap);
  ASSERT_TRUE(pixels);
  const uint8_t* left = &pixels->bgra[(8 * side + 2) * 4];
  const uint8_t* right = &pixels->bgra[(8 * side + 12) * 4];
  EXPECT_EQ(left[3], 255);
  EXPECT_EQ(left[2], 255);
  EXPECT_EQ(right[3], 0);
  EXPECT_EQ(right[2], 0);
}

TEST(TitleBarIcon, ProgramIconFromItsResourceCachedPerSize) {
  for (int32_t side : {20, 30}) {
    const std::optional<IconPixels> pixels = app_icon_pixels(side);
    ASSERT_TRUE(pixels) << side;
    ASSERT_EQ(pixels->side, side);
    ASSERT_EQ(pixels->bgra.size(), static_cast<size_t>(side) * side * 4);
    const uint8_t* left = &pixels->bgra[(static_cast<size_t>(side / 2) * side + side / 4) * 4];
    const uint8_t* right = &pixels->bgra[(static_cast<size_t>(side / 2) * side + side * 3 / 4) * 4];
    EXPECT_EQ(left[3], 255) << side;
    EXPECT_TRUE(close_to((uint32_t{left[2]} << 16) | (uint32_t{left[1]} << 8) | left[0], kIconColour, 8)) << side;
    EXPECT_EQ(right[3], 0) << side;
    EXPECT_EQ(app_icon_pixels(side)->bgra, pixels->bgra);
  }
  EXPECT_FALSE(app_icon_pixels(0));
}

TEST(TitleBarD2d, AKeptTargetPaintsTheSameBarsAsAFreshOne) {
  // One target through titles, a dpi change and a width change: each bar
  // equals the one a target made for it alone paints.
  TitleBarTarget kept;
  const TitleBarState states[] = {bar(96, "VelkView - page 1"), bar(96, "VelkView - page 2"),
                                  bar(144, "VelkView - page 2"), [] {
                                    TitleBarState s = bar(96, "VelkView");
                                    s.width = 500;
                                    return s;
                                  }()};
  for (const TitleBarState& s : states) {
    const auto reused = paint_title_bar_d2d(s, *test::test_cache(), &kept);
    const auto fresh = paint_title_bar_d2d(s, *test::test_cache());
    ASSERT_TRUE(reused && fresh) << s.title;
    EXPECT_EQ(reused->width, fresh->width) << s.title;
    EXPECT_EQ(reused->height, fresh->height) << s.title;
    EXPECT_TRUE(reused->pixels == fresh->pixels) << s.title << " at " << s.dpi;
  }
  EXPECT_TRUE(kept.target);
}

// Run with VELKKIT_RECORD set: the bar's own Direct2D drawing neither opens
// a record nor ends a window's open one.
TEST(TitleBarRecord, DirectWriteBarStaysOutOfTheRecord) {
  const auto folder = os::environment_variable("VELKKIT_RECORD");
  if (!folder) GTEST_SKIP() << "VELKKIT_RECORD is not set";
  auto count_files = [&] {
    auto names = os::list_folder(*folder);
    return names ? static_cast<int>(names->size()) : -1;
  };
  const int before = count_files();
  TitleBarState s = bar(96, "VelkView");
  ASSERT_TRUE(paint_title_bar_d2d(s, *test::test_cache()));
  EXPECT_EQ(count_files(), before);
  start_draw_record("VelkKit.TestFrame.0");
  ASSERT_TRUE(draw_record_active());
  ASSERT_TRUE(paint_title_bar_d2d(s, *test::test_cache()));
  EXPECT_TRUE(draw_record_active());
  EXPECT_EQ(count_files(), before);
  flush_draw_record();
  EXPECT_EQ(count_files(), before + 1);
}

}  // namespace title_bar_test
}  // namespace velk::kit
