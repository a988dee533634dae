/*
 * Does the time arithmetic and curve solving for animations as pure functions that keep no state
 * between calls.
 */
#include "kit/ui/widgets/anim.h"

#include <algorithm>
#include <cmath>

namespace velk::kit {
namespace {

constexpr uint64_t kNanos = 1'000'000'000;
constexpr int kHalvings = 24;

double bezier(double a, double b, double s) {
  const double t = 1 - s;
  return 3 * t * t * s * a + 3 * t * s * s * b + s * s * s;
}

}  // namespace

// Each part becomes a double before the subtraction, as unsigned values would wrap when `to` is
// earlier.
double seconds_between(MonoInstant from, MonoInstant to) {
  return (static_cast<double>(to.seconds) - static_cast<double>(from.seconds)) +
         (static_cast<double>(to.nanoseconds) - static_cast<double>(from.nanoseconds)) / 1e9;
}

// Carries full seconds out of the nanoseconds: 0.8 s plus 0.5 s gives one more second and
// 300,000,000 ns.
MonoInstant instant_after(MonoInstant at, double seconds) {
  const auto add = static_cast<uint64_t>(std::llround(std::max(seconds, 0.0) * 1e9));
  const uint64_t nanos = at.nanoseconds + add % kNanos;
  return MonoInstant{at.seconds + add / kNanos + nanos / kNanos, static_cast<uint32_t>(nanos % kNanos)};
}

double ease(double x1, double y1, double x2, double y2, double p) {
  double lo = 0, hi = 1;
  for (int i = 0; i < kHalvings; ++i) {
    const double mid = (lo + hi) / 2;
    // The search relies on x(s) never falling, which holds for x1 and x2 within [0, 1].
    if (bezier(x1, x2, mid) < p) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return bezier(y1, y2, (lo + hi) / 2);
}

}  // namespace velk::kit
