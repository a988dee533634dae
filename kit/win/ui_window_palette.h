// The command palette as a UI window of its own: the toolkit palette's tree
// (kit/ui/palette) in a host window, resized, repainted and destroyed
// through its `PaletteWindowHost`. The window closes when it loses the
// activation; WM_CLOSE dismisses once and destroys the window after the
// message. UI thread.
#pragma once

#include <windows.h>

#include <memory>

#include "kit/ui/palette/palette_window.h"
#include "kit/win/ui_window_step.h"

namespace velk::kit {

class PaletteWindow final : public UiWindowHandler {
 public:
  PaletteWindow(UiWindow window, std::shared_ptr<DrawCache> cache, HWND hwnd);

  HWND hwnd;
  std::shared_ptr<PaletteSession> session;  // points at this handler's tree
};

// Builds the palette's tree for the already created window and sizes the
// window for the initial query; the caller attaches the handler, then shows
// the window.
std::unique_ptr<PaletteWindow> build_ui_window(const PaletteSpec& spec, std::unique_ptr<PaletteProvider> provider,
                                               float ui_scale, HWND hwnd, std::shared_ptr<DrawCache> cache);

}  // namespace velk::kit
