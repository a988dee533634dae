// The licence notices page in the settings window, at the prefix's dpi, in
// English and in Korean: opened by the About section's View button, a row
// clicked, Copy all read back from the clipboard, the pixels read back.
// With VELK_NOTICES_SHOTS naming a folder, the window's pixels go to
// notices-<page>-<language>-<dpi>.bmp there.
#include <gtest/gtest.h>

// Before windows.h: the widget headers name a member that rpcndr.h defines away.
#include "kit/ui/label.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/scroll.h"
#include "kit/ui/widgets/text_view.h"

#include "app/win/settings_window.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kit/core/i18n.h"
#include "kit/core/ui_layout.h"
#include "kit/core/ui_tree.h"
#include "kit/core/utf.h"
#include "kit/ui/theme.h"
#include "kit/win/clipboard.h"
#include "kit/win/frame.h"
#include "kit/win/tests/backend_support.h"

namespace velk::app {
namespace settings_notices_test {

using kit::test::client_pixel;
using kit::test::close_to;
using kit::test::pump_until;

constexpr uint32_t kLightAccent = 0x2563D9;

uint32_t screen_dpi() { return GetDpiForSystem(); }

SettingsWindow* state_of(HWND window) {
  SettingsWindow* out = nullptr;
  kit::with_window_handler<SettingsWindowHandler>(
      window, std::function<void(SettingsWindowHandler&)>([&](SettingsWindowHandler& h) { out = &h.state(); }));
  return out;
}

// Repaints now.
void repaint(HWND window) { RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }

// Lays the tree out, then clicks at a node's centre in client pixels.
void click_node(HWND window, SettingsWindow& w, kit::NodeId node) {
  kit::layout_ui_window(w.ui, *w.ui.text_measure);
  const kit::Rect r = kit::node_layer_rect(w.ui.tree, node);
  const float s = w.ui.ui_scale;
  const LPARAM at = MAKELPARAM(static_cast<WORD>((r.x + r.width / 2) * s), static_cast<WORD>((r.y + r.height / 2) * s));
  SendMessageW(window, WM_MOUSEMOVE, 0, at);
  SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(window, WM_LBUTTONUP, 0, at);
  kit::run_deferred_work();
}

void save_screen_shot(HWND window, const std::string& name) {
  const char* folder = std::getenv("VELK_NOTICES_SHOTS");
  if (!folder) return;
  CreateDirectoryA(folder, nullptr);
  velk::kit::test::save_window_bmp(window,
                                   std::string(folder) + "/" + name + "-" + std::to_string(screen_dpi()) + ".bmp");
}

// The client area's pixels (0xRRGGBB), read back in one copy.
struct Capture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height ? pixels[static_cast<size_t>(y) * width + x] : 0;
  }
};
Capture capture(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  Capture out{client.right, client.bottom, {}};
  HDC dc = GetDC(window);
  HDC memory = CreateCompatibleDC(dc);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), out.width, -out.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, out.width, out.height, dc, 0, 0, SRCCOPY);
  GdiFlush();
  const auto* p = static_cast<const uint32_t*>(bits);
  out.pixels.assign(p, p + static_cast<size_t>(out.width) * out.height);
  for (uint32_t& v : out.pixels) v &= 0xFFFFFF;
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, dc);
  return out;
}

// True once the client area shows more than the theme's background.
bool frame_on_screen(HWND window) {
  if (!kit::is_window_painted(window)) return false;
  const Capture shot = capture(window);
  const uint32_t background = kit::theme_background() & 0xFFFFFF;
  return std::any_of(shot.pixels.begin(), shot.pixels.end(), [&](uint32_t p) { return p != background; });
}

// Dark pixels inside a node's rectangle (inset by `inset` DIP).
int inked(const Capture& shot, SettingsWindow& w, kit::NodeId node, float inset = 0) {
  const kit::Rect r = kit::node_layer_rect(w.ui.tree, node);
  const float e = w.ui.ui_scale;
  int n = 0;
  for (int x = static_cast<int>((r.x + inset) * e); x < static_cast<int>((r.x + r.width - inset) * e); ++x)
    for (int y = static_cast<int>((r.y + inset) * e); y < static_cast<int>((r.y + r.height - inset) * e); ++y)
      n += shot.at(x, y) < 0x707070 ? 1 : 0;
  return n;
}

// The pixel at the middle of a list row's accent bar.
uint32_t bar_pixel(const Capture& shot, SettingsWindow& w, kit::NodeId row) {
  const kit::Rect r = kit::node_layer_rect(w.ui.tree, row);
  const float e = w.ui.ui_scale;
  return shot.at(static_cast<int>((r.x + 9.5f) * e), static_cast<int>((r.y + r.height / 2) * e));
}

void type_text(HWND window, std::string_view text) {
  for (const char16_t unit : utf8_to_utf16(text)) SendMessageW(window, WM_CHAR, unit, 1);
  kit::run_deferred_work();
}

// A viewer window that takes (and so frees) what the settings window posts.
class Viewer {
 public:
  Viewer() {
    window_ = kit::test::open_test_window(40, 40, 900, 640, WS_OVERLAPPEDWINDOW);
    window_->handler->on_message = [](HWND, UINT message, WPARAM wparam, LPARAM lparam) -> std::optional<LRESULT> {
      if (message != kSettingsChannel) return std::nullopt;
      if (wparam == 7) {
        (void)take_settings_placement(lparam);
      } else if (wparam != 1 && wparam != 2) {
        (void)take_settings_message(wparam, lparam);
      }
      return 0;
    };
  }
  ~Viewer() {
    if (const HWND s = settings_window_handle()) DestroyWindow(s);
    pump_until([&] { return settings_window_handle() == nullptr; }, 5000);
  }
  HWND open(uint8_t language) {
    SettingsWindowRequest r;
    r.config_dir = "notices-config";
    r.record.record.language = language;
    r.viewer = window_->window;
    r.viewer_dpi = screen_dpi();
    r.cache = kit::test::test_cache();
    queue_create_settings_window(std::move(r));
    kit::run_deferred_work();
    // The window paints its first frame as it opens, but under Wine a frame
    // reaches the screen only once the message loop has seen the window
    // mapped: wait for its pixels, not for the painted mark.
    pump_until([&] { return settings_window_handle() && frame_on_screen(settings_window_handle()); }, 15000);
    return settings_window_handle();
  }

 private:
  std::unique_ptr<kit::test::TestWindow> window_;
};

struct Language {
  uint8_t ui;       // kit::set_ui_language
  uint8_t setting;  // settings.json "language"
  const char* name;
  const char* title;
};

class SettingsNoticesTest : public testing::TestWithParam<Language> {
 protected:
  void SetUp() override {
    kit::set_theme_flag(1);
    kit::set_ui_language(GetParam().ui);
  }
  void TearDown() override { kit::set_ui_language(2); }
};

TEST_P(SettingsNoticesTest, ListDetailAndCopyAllOnScreen) {
  const Language& language = GetParam();
  Viewer viewer;
  const HWND window = viewer.open(language.setting);
  ASSERT_TRUE(window);
  SettingsWindow& w = *state_of(window);
  const float e = w.ui.ui_scale;
  EXPECT_FLOAT_EQ(e, static_cast<float>(screen_dpi()) / 96);

  // The row found by its label typed into the search, then its View button.
  click_node(window, w, w.nodes.search);
  type_text(window, app_msg_text(AppMsg::SettingsNotices));
  kit::NodeId view{};
  for (const BuiltButton& b : w.buttons)
    if (b.id == 30) view = b.node;
  click_node(window, w, view);
  ASSERT_TRUE(w.notices);
  NoticesPage& p = *w.notices;
  ASSERT_GT(p.built.size(), 20u);
  repaint(window);
  ASSERT_TRUE(pump_until([&] { return w.ui.tree.focused == p.search; }, 5000));

  // The notices row: selected, its accent bar painted, both lines inked.
  const kit::NodeId first = p.built[0].second;
  Capture shot = capture(window);
  EXPECT_TRUE(close_to(bar_pixel(shot, w, first), kLightAccent, 24)) << std::hex << bar_pixel(shot, w, first);
  EXPECT_GT(inked(shot, w, first, 4), 20);
  EXPECT_EQ(kit::node_widget_mut<NoticeListRow>(w.ui, first)->name, language.title);
  ASSERT_TRUE(p.text_view);
  EXPECT_GT(inked(shot, w, *p.text_view), 20);
  save_screen_shot(window, std::string("notices-list-") + language.name);

  // Typed into the focused search: OpenSSL's row alone, selected, with the
  // Apache licence and OpenSSL's holders.
  type_text(window, "OPENSSL");
  kit::layout_ui_window(w.ui, *w.ui.text_measure);
  ASSERT_EQ(p.built.size(), 1u);
  const size_t openssl = p.built[0].first;
  EXPECT_EQ(p.rows[openssl].name, "OpenSSL");
  EXPECT_EQ(p.selected, openssl);  // the notices row was no result: the first one is selected
  repaint(window);
  shot = capture(window);
  EXPECT_TRUE(close_to(bar_pixel(shot, w, p.built[0].second), kLightAccent, 24));
  EXPECT_GT(inked(shot, w, *p.text_view), 500);
  save_screen_shot(window, std::string("notices-detail-") + language.name);

  // Cleared: every row again, OpenSSL still selected; a click on another row
  // moves the highlight.
  for (int i = 0; i < 7; ++i) SendMessageW(window, WM_KEYDOWN, VK_BACK, 1);
  kit::run_deferred_work();
  kit::layout_ui_window(w.ui, *w.ui.text_measure);
  ASSERT_GT(p.built.size(), 20u);
  EXPECT_EQ(p.selected, openssl);
  // astcenc: a package under Apache-2.0 beside OpenSSL, near the top.
  const auto astcenc = std::find_if(p.built.begin(), p.built.end(),
                                    [&](const auto& b) { return p.rows[b.first].name == "astcenc"; });
  ASSERT_NE(astcenc, p.built.end());
  click_node(window, w, astcenc->second);
  EXPECT_EQ(p.selected, astcenc->first);
  repaint(window);
  shot = capture(window);
  EXPECT_TRUE(close_to(bar_pixel(shot, w, astcenc->second), kLightAccent, 24));
  EXPECT_FALSE(close_to(bar_pixel(shot, w, p.built[0].second), kLightAccent, 24));

  const std::string text = p.texts[p.rows[p.selected].text];
  ASSERT_TRUE(p.copy);
  click_node(window, w, *p.copy);
  const std::optional<std::string> copied = kit::clipboard_get_text(window);
  ASSERT_TRUE(copied);
  EXPECT_EQ(*copied, text);
  EXPECT_NE(copied->find('\t'), std::string::npos);  // OpenSSL's holders' lines keep their tabs
  const kit::Button* button = kit::node_widget_mut<kit::Button>(w.ui, *p.copy);
  ASSERT_TRUE(button && button->flash.text);
  EXPECT_EQ(*button->flash.text, std::string(app_msg_text(AppMsg::SettingsNoticesCopied)));

  // Esc goes back to the About section.
  SendMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
  kit::run_deferred_work();
  EXPECT_FALSE(w.notices);
  EXPECT_FALSE(w.subpage);
}

INSTANTIATE_TEST_SUITE_P(Languages, SettingsNoticesTest,
                         testing::Values(Language{2, 2, "en", "Notices"}, Language{1, 1, "ko", "고지 사항"}),
                         [](const testing::TestParamInfo<Language>& info) { return std::string(info.param.name); });

}  // namespace settings_notices_test
}  // namespace velk::app
