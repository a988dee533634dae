/*
 * Turns the time since the last step into a movement in pixels and stores the new state in the
 * motion. A clock that runs backwards counts as no time.
 */
#include "app/core/command/motion.h"

#include <algorithm>
#include <cmath>

namespace velk::app {

namespace {

MotionStep glide_step(ScrollMotion& m, double dt) {
  double d = m.distance, v = m.velocity, moved = 0;
  if (dt > kGlideStall) {
    // One sub-step per millisecond of a long stall would freeze the thread.
    moved = d;
    d = 0;
    v = 0;
  } else {
    // 2.5 ms gives 3 sub-steps of about 0.83 ms; a dt of 0 gives one sub-step of no length.
    const double n = std::max(std::ceil(dt / kGlideSubStep), 1.0);
    const double h = dt / n;
    for (int64_t i = 0; i < int64_t(n); ++i) {
      v += (d / kGlideReach - v) * (h / kGlideLag);
      const double step = v * h;
      d -= step;
      moved += step;
    }
  }
  const bool finished = std::fabs(d) < kGlideStopDistance && std::fabs(v) < kGlideStopVelocity;
  if (finished) {
    // The remainder below half a pixel is added, so the movements sum to the asked distance.
    moved += d;
    d = 0;
  }
  m.distance = float(d);
  m.velocity = float(v);
  return {float(moved), finished};
}

MotionStep momentum_step(ScrollMotion& m, double dt) {
  // The decay's exact integral, so frame rate does not change the distance: from 1000 px/s it
  // nears 325 px.
  const double k = std::exp(-dt / kFlingDecay);
  const double moved = (1 - k) * kFlingDecay * m.velocity;
  m.velocity = float(k * m.velocity);
  return {float(moved), std::fabs(m.velocity) < kFlingStopVelocity};
}

}  // namespace

MotionStep scroll_motion_step(ScrollMotion& motion, double now) {
  if (motion.kind == MotionKind::None || !motion.last_step) return {0.0f, true};
  const double dt = std::max(now - *motion.last_step, 0.0);
  motion.last_step = now;
  return motion.kind == MotionKind::Glide ? glide_step(motion, dt) : momentum_step(motion, dt);
}

}  // namespace velk::app
