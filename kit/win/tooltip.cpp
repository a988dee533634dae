/*
 * Shows a small click-through popup that displays a text and optional shortcut keycaps near an
 * anchor, at most one per thread. Showing destroys the previous window, creates the thread's
 * drawing cache on first use, measures the content, picks a place from the monitor work areas and
 * attaches a handler that paints the same content. The window handle, its id and the cache are
 * thread-local, so show, hide and release must run on one thread. The work-area helpers answer in
 * screen pixels, except the one that converts to the host's client units.
 */
#include "kit/win/tooltip.h"

#include <cmath>
#include <memory>
#include <utility>

#include "kit/ui/keycaps.h"
#include "kit/win/draw_cache.h"
#include "kit/win/logic/popup_rules.h"
#include "kit/win/popup.h"
#include "kit/win/window_host.h"

namespace velk::kit {
namespace {

constexpr DWORD kTooltipExStyle = WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_TOPMOST;
constexpr uint32_t kRoundSmall = 3;

// The cache stays between tooltips so its factories are made once; the handle can go stale when
// the owner takes the window down with it.
struct TooltipThread {
  HWND window = nullptr;
  uint32_t id = 0;
  std::shared_ptr<DrawCache> cache;
};

TooltipThread& tooltip_thread() {
  static thread_local TooltipThread state;
  return state;
}

class TooltipWindow final : public WindowHandler {
 public:
  TooltipWindow(const Tooltip& content, std::shared_ptr<DrawCache> cache, uint32_t dpi)
      : content_(content), cache_(std::move(cache)), dpi_(dpi) {}

  TypeId type_id() const override { return type_id_of<TooltipWindow>(); }
  DrawCache& draw_cache() override { return *cache_; }
  uint32_t dpi() override { return dpi_; }
  void paint(DrawContext& context) override {
    // The keycaps pointer borrows from the handler's own copy of the content, so it holds for the
    // whole paint.
    const TooltipContent shown{content_.text, content_.key_caps ? &*content_.key_caps : nullptr};
    // The same measurement sized the window in show_tooltip, so the drawn width matches it.
    const float width = tooltip_text_width(shown, *cache_);
    draw_tooltip_lines(shown, context, Rect{0, 0, width, kTooltipHeight});
  }
  std::optional<LRESULT> handle_message(HWND, UINT message, WPARAM, LPARAM) override {
    if (message == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
    if (message == WM_NCHITTEST) return HTTRANSPARENT;  // clicks fall through
    return std::nullopt;
  }

 private:
  Tooltip content_;
  std::shared_ptr<DrawCache> cache_;
  uint32_t dpi_;
};

std::optional<RECT> monitor_work(HMONITOR monitor) {
  MONITORINFO info{};
  // GetMonitorInfoW fails unless the size is filled in first.
  info.cbSize = sizeof(info);
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
  return info.rcWork;
}

}  // namespace

std::optional<RECT> point_work_area(POINT point) {
  // When the nearest monitor cannot be read, the primary monitor's work area stands in.
  if (auto work = monitor_work(MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST))) return work;
  RECT work{};
  if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) return work;
  return std::nullopt;
}

std::optional<RECT> window_work_area(HWND window) {
  if (auto work = monitor_work(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST))) return work;
  RECT work{};
  if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) return work;
  return std::nullopt;
}

bool show_tooltip(HWND host, const Tooltip& content, Rect anchor, float scale, uint32_t id) {
  TooltipThread& thread = tooltip_thread();
  // Clears the stored handle before anything can fail, so an early return below leaves no dead
  // handle behind.
  if (HWND old = std::exchange(thread.window, nullptr)) DestroyWindow(old);
  if (!thread.cache) {
    auto made = create_graphics_factories();
    if (!made) return false;
    thread.cache = std::move(*made);
  }
  const TooltipContent shown{content.text, content.key_caps ? &*content.key_caps : nullptr};
  const float width = tooltip_text_width(shown, *thread.cache);

  POINT origin{0, 0};
  ClientToScreen(host, &origin);
  // The anchor's top centre in screen pixels chooses the monitor: x 10, width 40 and scale 1.5
  // give (10 + 20) * 1.5 = 45, plus a client origin of 200 makes 245.
  const POINT centre_top{round_px((double{anchor.x} + anchor.width * 0.5) * scale) + origin.x,
                         round_px(double{anchor.y} * scale) + origin.y};
  const auto px_rect = [](std::optional<RECT> r) -> std::optional<PxRect> {
    if (!r) return std::nullopt;
    return PxRect{r->left, r->top, r->right, r->bottom};
  };
  const PxRect area = tooltip_work_area(px_rect(monitor_work(MonitorFromPoint(centre_top, MONITOR_DEFAULTTONEAREST))),
                                        px_rect(window_work_area(host)));
  const PxRect at = place_tooltip(anchor, scale, width, content.offset, {origin.x, origin.y}, area);

  const CreatedWindow created = register_window_class(owned_popup_spec(
      host, L"VelkKit.Tip", {at.left, at.top}, at.right - at.left, at.bottom - at.top, kTooltipExStyle));
  if (!created.window) return false;
  set_popup_corners(created.window, kRoundSmall);
  // Attached before the window is shown, so the first paint already has its handler.
  attach_window_handler(created.window, std::make_unique<TooltipWindow>(content, thread.cache, dpi_for_scale(scale)));
  ShowWindow(created.window, SW_SHOWNOACTIVATE);
  thread.window = created.window;
  thread.id = id;
  return true;
}

void hide_tooltip(HWND, uint32_t id) {
  TooltipThread& thread = tooltip_thread();
  // A late hide for a replaced tooltip does nothing: after 8 replaced 7, hiding 7 leaves 8 on
  // screen.
  if (!thread.window || thread.id != id) return;
  DestroyWindow(std::exchange(thread.window, nullptr));
}

void release_tooltip_thread() {
  TooltipThread& thread = tooltip_thread();
  // The owner may already have destroyed the window, hence the IsWindow test.
  if (HWND window = std::exchange(thread.window, nullptr); window && IsWindow(window)) DestroyWindow(window);
  thread.cache.reset();
}

HWND current_tooltip_window() {
  TooltipThread& thread = tooltip_thread();
  if (thread.window && !IsWindow(thread.window)) thread.window = nullptr;  // went with its owner
  return thread.window;
}

bool is_window_active(HWND host) { return GetActiveWindow() == host; }

std::optional<Rect> monitor_work_area(HWND host, float scale) {
  const auto work = monitor_work(MonitorFromWindow(host, MONITOR_DEFAULTTONEAREST));
  if (!work) return std::nullopt;
  POINT corner{work->left, work->top};
  // Moves the corner into client pixels before scaling; the size needs no mapping. With the client
  // origin at (100, 50), scale 1.25 and a 1920 by 1040 area at (0, 0), the result is (-80, -40),
  // 1536 by 832.
  ScreenToClient(host, &corner);
  return Rect{static_cast<float>(corner.x) / scale, static_cast<float>(corner.y) / scale,
              static_cast<float>(work->right - work->left) / scale,
              static_cast<float>(work->bottom - work->top) / scale};
}

}  // namespace velk::kit
