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

// viewer_animation_tick and viewer_sync_ui are declared in viewer_ops.h.

// WM_MOUSELEAVE: the overlay forgets the pointer, then one UI step.
void viewer_on_mouse_leave(ViewerCore& viewer);
// Re-arms timer 9 for the earliest UI deadline of the overlay and the docked
// console, or kills it; sets the overlay-animating flag.
void schedule_ui_timer(ViewerCore& viewer);

// Timer 9's delay for a deadline: whole milliseconds rounded down, 1 ms at
// least (a passed deadline too), at most 4294967295.
uint32_t ui_timer_delay_ms(kit::MonoInstant deadline, kit::MonoInstant now);
kit::MonoInstant mono_instant_of_ns(uint64_t ns);

}  // namespace velk::app
