// Time and easing for the widget set's animations: seconds between two
// monotonic instants, an instant a number of seconds later, and the cubic
// Bézier timing curve.
#pragma once

#include <cstdint>

#include "kit/core/ui_types.h"

namespace velk::kit {

// to − from in seconds; negative when `to` is earlier.
double seconds_between(MonoInstant from, MonoInstant to);
// The instant `seconds` (at least 0) after `at`.
MonoInstant instant_after(MonoInstant at, double seconds);

// The timing curve through (0, 0), (x1, y1), (x2, y2), (1, 1) at progress p:
// x(s) = p solved by 24 halvings of [0, 1], y taken at the final interval's
// midpoint. Bisection, not Newton's method: it never leaves [0, 1] and gives
// the same answer on every machine.
double ease(double x1, double y1, double x2, double y2, double p);

}  // namespace velk::kit
