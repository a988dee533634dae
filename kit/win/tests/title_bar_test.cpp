// The title bar under Wine: its images (both paths, 96 and 144 dpi) shown in
// a test window and read back from the screen, the program icon seen
// through its mask, the refresh's change detection and follow-up, the
// caption buttons' actions, and the caption filter in a real window. The
// program carries an icon resource without alpha (left half opaque).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <variant>
#include <algorithm>

#include "kit/core/os.h"
#include "kit/ui/draw_record.h"
#include "kit/win/logic/frame_timing.h"
#include "kit/win/tests/backend_support.h"
#include "kit/win/title_bar.h"

namespace velk::kit {
namespace {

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
  explicit ImageHandler(const image::DecodedImage& image) : image_(image) {}
  TypeId type_id() const override { return type_id_of<ImageHandler>(); }
  DrawCache& draw_cache() override { return *cache_; }
  uint32_t dpi() override { return 96; }
  void paint(DrawContext&) override {}
  bool paint_gdi(HDC dc) override {
    const auto w = static_cast<LONG>(image_.stored_width), h = static_cast<LONG>(image_.stored_height);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof info.bmiHeader, w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    SetDIBitsToDevice(dc, 0, 0, w, h, 0, 0, 0, h, image_.pixels.data(), &info, DIB_RGB_COLORS);
    ++paints;
    return true;
  }
  std::optional<LRESULT> handle_message(HWND, UINT, WPARAM, LPARAM) override { return std::nullopt; }
  int paints = 0;

 private:
  const image::DecodedImage& image_;
  std::shared_ptr<DrawCache> cache_ = test::test_cache();
};

// Shows the image in a test window, then reads the window back from the
// screen. VELK_SCREENSHOT_HOLD_MS keeps it there for a look.
Shot on_screen(const image::DecodedImage& image) {
  const auto w = static_cast<int32_t>(image.stored_width), h = static_cast<int32_t>(image.stored_height);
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
  test::pump_until([&] { return handler->paints > 0; }, 2000);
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
  std::optional<image::DecodedImage> paint(const TitleBarState& s) {
    return d2d() ? paint_title_bar_d2d(s, *test::test_cache()) : paint_title_bar_gdi(s);
  }
  Shot shown(const TitleBarState& s) {
    std::optional<image::DecodedImage> image = paint(s);
    EXPECT_TRUE(image);
    if (!image) return {};
    EXPECT_EQ(image->stored_width, static_cast<uint32_t>(std::max(s.width, 1)));
    EXPECT_EQ(image->stored_height, static_cast<uint32_t>(s.height));
    EXPECT_EQ(image->full_width, image->stored_width);
    EXPECT_EQ(image->pending_orientation, 1u);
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
  if (!d2d()) {
    // GDI ends it with "…": its last columns hold dots low on the line,
    // not a letter's full height.
    const Ink tail = ink(shot, title.right - dip_to_px(2, dpi), title.right + 1, 0xF3F3F3);
    EXPECT_LE(tail.bottom - tail.top + 1, dip_to_px(3, dpi));
    EXPECT_GT(tail.top, title.top + dip_to_px(4, dpi));
  }
  s.title.clear();
  shot = shown(s);
  EXPECT_EQ(ink(shot, 0, g.buttons_left, 0xF3F3F3).count, 0);
  s.width = 0;
  std::optional<image::DecodedImage> image = paint(s);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->stored_width, 1u);
  EXPECT_EQ(image->stored_height, static_cast<uint32_t>(g.height));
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

// A window with the bar's filter; `counting` also counts the closes the
// filter sees.
int filter_closes = 0;
std::optional<LRESULT> counting_filter(HWND w, UINT m, WPARAM wp, LPARAM lp, bool unavailable) {
  if (m == WM_CLOSE) ++filter_closes;
  return title_bar_message_filter(w, m, wp, lp, unavailable);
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

std::unique_ptr<CaptionWindow> caption_window(MessagePreFilter filter = title_bar_message_filter) {
  WindowSpec spec;
  spec.class_name = L"VelkKit.TestTitleBar";
  spec.x = 40;
  spec.y = 40;
  spec.width = 800;
  spec.height = 400;
  spec.pre_filter = filter;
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

// SM_CYFRAME + SM_CXPADDEDBORDER at the window's dpi, as the filter reads it
// (4 under Wine at 96 dpi, 8 on Windows).
int frame_band(HWND window) {
  const uint32_t dpi = GetDpiForWindow(window);
  return GetSystemMetricsForDpi(SM_CYFRAME, dpi) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
}

TEST(TitleBarFilter, HitCodesOverEveryZone) {
  title_bar_switches().hover_mode = false;
  title_bar_switches().show_icon = true;
  auto w = caption_window();
  ASSERT_TRUE(w);
  RECT frame{}, client{};
  GetWindowRect(w->window, &frame);
  GetClientRect(w->window, &client);
  POINT origin{0, 0};
  ClientToScreen(w->window, &origin);
  EXPECT_EQ(origin.y, frame.top);  // the client area reaches the top edge
  const uint32_t dpi = GetDpiForWindow(w->window);
  if (const char* expect = std::getenv("VELK_EXPECT_DPI")) {
    EXPECT_EQ(dpi, static_cast<uint32_t>(std::atoi(expect)));
  }
  const int F = frame_band(w->window);
  const int W = client.right, B = dip_to_px(46, dpi), H = dip_to_px(40, dpi);
  const int I = dip_to_px(20, dpi), P = dip_to_px(8, dpi);
  const struct {
    int x, y;
    LRESULT want;
  } cases[] = {
      {W / 2, F, HTCAPTION},           {W / 2, H - 1, HTCAPTION},        {W / 2, H, HTCLIENT},
      {W / 2, F - 1, HTTOP},           {2 * F - 1, 0, HTTOPLEFT},        {2 * F, 0, HTTOP},
      {W - 2 * F, 0, HTTOPRIGHT},      {W - 2 * F - 1, 0, HTTOP},        {0, F + 2, HTSYSMENU},
      {I + 2 * P - P / 2 - 1, F, HTSYSMENU}, {I + 2 * P - P / 2, F, HTCAPTION}, {W - 4 * B - 1, F, HTCAPTION},
      {W - 4 * B, H - 1, HTBORDER},    {W - 3 * B - 1, F, HTBORDER},     {W - 3 * B, H - 1, HTMINBUTTON},
      {W - 2 * B, F, HTMAXBUTTON},     {W - B - 1, H - 1, HTMAXBUTTON},  {W - B, F, HTCLOSE},
      {W - 1, H - 1, HTCLOSE},         {W - 1, H, HTCLIENT},
  };
  for (const auto& c : cases) EXPECT_EQ(hit_at(w->window, c.x, c.y), c.want) << c.x << "," << c.y;
  title_bar_switches().show_icon = false;
  EXPECT_EQ(hit_at(w->window, 0, F + 2), HTCAPTION);
  title_bar_switches().show_icon = true;
  title_bar_switches().hover_mode = true;
  title_bar_switches().revealed = false;
  EXPECT_EQ(hit_at(w->window, W / 2, F + 2), HTCLIENT);
  EXPECT_EQ(hit_at(w->window, W - 1, F + 2), HTCLIENT);
  EXPECT_EQ(hit_at(w->window, W / 2, 0), HTTOP);  // the resize band stays
  title_bar_switches().revealed = true;
  EXPECT_EQ(hit_at(w->window, W - 2 * B, F + 2), HTMAXBUTTON);
  title_bar_switches().hover_mode = false;
  title_bar_switches().revealed = false;
}

TEST(TitleBarFilter, MaximizedTopAndMinimumSizeInBothModes) {
  title_bar_switches().hover_mode = false;
  auto w = caption_window();
  ASSERT_TRUE(w);
  const int F = frame_band(w->window);
  ShowWindow(w->window, SW_MAXIMIZE);
  pump(50);
  ASSERT_TRUE(IsZoomed(w->window));
  RECT frame{}, client{};
  GetWindowRect(w->window, &frame);
  GetClientRect(w->window, &client);
  POINT origin{0, 0};
  ClientToScreen(w->window, &origin);
  EXPECT_EQ(origin.y, frame.top + F);  // the maximized top lies the frame below the edge
  const uint32_t dpi = GetDpiForWindow(w->window);
  const int B = dip_to_px(46, dpi);
  EXPECT_EQ(hit_at(w->window, client.right / 2, 0), HTCAPTION);  // no resize band
  EXPECT_EQ(hit_at(w->window, 0, 0), HTSYSMENU);
  EXPECT_EQ(hit_at(w->window, client.right - 2 * B, 0), HTMAXBUTTON);
  ShowWindow(w->window, SW_RESTORE);
  pump(50);

  for (bool hover : {false, true}) {
    title_bar_switches().hover_mode = hover;
    MINMAXINFO info{};
    EXPECT_EQ(SendMessageW(w->window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
    const uint32_t d = std::max<uint32_t>(dpi, 96);
    RECT size{0, 0, MulDiv(320, d, 96), MulDiv(240, d, 96)}, empty{};
    AdjustWindowRectExForDpi(&size, WS_OVERLAPPEDWINDOW, FALSE, 0, d);
    AdjustWindowRectExForDpi(&empty, WS_OVERLAPPEDWINDOW, FALSE, 0, d);
    EXPECT_LT(empty.top, 0);
    EXPECT_EQ(info.ptMinTrackSize.x, size.right - size.left);
    EXPECT_EQ(info.ptMinTrackSize.y, size.bottom - size.top + empty.top + (hover ? 0 : MulDiv(40, d, 96)));
  }
  title_bar_switches().hover_mode = false;
}

TEST(TitleBarFilter, WithoutTheCaptionStyleItStaysOut) {
  auto w = caption_window();
  ASSERT_TRUE(w);
  SetWindowLongPtrW(w->window, GWL_STYLE, WS_POPUP | WS_VISIBLE | WS_THICKFRAME);
  SetWindowPos(w->window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  EXPECT_FALSE(title_bar_message_filter(w->window, WM_NCHITTEST, 0, MAKELPARAM(50, 50), false));
  NCCALCSIZE_PARAMS params{};
  EXPECT_FALSE(title_bar_message_filter(w->window, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params), false));
  EXPECT_FALSE(title_bar_message_filter(w->window, WM_SIZE, 0, 0, false));
  EXPECT_FALSE(title_bar_message_filter(w->window, WM_CLOSE, 0, 0, false));
}

TEST(TitleBarFilter, SizeBeforeTheWindowIsInTheTableAsksForALayout) {
  WindowSpec spec;
  spec.class_name = L"VelkKit.TestTitleBar";
  spec.pre_filter = title_bar_message_filter;
  const CreatedWindow created = register_window_class(spec);
  ASSERT_TRUE(created.window);
  MSG m;
  while (PeekMessageW(&m, created.window, WM_APP + 5, WM_APP + 5, PM_REMOVE)) {
  }
  EXPECT_EQ(title_bar_message_filter(created.window, WM_SIZE, 0, MAKELPARAM(300, 200), true), LRESULT{0});
  EXPECT_TRUE(PeekMessageW(&m, created.window, WM_APP + 5, WM_APP + 5, PM_REMOVE));
  EXPECT_FALSE(title_bar_message_filter(created.window, WM_SIZE, 0, MAKELPARAM(300, 200), false));
  DestroyWindow(created.window);
  // In the table, a busy handler's size goes the host's way.
  auto w = caption_window();
  ASSERT_TRUE(w);
  EXPECT_FALSE(title_bar_message_filter(w->window, WM_SIZE, 0, MAKELPARAM(300, 200), true));
  EXPECT_FALSE(PeekMessageW(&m, w->window, WM_APP + 5, WM_APP + 5, PM_REMOVE));
}

TEST(TitleBarFilter, CloseWhileBusyWaitsForTheHandlerWithoutSpinning) {
  auto w = caption_window(counting_filter);
  ASSERT_TRUE(w);
  filter_closes = 0;
  int closes_in_handler = 0;
  bool closed_while_busy = false;
  w->handler->on_message = [&](HWND window, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_CLOSE) {
      ++closes_in_handler;
      return 0;  // keep the window
    }
    if (m == WM_APP + 40) {
      // A close arrives while the handler sits in a modal loop.
      closed_while_busy = SendMessageW(window, WM_CLOSE, 0, 0) == 0;
      pump(150);
      return 0;
    }
    return std::nullopt;
  };
  SendMessageW(w->window, WM_APP + 40, 0, 0);
  EXPECT_TRUE(closed_while_busy);
  EXPECT_EQ(filter_closes, 1);  // posted again, it would come round every pass of the loop
  pump(30);
  EXPECT_EQ(closes_in_handler, 1);
  MSG posted;
  EXPECT_FALSE(PeekMessageW(&posted, w->window, WM_CLOSE, WM_CLOSE, PM_NOREMOVE));
  EXPECT_FALSE(title_bar_message_filter(w->window, WM_CLOSE, 0, 0, false));
}

TEST(TitleBarRefresh, EqualStatesNeverRepaintAndFailuresKeepTheImage) {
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
  // Hover mode, not revealed: no bar either; revealed: a bar, inset 0.
  EXPECT_TRUE(paint_title_bar(w->window, false, base, view));
  title_bar_switches().hover_mode = true;
  title_bar_switches().revealed = false;
  EXPECT_TRUE(paint_title_bar(w->window, false, base, view));
  EXPECT_FALSE(view.image);
  title_bar_switches().revealed = true;
  EXPECT_TRUE(paint_title_bar(w->window, false, base, view));
  EXPECT_TRUE(view.image);
  EXPECT_EQ(view.top_inset, 0);
  title_bar_switches().hover_mode = false;
  title_bar_switches().revealed = false;
  EXPECT_TRUE(paint_title_bar(w->window, false, base, view));
  first = view.image->pixels.data();

  // A bitmap that cannot be made: that refresh is skipped, the image and
  // the painted state stay, so the next good refresh paints.
  std::optional<PaintedBar> next = title_bar_state(w->window, false, base);
  ASSERT_TRUE(next);
  TitleBarState huge = std::get<TitleBarState>(*next);
  huge.width = 1 << 16;
  EXPECT_FALSE(paint_title_bar_gdi(huge));
  EXPECT_FALSE(store_title_bar(huge, view));
  EXPECT_EQ(view.image->pixels.data(), first);
  EXPECT_FALSE(store_title_bar(*next, view));  // still the painted state
  title_bar_switches().text_warmed_up = true;  // the Direct2D path falls back the same way
  EXPECT_FALSE(store_title_bar(huge, view));
  title_bar_switches().text_warmed_up = false;
  EXPECT_EQ(view.image->pixels.data(), first);

  // A refresh after the window went keeps the last image.
  HWND gone = w->window;
  DestroyWindow(gone);
  base.title = "two";
  EXPECT_FALSE(title_bar_state(gone, false, base));
  EXPECT_FALSE(paint_title_bar(gone, false, base, view));
  EXPECT_EQ(view.image->pixels.data(), first);
}

// The viewer as the bar sees it: its inputs and follow-up steps, counted.
struct TestViewer final : TitleBarViewer {
  HWND hwnd = nullptr;
  bool full = false;
  TitleBarState inputs;
  TitleBarView view;
  std::optional<int32_t> inset;
  bool webtoon = false, suspended = false, deferring = false, animating = false;
  int strips = 0, placements = 0, overlays = 0, pending = 0, toggles = 0;
  std::optional<PaintedBar> painted_at_toggle;

  HWND window() const override { return hwnd; }
  bool full_screen() const override { return full; }
  TitleBarState& bar_inputs() override { return inputs; }
  TitleBarView& bar_view() override { return view; }
  void set_view_top_inset(int32_t value) override { inset = value; }
  bool webtoon_with_book() const override { return webtoon; }
  void refresh_strip_batched() override { ++strips; }
  void update_view_placement() override { ++placements; }
  void layout_overlay() override { ++overlays; }
  bool painting_suspended() const override { return suspended; }
  bool defers_painting() const override { return deferring; }
  void set_redraw_pending() override { ++pending; }
  bool animates_without_page_view() const override { return animating; }
  void toggle_full_screen() override {
    ++toggles;
    painted_at_toggle = view.last;
    full = !full;
  }
};

bool has_update_region(HWND window) { return GetUpdateRect(window, nullptr, FALSE) != FALSE; }

// The timers that fired within `ms`.
std::vector<WPARAM> timers_within(CaptionWindow& w, int ms) {
  std::vector<WPARAM> fired;
  w.handler->on_message = [&](HWND window, UINT m, WPARAM id, LPARAM) -> std::optional<LRESULT> {
    if (m != WM_TIMER) return std::nullopt;
    fired.push_back(id);
    KillTimer(window, id);
    return 0;
  };
  pump(ms);
  w.handler->on_message = nullptr;
  return fired;
}

TEST(TitleBarRefresh, FollowUpRunsOnlyAfterANewBar) {
  auto w = caption_window();
  ASSERT_TRUE(w);
  TestViewer v;
  v.hwnd = w->window;
  v.inputs.title = "one";
  pump(30);
  ValidateRect(w->window, nullptr);
  EXPECT_TRUE(paint_title_bar(v, true));
  EXPECT_EQ(v.inset, bar_height(GetDpiForWindow(w->window)));
  EXPECT_EQ(v.placements, 1);
  EXPECT_EQ(v.overlays, 1);
  EXPECT_EQ(v.strips, 0);
  EXPECT_TRUE(has_update_region(w->window));
  std::vector<WPARAM> fired = timers_within(*w, 250);
  EXPECT_EQ(fired, std::vector<WPARAM>{kTitleBarSettleTimer});

  // Equal inputs: nothing, refresh flag or not.
  ValidateRect(w->window, nullptr);
  v.inset.reset();
  EXPECT_FALSE(paint_title_bar(v, true));
  EXPECT_FALSE(v.inset);
  EXPECT_EQ(v.placements, 1);
  EXPECT_FALSE(has_update_region(w->window));

  // Without the refresh flag: stored and inset recorded, no follow-up.
  v.inputs.title = "two";
  EXPECT_TRUE(paint_title_bar(v, false));
  EXPECT_TRUE(v.inset);
  EXPECT_EQ(v.placements, 1);
  EXPECT_FALSE(has_update_region(w->window));

  // Webtoon with a book: the strip only.
  v.webtoon = true;
  v.inputs.title = "three";
  EXPECT_TRUE(paint_title_bar(v, true));
  EXPECT_EQ(v.strips, 1);
  EXPECT_EQ(v.placements, 1);
  EXPECT_EQ(v.overlays, 1);
  v.webtoon = false;

  // Deferring: the redraw pending instead of an invalidation.
  v.deferring = true;
  v.inputs.title = "four";
  EXPECT_TRUE(paint_title_bar(v, true));
  EXPECT_EQ(v.pending, 1);
  EXPECT_EQ(v.overlays, 2);
  EXPECT_FALSE(has_update_region(w->window));
  // Suspended: neither.
  v.suspended = true;
  v.inputs.title = "five";
  EXPECT_TRUE(paint_title_bar(v, true));
  EXPECT_EQ(v.pending, 1);
  EXPECT_FALSE(has_update_region(w->window));
  v.suspended = v.deferring = false;

  // Animated overlay without a page view: the frame timer as well.
  v.animating = true;
  v.inputs.title = "six";
  EXPECT_TRUE(paint_title_bar(v, true));
  EXPECT_TRUE(has_update_region(w->window));
  fired = timers_within(*w, 250);
  std::sort(fired.begin(), fired.end());
  EXPECT_EQ(fired, (std::vector<WPARAM>{kAnimationFrameTimer, kTitleBarSettleTimer}));
}

TEST(TitleBarButtons, ActionsRunAfterThePressIsCleared) {
  auto w = caption_window();
  ASSERT_TRUE(w);
  TestViewer v;
  v.hwnd = w->window;
  v.inputs.title = "VelkView";
  ASSERT_TRUE(paint_title_bar(v, false));

  // Full screen: the bar repainted (press cleared) before the toggle.
  v.inputs.pressed = 0;
  run_caption_button(v, 0);
  EXPECT_EQ(v.toggles, 1);
  ASSERT_TRUE(v.painted_at_toggle);
  ASSERT_TRUE(std::holds_alternative<TitleBarState>(*v.painted_at_toggle));
  EXPECT_EQ(std::get<TitleBarState>(*v.painted_at_toggle).pressed, kNoButton);
  v.full = false;

  v.inputs.pressed = 2;
  run_caption_button(v, 2);
  EXPECT_EQ(v.inputs.pressed, kNoButton);
  pump(30);
  EXPECT_TRUE(IsZoomed(w->window));
  run_caption_button(v, 2);
  pump(30);
  EXPECT_FALSE(IsZoomed(w->window));
  run_caption_button(v, 1);
  pump(30);
  EXPECT_TRUE(IsIconic(w->window));
  ShowWindow(w->window, SW_RESTORE);
  pump(30);

  MSG posted;
  EXPECT_FALSE(PeekMessageW(&posted, w->window, WM_CLOSE, WM_CLOSE, PM_NOREMOVE));
  run_caption_button(v, 3);
  EXPECT_TRUE(PeekMessageW(&posted, w->window, WM_CLOSE, WM_CLOSE, PM_REMOVE));

  // Hover: a repaint on every change of the index, none when it stays.
  ValidateRect(w->window, nullptr);
  set_caption_hover(v, 3);
  EXPECT_EQ(std::get<TitleBarState>(v.view.last).hovered, 3);
  EXPECT_TRUE(has_update_region(w->window));
  ValidateRect(w->window, nullptr);
  const int overlays = v.overlays;
  set_caption_hover(v, 3);
  EXPECT_EQ(v.overlays, overlays);
  EXPECT_FALSE(has_update_region(w->window));
  set_caption_hover(v, kNoButton);
  EXPECT_EQ(std::get<TitleBarState>(v.view.last).hovered, kNoButton);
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

}  // namespace
}  // namespace velk::kit
