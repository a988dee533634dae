// The viewer's own title bar: the process-wide switches, the bar painted
// into an image (Direct2D once the fonts are warm, GDI before), the program
// icon's pixels, the refresh with its follow-up and the caption buttons'
// actions, and the message pre-filter that makes the drawn bar behave like a
// caption. UI thread, except the text warm-up switch.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "kit/ui/painter.h"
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

// The bar's picture: `width` x `height` BGRA, top row first.
struct BarImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
  ImageView view() const { return {pixels, width, height}; }
};

// The bar painted with GDI: W x H BGRA with alpha 255 (a zero side counts as
// 1). None when the bitmap cannot be made: the caller keeps its last image.
std::optional<BarImage> paint_title_bar_gdi(const title_bar::TitleBarState& state);

class DibCanvas;

// A DC render target kept from one paint of the bar to the next (making one
// costs more than drawing the bar), bound to its bitmap while the bar keeps
// its size; made again when the rendering type changes.
struct TitleBarTarget {
  ComRef<ID2D1DCRenderTarget> target;
  bool software = false;
  std::shared_ptr<DibCanvas> canvas;
  bool bound = false;
};

// The bar painted with Direct2D into a DIB through a DC render target, with
// the given factories and fonts; `kept`, when given, holds the target between
// paints. None when the target, the bitmap or the end of drawing fails: the
// caller paints with GDI (and a kept target is dropped).
std::optional<BarImage> paint_title_bar_d2d(const title_bar::TitleBarState& state, DrawCache& cache,
                                                       TitleBarTarget* kept = nullptr);

// An icon's pixels at a side (the DIB steps of `app_icon_pixels`).
std::optional<IconPixels> icon_pixels(HICON icon, int32_t side);

// What the viewer keeps of its bar.
struct TitleBarView {
  title_bar::PaintedBar last = title_bar::NothingPainted{};
  std::optional<BarImage> image;
  int32_t top_inset = 0;
  // Made on the first Direct2D paint; none while they cannot be made.
  std::shared_ptr<DrawCache> factories;
  TitleBarTarget target;
};
// The bar's state for the window now: no bar in full screen or while hidden
// in hover mode (the title, caption, accent fields and button indices come
// from `base`); none when the client area cannot be read (a refresh after
// the window went).
std::optional<title_bar::PaintedBar> title_bar_state(HWND window, bool full_screen,
                                                      const title_bar::TitleBarState& base);
// Paints `next` when it differs from the last painted bar and stores both;
// false when they are equal or no bitmap could be made (the last image
// stays, and a later refresh tries again).
bool store_title_bar(title_bar::PaintedBar next, TitleBarView& view);
// Both steps; true when it stored something new.
bool paint_title_bar(HWND window, bool full_screen, const title_bar::TitleBarState& base, TitleBarView& view);

// Timers the refresh starts on the viewer's window.
inline constexpr UINT_PTR kTitleBarSettleTimer = 14;  // 150 ms
inline constexpr UINT_PTR kAnimationFrameTimer = 10;  // 16 ms

// What the bar reads of the window that owns it, and the steps of that
// window its refresh runs afterwards.
class TitleBarViewer {
 public:
  virtual ~TitleBarViewer() = default;
  virtual HWND window() const = 0;
  virtual bool full_screen() const = 0;
  // The title, caption font, accent fields, active flag and button indices.
  virtual title_bar::TitleBarState& bar_inputs() = 0;
  virtual TitleBarView& bar_view() = 0;
  // The page view's top inset, when there is a page view.
  virtual void set_view_top_inset(int32_t inset) = 0;
  virtual bool webtoon_with_book() const = 0;
  virtual void refresh_strip_batched() = 0;
  virtual void update_view_placement() = 0;
  virtual void layout_overlay() = 0;
  virtual bool painting_suspended() const = 0;
  // In a state that defers painting: the redraw is marked pending instead.
  virtual bool defers_painting() const = 0;
  virtual void set_redraw_pending() = 0;
  // No page view and an animated overlay state running.
  virtual bool animates_without_page_view() const = 0;
  virtual void toggle_full_screen() = 0;
};

// The refresh: paints when the inputs changed, records the top inset in the
// view and, with `refresh`, runs the viewer's follow-up (the strip in
// webtoon layout with a book; else placement, the settle timer, the overlay
// and the redraw). Nothing at all when the inputs are unchanged.
bool paint_title_bar(TitleBarViewer& viewer, bool refresh);
// A caption button's action after its release: the pressed index cleared
// first; 0 repaints the bar, then toggles full screen; 1 minimizes; 2
// maximizes or restores; 3 posts WM_CLOSE.
void run_caption_button(TitleBarViewer& viewer, uint8_t button);
// The hovered button (255 = none): leave tracking over the whole window,
// and a repaint when it changed.
void set_caption_hover(TitleBarViewer& viewer, uint8_t button);

// The viewer's pre-filter: caption hit codes, the client area up to the top
// edge, the minimum size, and a close that arrives while the handler is busy
// deferred until it is free.
std::optional<LRESULT> title_bar_message_filter(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                                bool unavailable);

}  // namespace velk::kit
