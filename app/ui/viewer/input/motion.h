// The viewer's time: the animation tick that advances the scroll glide and
// fling, the zone hint, the fades and the bars, and the overlay UI's
// plumbing (its update step, the pointer leaving, the deadline timer 9).
// UI thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "kit/core/ui_types.h"

namespace velk::app {

class ViewerCore;

// viewer_animation_tick, viewer_sync_ui and schedule_ui_timer are declared
// with the viewer's operations (core/ops.h).

// WM_MOUSELEAVE: the overlay forgets the pointer, then one UI step.
void viewer_on_mouse_leave(ViewerCore& viewer);

// Timer 9's delay for a deadline: whole milliseconds rounded down, 1 ms at
// least (a passed deadline too), at most 4294967295.
uint32_t ui_timer_delay_ms(kit::MonoInstant deadline, kit::MonoInstant now);
kit::MonoInstant mono_instant_of_ns(uint64_t ns);

}  // namespace velk::app
