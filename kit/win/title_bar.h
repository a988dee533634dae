// The viewer's own title bar: the process-wide switches, the bar painted
// into an image (Direct2D once the fonts are warm, GDI before), the program
// icon's pixels, and the message
// pre-filter that makes the drawn bar behave like a caption. UI thread,
// except the text warm-up switch.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "image/decoded_image.h"
#include "kit/win/draw_cache.h"
#include "kit/win/logic/title_bar_rules.h"
#include "kit/win/window_host.h"

namespace velk::kit {

struct TitleBarSwitches {
  std::atomic<bool> hover_mode{false};
  std::atomic<bool> revealed{false};
  std::atomic<bool> show_icon{true};
  std::atomic<bool> light_theme{true};
  std::atomic<bool> software_rendering{false};
  std::atomic<bool> text_warmed_up{false};
};
TitleBarSwitches& title_bar_switches();

// The program icon (resource 1) as premultiplied BGRA, cached per size for
// the process; an icon without alpha is shown through its mask.
struct IconPixels {
  int32_t side = 0;
  std::vector<uint8_t> bgra;
};
std::optional<IconPixels> app_icon_pixels(int32_t side);

// The bar painted with GDI: W x H BGRA with alpha 255 (a zero side counts as
// 1). None when the bitmap cannot be made: the caller keeps its last image.
std::optional<image::DecodedImage> paint_title_bar_gdi(const title_bar::TitleBarState& state);

// The bar painted with Direct2D into a DIB through a DC render target, with
// the given factories and fonts. None when the target, the bitmap or the
// end of drawing fails: the caller paints with GDI.
std::optional<image::DecodedImage> paint_title_bar_d2d(const title_bar::TitleBarState& state, DrawCache& cache);

// An icon's pixels at a side (the DIB steps of `app_icon_pixels`).
std::optional<IconPixels> icon_pixels(HICON icon, int32_t side);

// What the viewer keeps of its bar.
struct TitleBarView {
  title_bar::PaintedBar last = title_bar::NothingPainted{};
  std::optional<image::DecodedImage> image;
  int32_t top_inset = 0;
  // Made on the first Direct2D paint; none while they cannot be made.
  std::shared_ptr<DrawCache> factories;
};
// Builds the bar's state (none in full screen or hidden in hover mode; the
// title, caption, accent fields and button indices come from `base`),
// paints it when it differs from the last one and stores both; true when it
// stored something new (the caller then runs its follow-up). A refresh that
// cannot read the client area or make the bitmap stores nothing.
bool paint_title_bar(HWND window, bool full_screen, const title_bar::TitleBarState& base, TitleBarView& view);

// The viewer's pre-filter: caption hit codes, the client area up to the top
// edge, the minimum size, and a close that arrives while the handler is busy
// deferred until it is free.
std::optional<LRESULT> title_bar_message_filter(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                                bool unavailable);

}  // namespace velk::kit
