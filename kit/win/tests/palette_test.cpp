// The palette window with a test provider: its size, what it shows at the
// screen's dpi, and how it closes.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/ui/theme.h"
#include "kit/win/tests/backend_support.h"
#include "kit/win/ui_window_palette.h"

namespace velk::kit {
namespace {

using test::pump;
using test::pump_until;

class TestProvider final : public PaletteProvider {
 public:
  explicit TestProvider(int* dismissed) : dismissed_(dismissed) {}
  std::vector<PaletteRow> view(std::string_view query) override {
    if (query == "nothing") return {};
    return {{PaletteRow::Kind::Item, "Open file", "Ctrl+O"}, {PaletteRow::Kind::Item, "파일 열기", "Ctrl+O"}};
  }
  void run_item(size_t) override {}
  void dismiss() override { ++*dismissed_; }
  std::optional<std::string> empty_state_text() override { return std::nullopt; }

 private:
  int* dismissed_;
};

PaletteSpec test_spec(std::string query = "") {
  PaletteSpec spec;
  spec.placeholder = "Type a command";
  spec.initial_query = std::move(query);
  spec.empty_text = "No matching commands";
  spec.hints = {{{"↑", "↓"}, "Move"}, {{"Enter"}, "Run"}};
  spec.footer = "Commands";
  return spec;
}

struct OpenPalette {
  HWND window = nullptr;
  PaletteWindow* palette = nullptr;
  std::shared_ptr<WindowCell> cell;
};

OpenPalette open_palette(int* dismissed, std::string query = "") {
  set_theme_flag(1);
  const UINT dpi = GetDpiForSystem();
  const float scale = static_cast<float>(dpi) / 96.0f;
  WindowSpec spec;
  spec.class_name = L"VelkKit.PaletteTest";
  spec.title = "Palette";
  spec.x = 40;
  spec.y = 40;
  spec.width = static_cast<int32_t>(std::lround(640 * scale));
  spec.height = 100;
  spec.class_style = CS_DROPSHADOW | CS_DBLCLKS;
  spec.style = WS_POPUP;
  spec.ex_style = WS_EX_TOOLWINDOW;
  OpenPalette out;
  CreatedWindow created = register_window_class(spec);
  if (!created.window) return out;
  auto handler = build_ui_window(test_spec(std::move(query)), std::make_unique<TestProvider>(dismissed), scale,
                                 created.window, test::test_cache());
  out.window = created.window;
  out.palette = handler.get();
  out.cell = attach_window_handler(created.window, std::move(handler));
  ShowWindow(created.window, SW_SHOW);
  SetForegroundWindow(created.window);
  SetFocus(created.window);
  pump_until([&] { return is_window_painted(created.window); }, 3000);
  pump(100);
  return out;
}

// The client area as a BMP beside the test's output, when asked for.
void save_client(HWND window, const char* name) {
  const char* folder = std::getenv("VELK_PALETTE_SHOTS");
  if (!folder) return;
  RECT rc{};
  GetClientRect(window, &rc);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  const int w = rc.right, h = rc.bottom;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bmp);
  BitBlt(dc, 0, 0, w, h, screen, origin.x, origin.y, SRCCOPY);
  GdiFlush();
  std::string path = std::string(folder) + "/" + name + ".bmp";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    BITMAPFILEHEADER fh{0x4D42, static_cast<DWORD>(54 + w * h * 4), 0, 0, 54};
    std::fwrite(&fh, sizeof(fh), 1, f);
    std::fwrite(&bi.bmiHeader, sizeof(bi.bmiHeader), 1, f);
    std::fwrite(bits, 4, static_cast<size_t>(w) * h, f);
    std::fclose(f);
  }
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}

// Pixels of a client band that differ from the background.
int inked(HWND window, int top, int bottom, int left, int right, uint32_t background) {
  int n = 0;
  for (int y = top; y < bottom; y += 2)
    for (int x = left; x < right; x += 2)
      if (!test::close_to(test::client_pixel(window, x, y), background, 24)) ++n;
  return n;
}

TEST(PaletteWindow, ShowsSearchRowsAndFooterAtTheScreensDpi) {
  int dismissed = 0;
  OpenPalette p = open_palette(&dismissed);
  ASSERT_TRUE(p.window);
  const float scale = static_cast<float>(GetDpiForSystem()) / 96.0f;
  const char* expect = std::getenv("VELK_EXPECT_DPI");
  if (expect) EXPECT_EQ(GetDpiForSystem(), static_cast<UINT>(std::atoi(expect)));
  RECT rc{};
  GetClientRect(p.window, &rc);
  const float list = 2 * 40 + 28;
  EXPECT_EQ(rc.right, std::lround(640 * scale));
  EXPECT_EQ(rc.bottom, std::lround((list + 98) * scale));
  save_client(p.window, GetDpiForSystem() >= 144 ? "palette-144" : "palette-96");

  const uint32_t bg = theme_colors()[ThemeRole::WindowBg].color;
  auto px = [&](float dip) { return static_cast<int>(std::lround(dip * scale)); };
  // The search row (placeholder text), the two rows and the footer all draw.
  EXPECT_GT(inked(p.window, px(14), px(38), px(60), px(400), bg), 10) << "search row";
  EXPECT_GT(inked(p.window, px(52 + 14), px(52 + 14 + 40), px(24), px(200), bg), 10) << "English row";
  EXPECT_GT(inked(p.window, px(52 + 14 + 40), px(52 + 14 + 80), px(24), px(200), bg), 10) << "Korean row";
  EXPECT_GT(inked(p.window, rc.bottom - px(40), rc.bottom - px(8), px(24), px(600), bg), 10) << "footer";
  // The border of the panel.
  const uint32_t border = theme_colors()[ThemeRole::Border].color;
  EXPECT_TRUE(test::close_to(test::client_pixel(p.window, 0, rc.bottom / 2), border, 40));
  EXPECT_EQ(p.palette->state->selected, std::optional<size_t>(0));
  DestroyWindow(p.window);
  pump(30);
}

TEST(PaletteWindow, AnEmptyViewKeepsTheShortList) {
  int dismissed = 0;
  OpenPalette p = open_palette(&dismissed, "nothing");
  ASSERT_TRUE(p.window);
  const float scale = static_cast<float>(GetDpiForSystem()) / 96.0f;
  RECT rc{};
  // The host sizes the window on its next pass; a loaded machine gets there late.
  pump_until([&] { return GetClientRect(p.window, &rc) && rc.bottom != 0; }, 3000);
  // Tests sharing the prefix share one desktop: another test's window can take the activation, and the
  // palette closes on losing it.
  if (!IsWindow(p.window) || dismissed > 0) GTEST_SKIP() << "another window took the activation";
  EXPECT_EQ(rc.bottom, std::lround((64 + 98) * scale));
  EXPECT_EQ(p.palette->state->empty_text, "No matching commands");
  DestroyWindow(p.window);
  pump(30);
}

TEST(PaletteWindow, ClosesOnDeactivationAndDismissesOnce) {
  int dismissed = 0;
  OpenPalette p = open_palette(&dismissed);
  ASSERT_TRUE(p.window);
  // No window manager here: the deactivation is sent by hand.
  SendMessageW(p.window, WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_TRUE(pump_until([&] { return !IsWindow(p.window); }, 2000));
  EXPECT_EQ(dismissed, 1);

  int twice = 0;
  OpenPalette q = open_palette(&twice);
  ASSERT_TRUE(q.window);
  PostMessageW(q.window, WM_CLOSE, 0, 0);
  PostMessageW(q.window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(pump_until([&] { return !IsWindow(q.window); }, 2000));
  pump(50);
  EXPECT_EQ(twice, 1);
}

}  // namespace
}  // namespace velk::kit
