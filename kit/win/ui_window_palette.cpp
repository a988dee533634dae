/*
 * Connects the toolkit's command palette to a real window. The builder moves the tree into a
 * handler and gives the session a host object through which it resizes, repaints and destroys that
 * window. A step ahead of the normal message handling turns lost activation into a posted close,
 * and a close into a dismissal of the session.
 */
#include "kit/win/ui_window_palette.h"

#include <cmath>
#include <functional>
#include <utility>

namespace velk::kit {

namespace {

// The palette's platform window: device-pixel resizes that keep its place,
// order and activation, repaints, and destruction after the current message.
class Win32PaletteHost final : public PaletteWindowHost {
 public:
  explicit Win32PaletteHost(HWND hwnd) : hwnd_(hwnd) {}
  void resize(int32_t width, int32_t height) override {
    SetWindowPos(hwnd_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  void invalidate() override { InvalidateRect(hwnd_, nullptr, FALSE); }
  void destroy() override {
    // The window may be gone by the time a destroy request arrives.
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
  }
  void post_deferred_task(std::function<void()> task) override { kit::post_deferred_task(std::move(task)); }

 private:
  HWND hwnd_;
};

std::optional<LRESULT> palette_pre_step(UiWindowHandler& handler, HWND hwnd, UINT message, WPARAM wparam, LPARAM) {
  // The cast holds because PaletteWindow's constructor is where this step is installed.
  auto& palette = static_cast<PaletteWindow&>(handler);
  if (message == WM_ACTIVATE && LOWORD(wparam) == WA_INACTIVE) {
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    return 0;
  }
  if (message == WM_CLOSE) {
    // Dismisses once; the window goes after this message, never inside it.
    if (palette.session) palette_dismiss(*palette.session);
    // Answering keeps WM_CLOSE from default processing, which would destroy the window on the
    // spot.
    return 0;
  }
  return std::nullopt;
}

}  // namespace

PaletteWindow::PaletteWindow(UiWindow w, std::shared_ptr<DrawCache> cache, HWND window_handle)
    : UiWindowHandler(std::move(w), std::move(cache), palette_pre_step), hwnd(window_handle) {}

std::unique_ptr<PaletteWindow> build_ui_window(const PaletteSpec& spec, std::unique_ptr<PaletteProvider> provider,
                                               float ui_scale, HWND hwnd, std::shared_ptr<DrawCache> cache) {
  UiWindow window(static_cast<uint32_t>(std::lround(ui_scale * 96)));
  window.ui_scale = ui_scale;
  auto palette = std::make_unique<PaletteWindow>(std::move(window), std::move(cache), hwnd);
  // Built against the tree in its final place inside the handler, since the session points into
  // it.
  palette->session =
      build_palette(palette->window, spec, std::move(provider), std::make_shared<Win32PaletteHost>(hwnd));
  return palette;
}

}  // namespace velk::kit
