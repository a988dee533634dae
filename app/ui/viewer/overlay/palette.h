// The command palette over the viewer: opening it (the context snapshot,
// its place, the creation task at the front of the deferred queue), the
// answer that comes back as WM_APP+11 with its boxed payloads, the recent
// commands kept in state.json, and opening a bookmark. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/command/palette_provider.h"
#include "app/core/process/worker_wakeups.h"
#include "app/ui/viewer/core/host.h"

namespace velk::app {

class ViewerCore;

inline constexpr uint8_t kOverlayModePalette = 1;
inline constexpr int32_t kPaletteWidthDip = 640;

// The palette's top below the title band: max(24E, min(0.45H - 289E,
// H - 602E)) rounded, E = dpi / 96, H the page area's height.
int32_t palette_top_offset(uint32_t page_height, uint32_t dpi);
// max(window dpi, 96) x ui_scale / 100.
uint32_t palette_dpi(uint32_t window_dpi, uint32_t ui_scale);
// "Fit to window (75%)", "150%", ... for the zoom rows.
std::string palette_zoom_text(const ViewerCore& viewer);
// The kit palette's texts for a context.
kit::PaletteSpec palette_spec(const PaletteContext& context);


// The receiver's side; boxed payloads are taken out of the table. None
// for an unknown variant or a stale id.
std::optional<PaletteChoice> palette_choice_from_params(uint64_t wparam, int64_t lparam);

// The deferred task: the provider and the window; a failed window answers
// dismissed.
void open_palette_window(ViewerCore& viewer, PaletteContext context);

void open_command_palette(ViewerCore& viewer, std::string_view filter);

}  // namespace velk::app
