// The title bar under Wine: GDI images at 96 and 144 dpi, the icon's mask,
// the refresh's change detection, and the caption filter in a real window.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <tuple>

#include "kit/win/logic/frame_timing.h"
#include "kit/win/tests/backend_support.h"
#include "kit/win/title_bar.h"

namespace velk::kit {
namespace {

using namespace title_bar;
using test::pump;

uint32_t pixel(const image::DecodedImage& image, int32_t x, int32_t y) {
  const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.stored_width + x) * 4];
  return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

// The system caption font as the program reads it.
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

// Pixels of a column range that differ from the background.
int ink(const image::DecodedImage& image, int32_t x0, int32_t x1, uint32_t background, int32_t* rightmost = nullptr) {
  int n = 0;
  for (uint32_t y = 0; y < image.stored_height; ++y)
    for (int32_t x = x0; x < x1; ++x)
      if (pixel(image, x, y) != background) {
        ++n;
        if (rightmost) *rightmost = std::max(*rightmost, x);
      }
  return n;
}

// (dpi, Direct2D): both paths at both densities.
class TitleBarImage : public testing::TestWithParam<std::tuple<uint32_t, bool>> {
 protected:
  uint32_t dpi() const { return std::get<0>(GetParam()); }
  bool d2d() const { return std::get<1>(GetParam()); }
  std::optional<image::DecodedImage> paint(const TitleBarState& s) {
    return d2d() ? paint_title_bar_d2d(s, *test::test_cache()) : paint_title_bar_gdi(s);
  }
};

TEST_P(TitleBarImage, FillsGeometryAndTitleInk) {
  const uint32_t dpi = this->dpi();
  TitleBarState s = bar(dpi, "VelkView - page 1");
  s.hovered = 3;
  std::optional<image::DecodedImage> image = paint(s);
  ASSERT_TRUE(image);
  const BarGeometry g = bar_geometry(s.width, dpi, false);
  ASSERT_EQ(image->stored_width, static_cast<uint32_t>(s.width));
  ASSERT_EQ(image->stored_height, static_cast<uint32_t>(g.height));
  EXPECT_EQ(image->pixels[3], 255);
  EXPECT_EQ(pixel(*image, g.buttons_left + 3 * g.button, 1), kCloseHover);
  EXPECT_EQ(pixel(*image, s.width - 1, g.height - 1), kCloseHover);
  EXPECT_EQ(pixel(*image, g.buttons_left + 3 * g.button - 1, 1), 0xF3F3F3u);
  EXPECT_EQ(pixel(*image, 1, 1), 0xF3F3F3u);
  EXPECT_GT(ink(*image, g.text_start, g.text_end, 0xF3F3F3), 20);
  EXPECT_EQ(ink(*image, 0, g.text_start - 1, 0xF3F3F3), 0);

  // Pressed on one button, hovered on another; pressed close.
  s.pressed = 1;
  s.hovered = 2;
  image = paint(s);
  EXPECT_EQ(pixel(*image, g.buttons_left + g.button + 1, 1), 0xCCCCCCu);
  EXPECT_EQ(pixel(*image, g.buttons_left + 2 * g.button + 1, 1), 0xE5E5E5u);
  EXPECT_EQ(pixel(*image, g.buttons_left + 1, 1), 0xF3F3F3u);
  s.pressed = 3;
  image = paint(s);
  EXPECT_EQ(pixel(*image, s.width - 2, 1), kClosePressed);
}

TEST_P(TitleBarImage, KoreanTitleAccentAndInactive) {
  const uint32_t dpi = this->dpi();
  TitleBarState s = bar(dpi, "\xEC\x9D\xB4\xEB\xAF\xB8\xEC\xA7\x80 \xEB\xB3\xB4\xEA\xB8\xB0");  // 이미지 보기
  s.accent_kind = AccentKind::WithInactive;
  s.accent_color = 0x3D9C29;  // luminance exactly 0.5: white text
  s.inactive_accent_color = 0xE0E0E0;
  std::optional<image::DecodedImage> image = paint(s);
  ASSERT_TRUE(image);
  const BarGeometry g = bar_geometry(s.width, dpi, false);
  EXPECT_EQ(pixel(*image, 1, 1), 0x3D9C29u);
  int white = 0;  // near-white ink over the green (antialiased at 96 dpi)
  for (uint32_t y = 0; y < image->stored_height; ++y)
    for (int32_t x = g.text_start; x < g.text_end; ++x) white += test::close_to(pixel(*image, x, y), 0xFFFFFF, 0x40);
  EXPECT_GT(white, 5);
  s.active = false;
  image = paint(s);
  EXPECT_EQ(pixel(*image, 1, 1), 0xE0E0E0u);
  s.accent_kind = AccentKind::AccentOnly;  // inactive without its own colour: the theme's
  image = paint(s);
  EXPECT_EQ(pixel(*image, 1, 1), 0xF3F3F3u);
}

TEST_P(TitleBarImage, LongTitleEndsBeforeTheButtons) {
  const uint32_t dpi = this->dpi();
  TitleBarState s = bar(dpi, std::string(200, 'W'));
  std::optional<image::DecodedImage> image = paint(s);
  ASSERT_TRUE(image);
  const BarGeometry g = bar_geometry(s.width, dpi, false);
  int32_t rightmost = 0;
  ink(*image, 0, g.buttons_left, 0xF3F3F3, &rightmost);
  if (!d2d()) {
    EXPECT_LT(rightmost, g.text_end);
    EXPECT_GT(rightmost, g.text_end - dip_to_px(20, dpi));  // the "…" sits at the end
  }
  // An empty title draws nothing.
  s.title.clear();
  image = paint(s);
  EXPECT_EQ(ink(*image, 0, g.buttons_left, 0xF3F3F3), 0);
  // Zero width still gives a bitmap one pixel wide.
  s.width = 0;
  image = paint(s);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->stored_width, 1u);
}

INSTANTIATE_TEST_SUITE_P(DpiAndPath, TitleBarImage, testing::Combine(testing::Values(96u, 144u), testing::Bool()));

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
  // The test program has no icon resource: none, cached.
  EXPECT_FALSE(app_icon_pixels(20));
  EXPECT_FALSE(app_icon_pixels(20));
}

struct CaptionWindow {
  HWND window = nullptr;
  std::shared_ptr<WindowCell> cell;
  test::RecordingHandler* handler = nullptr;
  ~CaptionWindow() {
    if (IsWindow(window)) DestroyWindow(window);
    pump();
  }
};

std::unique_ptr<CaptionWindow> caption_window() {
  WindowSpec spec;
  spec.class_name = L"VelkKit.TestTitleBar";
  spec.x = 40;
  spec.y = 40;
  spec.width = 800;
  spec.height = 400;
  spec.pre_filter = title_bar_message_filter;
  const CreatedWindow created = register_window_class(spec);
  if (!created.window) return nullptr;
  auto out = std::make_unique<CaptionWindow>();
  auto handler = std::make_unique<test::RecordingHandler>(test::test_cache());
  handler->window = created.window;
  out->handler = handler.get();
  out->window = created.window;
  out->cell = attach_window_handler(created.window, std::move(handler));
  SetWindowPos(created.window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  ShowWindow(created.window, SW_SHOWNOACTIVATE);
  pump(50);
  return out;
}

LRESULT hit_at(HWND window, int x, int y) {
  POINT p{x, y};
  ClientToScreen(window, &p);
  return SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
}

TEST(TitleBarFilter, HitCodesTopAndMinimumSize) {
  title_bar_switches().hover_mode = false;
  auto w = caption_window();
  ASSERT_TRUE(w);
  RECT frame{}, client{};
  GetWindowRect(w->window, &frame);
  GetClientRect(w->window, &client);
  POINT origin{0, 0};
  ClientToScreen(w->window, &origin);
  EXPECT_EQ(origin.y, frame.top);  // the client area reaches the top edge
  const uint32_t dpi = GetDpiForWindow(w->window);
  const int F = GetSystemMetricsForDpi(SM_CYFRAME, dpi) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
  const int W = client.right, B = dip_to_px(46, dpi), H = dip_to_px(40, dpi);
  EXPECT_EQ(hit_at(w->window, W / 2, F), HTCAPTION);
  EXPECT_EQ(hit_at(w->window, 10, F + 2), HTCAPTION);  // no icon resource here: no system menu zone
  EXPECT_EQ(hit_at(w->window, W / 2, F - 1), HTTOP);
  EXPECT_EQ(hit_at(w->window, 2 * F - 1, 0), HTTOPLEFT);
  EXPECT_EQ(hit_at(w->window, W - 2 * F, 0), HTTOPRIGHT);
  EXPECT_EQ(hit_at(w->window, W - 4 * B, H - 1), HTBORDER);
  EXPECT_EQ(hit_at(w->window, W - 3 * B, H - 1), HTMINBUTTON);
  EXPECT_EQ(hit_at(w->window, W - 2 * B, F), HTMAXBUTTON);
  EXPECT_EQ(hit_at(w->window, W - 1, F), HTCLOSE);
  EXPECT_EQ(hit_at(w->window, W / 2, H), HTCLIENT);
  title_bar_switches().hover_mode = true;
  EXPECT_EQ(hit_at(w->window, W / 2, F + 2), HTCLIENT);
  EXPECT_EQ(hit_at(w->window, W / 2, 0), HTTOP);  // the resize band stays

  for (bool hover : {false, true}) {
    title_bar_switches().hover_mode = hover;
    MINMAXINFO info{};
    SendMessageW(w->window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    const uint32_t d = std::max<uint32_t>(dpi, 96);
    RECT size{0, 0, MulDiv(320, d, 96), MulDiv(240, d, 96)}, empty{};
    AdjustWindowRectExForDpi(&size, WS_OVERLAPPEDWINDOW, FALSE, 0, d);
    AdjustWindowRectExForDpi(&empty, WS_OVERLAPPEDWINDOW, FALSE, 0, d);
    EXPECT_EQ(info.ptMinTrackSize.x, size.right - size.left);
    EXPECT_EQ(info.ptMinTrackSize.y, size.bottom - size.top + empty.top + (hover ? 0 : MulDiv(40, d, 96)));
  }
  title_bar_switches().hover_mode = false;
}

TEST(TitleBarFilter, CloseWhileBusyWaitsForTheHandler) {
  auto w = caption_window();
  ASSERT_TRUE(w);
  const size_t closes = w->handler->count(WM_CLOSE);
  EXPECT_EQ(title_bar_message_filter(w->window, WM_CLOSE, 0, 0, true), LRESULT{0});
  MSG posted;
  EXPECT_FALSE(PeekMessageW(&posted, w->window, WM_CLOSE, WM_CLOSE, PM_NOREMOVE));  // not posted again
  w->handler->on_message = [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_CLOSE) return 0;  // keep the window
    return std::nullopt;
  };
  run_deferred_work();
  EXPECT_EQ(w->handler->count(WM_CLOSE), closes + 1);
  EXPECT_FALSE(title_bar_message_filter(w->window, WM_CLOSE, 0, 0, false));
}

TEST(TitleBarRefresh, EqualStatesNeverRepaintAndGoneWindowsKeepTheImage) {
  auto w = caption_window();
  ASSERT_TRUE(w);
  TitleBarView view;
  TitleBarState base;
  base.title = "one";
  base.caption_face = caption_face();
  EXPECT_TRUE(paint_title_bar(w->window, false, base, view));
  ASSERT_TRUE(view.image);
  EXPECT_EQ(view.top_inset, bar_height(GetDpiForWindow(w->window)));
  const uint8_t* first = view.image->pixels.data();
  EXPECT_FALSE(paint_title_bar(w->window, false, base, view));
  EXPECT_EQ(view.image->pixels.data(), first);
  base.hovered = 0;
  EXPECT_TRUE(paint_title_bar(w->window, false, base, view));
  // Full screen: no bar, no image, inset 0; twice is one change.
  EXPECT_TRUE(paint_title_bar(w->window, true, base, view));
  EXPECT_FALSE(view.image);
  EXPECT_EQ(view.top_inset, 0);
  EXPECT_FALSE(paint_title_bar(w->window, true, base, view));
  // Hover mode, not revealed: no bar either.
  EXPECT_TRUE(paint_title_bar(w->window, false, base, view));
  title_bar_switches().hover_mode = true;
  title_bar_switches().revealed = false;
  EXPECT_TRUE(paint_title_bar(w->window, false, base, view));
  EXPECT_FALSE(view.image);
  title_bar_switches().revealed = true;
  EXPECT_TRUE(paint_title_bar(w->window, false, base, view));
  EXPECT_EQ(view.top_inset, 0);
  title_bar_switches().hover_mode = false;
  // A refresh after the window went keeps the last image.
  HWND gone = w->window;
  DestroyWindow(gone);
  base.title = "two";
  EXPECT_FALSE(paint_title_bar(gone, false, base, view));
  EXPECT_TRUE(view.image);
}

}  // namespace
}  // namespace velk::kit
