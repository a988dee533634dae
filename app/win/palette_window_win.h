// The command palette's window over the viewer: class VelkView.Palette,
// owned by the viewer window, a drop-shadowed tool popup holding the kit
// palette with the program's provider. UI thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "app/ui/viewer/core/host.h"
#include "kit/win/draw_cache.h"

namespace velk::app {

// False when no window could be made; the provider then goes with it
// (and answers dismissed).
bool open_viewer_palette_window(HWND owner, PaletteWindowRequest request, std::unique_ptr<kit::PaletteProvider> provider,
                                std::shared_ptr<kit::DrawCache> cache);

// PostMessageW with both parameters, for answers that outlive no window.
bool post_window_params(uintptr_t window, uint32_t message, uint64_t wparam, int64_t lparam);

}  // namespace velk::app
