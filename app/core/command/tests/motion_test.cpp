/*
 * Checks how a scroll motion advances with time: a glide that eases to a target distance, and a
 * fling that slows until it stops. Each step takes the motion by reference and the current time,
 * changes the motion and returns the movement for that tick. The tests add up these movements
 * under different tick lengths, after long gaps and with a clock that runs backwards.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/core/command/motion.h"

namespace velk::app {
namespace motion_test {

// The movements are summed in double, so that many small steps do not add up a rounding error of
// their own; end is the motion's state after the last step.
struct MotionRun {
  double moved = 0;
  int ticks = 0;
  ScrollMotion end;
};

// Steps every `tick` seconds until the motion finishes (at most 10 000 ticks).
MotionRun run_motion(ScrollMotion m, double tick) {
  MotionRun r;
  // The motion must already have a start time, as an empty last_step may not be read here.
  double now = *m.last_step;
  while (r.ticks < 10000) {
    now += tick;
    ++r.ticks;
    const MotionStep s = scroll_motion_step(m, now);
    r.moved += s.movement;
    if (s.finished) break;
  }
  r.end = m;
  return r;
}

TEST(ScrollMotion, GlideEndsExactlyOnItsTarget) {
  struct Case {
    float distance;
    double tick;
  };
  const Case cases[] = {{300, 0.016}, {-300, 0.016}, {300, 0.007}, {300, 0.05}, {1.0f, 0.016}};
  for (const Case& c : cases) {
    const MotionRun r = run_motion({MotionKind::Glide, c.distance, 0, 10.0}, c.tick);
    // The sum has to match for each tick length, so whatever distance remains at the end must be
    // part of the last movement.
    EXPECT_NEAR(r.moved, c.distance, 1e-3) << c.distance << " at " << c.tick;
    EXPECT_EQ(r.end.distance, 0.0f);
    EXPECT_LT(std::fabs(r.end.velocity), kGlideStopVelocity);
    EXPECT_GT(r.ticks, 1) << "a glide eases, it does not jump";
    EXPECT_LT(r.ticks, 10000);
  }
}

TEST(ScrollMotion, GlideMovesAlikeAtAnyFrameRate) {
  // After 0.096 s the glide has gone as far at 8, 16 or 32 ms ticks.
  double moved[3] = {};
  const double ticks[3] = {0.008, 0.016, 0.032};
  for (int i = 0; i < 3; ++i) {
    ScrollMotion m{MotionKind::Glide, 300, 0, 0.0};
    // The 1e-9 keeps the last tick when repeated addition lands slightly above 0.096; the three
    // runs take 12, 6 and 3 steps.
    for (double t = ticks[i]; t < 0.096 + 1e-9; t += ticks[i]) moved[i] += scroll_motion_step(m, t).movement;
  }
  EXPECT_NEAR(moved[0], moved[1], 0.5);
  EXPECT_NEAR(moved[1], moved[2], 0.5);
  EXPECT_GT(moved[0], 50);
  EXPECT_LT(moved[0], 300);
}

TEST(ScrollMotion, GlideAfterAStallFinishesInOneTick) {
  for (double gap : {1.5, 2.0, 86400.0 * 365}) {
    ScrollMotion m{MotionKind::Glide, 300, 120, 0.0};
    (void)scroll_motion_step(m, 0.016);
    const float left = m.distance;
    const MotionStep s = scroll_motion_step(m, 0.016 + gap);
    EXPECT_TRUE(s.finished) << gap;
    EXPECT_FLOAT_EQ(s.movement, left);
    EXPECT_EQ(m.distance, 0.0f);
    EXPECT_EQ(m.velocity, 0.0f);
  }
}

TEST(ScrollMotion, FlingDecaysAndStops) {
  const MotionRun r = run_motion({MotionKind::Momentum, 0, 1000, 0.0}, 0.016);
  // 0.325 x (1000 - a last velocity just below 20).
  EXPECT_NEAR(r.moved, 318.5, 1.5);
  EXPECT_LT(std::fabs(r.end.velocity), kFlingStopVelocity);
  // The step before the last was still at or above the stop velocity, so the final one can be at
  // most one tick of decay below it.
  EXPECT_GE(std::fabs(r.end.velocity), kFlingStopVelocity * std::exp(-0.016 / kFlingDecay) - 1e-3);
  const MotionRun up = run_motion({MotionKind::Momentum, 0, -1000, 0.0}, 0.016);
  EXPECT_NEAR(up.moved, -318.5, 1.5);
}

TEST(ScrollMotion, IdleMotionsMoveNothing) {
  ScrollMotion none;
  EXPECT_TRUE(scroll_motion_step(none, 5).finished);
  // A motion without a start time has no elapsed time to work with, so its distance must stay
  // untouched.
  ScrollMotion unstarted{MotionKind::Glide, 100, 0, std::nullopt};
  const MotionStep s = scroll_motion_step(unstarted, 5);
  EXPECT_EQ(s.movement, 0.0f);
  EXPECT_EQ(unstarted.distance, 100.0f);
  // A clock that went back moves nothing and keeps the glide.
  ScrollMotion back{MotionKind::Glide, 100, 0, 5.0};
  EXPECT_EQ(scroll_motion_step(back, 4).movement, 0.0f);
  EXPECT_EQ(back.distance, 100.0f);
}

}  // namespace motion_test
}  // namespace velk::app
