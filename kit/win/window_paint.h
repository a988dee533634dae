// Window painting: one WM_PAINT paints every window of the thread that needs
// a frame, in one pass with one start time: GDI when the handler wants it,
// else wait for the swap chain, resize, update, draw through the Direct2D
// painter, dim under a modal dialog, present. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace velk::kit {

struct WindowCell;

void paint_thread_windows(HWND target);
void paint_window(WindowCell& cell, HWND window, HDC dc, int64_t frame_start_ns);

// Where painting reports a window it could not draw (once per process);
// standard error until replaced.
void set_paint_log(std::function<void(std::string_view)> log);

// Test-only: fail the next `count` EndDraw or Present calls as a lost device would.
enum class PaintFault : uint8_t { EndDraw, Present };
void inject_paint_fault(PaintFault fault, uint32_t count);

// How long after a failed frame the window is asked to paint again.
inline constexpr UINT kPaintRetryMs = 50;

// The host's part: the windows a pass paints, and the painted set.
std::vector<std::pair<HWND, std::shared_ptr<WindowCell>>> windows_to_paint(HWND target);
void mark_window_painted(HWND window);

}  // namespace velk::kit
