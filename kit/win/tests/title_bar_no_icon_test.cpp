// The title bar in a program without an icon resource: no icon is drawn, the
// title starts at px(12), and no system-menu zone is answered.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <memory>

#include "kit/win/logic/frame_timing.h"
#include "kit/win/tests/backend_support.h"
#include "kit/win/title_bar.h"

namespace velk::kit {
namespace title_bar_no_icon_test {

using namespace title_bar;

TEST(TitleBarWithoutIcon, NoIconNoSystemMenuZoneTitleAtPx12) {
  EXPECT_FALSE(app_icon_pixels(20));
  EXPECT_FALSE(app_icon_pixels(20));  // the miss is cached too
  // Both this switch and the state's own flag ask for an icon, so its absence in the image comes
  // from the missing resource.
  title_bar_switches().show_icon = true;
  TitleBarState s;
  s.title = "VelkView";
  s.width = 600;
  s.height = bar_height(96);
  s.show_icon = true;
  std::optional<BarImage> image = paint_title_bar_gdi(s);
  ASSERT_TRUE(image);
  // Starting at the full width makes a bar without any title ink fail the upper bound below.
  int32_t left = s.width;
  // The scan stops four buttons of 46 px short of the right edge, at x = 416 of 600, so button
  // glyphs are not taken for the title.
  for (uint32_t y = 0; y < image->height; ++y)
    for (int32_t x = 0; x < s.width - 4 * dip_to_px(46, 96); ++x) {
      const uint8_t* p = &image->pixels[(static_cast<size_t>(y) * s.width + x) * 4];
      if (p[0] != 0xF3 || p[1] != 0xF3 || p[2] != 0xF3) left = std::min(left, x);
    }
  // Ink may begin at 12 to 15, since a glyph's first dark pixel can sit slightly right of the text
  // start.
  EXPECT_GE(left, dip_to_px(12, 96));
  EXPECT_LT(left, dip_to_px(16, 96));

  WindowSpec spec;
  spec.class_name = L"VelkKit.TestTitleBar";
  spec.width = 600;
  spec.height = 200;
  spec.pre_filter = title_bar_message_filter;
  const CreatedWindow created = register_window_class(spec);
  ASSERT_TRUE(created.window);
  std::shared_ptr<WindowCell> cell =
      attach_window_handler(created.window, std::make_unique<test::RecordingHandler>(test::test_cache()));
  // Size, position and order stay as they are; SWP_FRAMECHANGED makes Windows ask for the client
  // area again, now with the handler attached.
  SetWindowPos(created.window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  ShowWindow(created.window, SW_SHOWNOACTIVATE);
  test::pump(50);
  const uint32_t dpi = GetDpiForWindow(created.window);
  const int F = GetSystemMetricsForDpi(SM_CYFRAME, dpi) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
  // Two pixels in from the left and two below the frame thickness, in the corner where a
  // system-menu zone would answer.
  POINT p{2, F + 2};
  // WM_NCHITTEST takes screen coordinates.
  ClientToScreen(created.window, &p);
  EXPECT_EQ(SendMessageW(created.window, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)), HTCAPTION);
  DestroyWindow(created.window);
  cell.reset();
  test::pump();
}

}  // namespace title_bar_no_icon_test
}  // namespace velk::kit
