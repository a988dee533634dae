// What the viewer still has in hand: a screen test reads the window once none
// of it is left, so that a loaded machine changes how long it waits, never
// what it reads. The Windows program answers "VelkView.Busy" with these bits.
#pragma once

#include <cstdint>

namespace velk::app {

class ViewerCore;

inline constexpr uint32_t kBusyMotion = 1;  // a scroll, fade, hint or overlay animation runs
inline constexpr uint32_t kBusyPages = 2;   // a page, region or detail is being decoded
inline constexpr uint32_t kBusyRedraw = 4;  // a frame is asked for and not drawn yet
inline constexpr uint32_t kBusyTasks = 8;   // work queued for after this message

uint32_t viewer_busy(const ViewerCore& viewer);

}  // namespace velk::app
