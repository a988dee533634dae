// The viewer's scroll motions: a glide that eases toward a target distance
// and a momentum fling that decays. One step function on a clock the caller
// passes, so every scroll that glides moves alike. Pure arithmetic.
#pragma once

#include <cstdint>
#include <optional>

namespace velk::app {

enum class MotionKind : uint8_t { Glide = 0, Momentum = 1, None = 2 };

struct ScrollMotion {
  MotionKind kind = MotionKind::None;
  float distance = 0.0f;  // glide: pixels still to move
  float velocity = 0.0f;  // pixels per second
  std::optional<double> last_step;  // seconds of the monotonic clock
};

// Glide: the velocity eases toward distance / kGlideReach with the time
// constant kGlideLag, integrated in sub-steps of about kGlideSubStep.
inline constexpr double kGlideReach = 0.12;
inline constexpr double kGlideLag = 0.03;
inline constexpr double kGlideSubStep = 0.001;
inline constexpr float kGlideStopDistance = 0.5f;
inline constexpr float kGlideStopVelocity = 30.0f;
// A gap longer than this (a stall, a debugger) finishes a glide at once.
inline constexpr double kGlideStall = 1.0;
// Momentum: v x exp(-t / kFlingDecay); it stops below kFlingStopVelocity.
inline constexpr double kFlingDecay = 0.325;
inline constexpr float kFlingStopVelocity = 20.0f;

struct MotionStep {
  float movement = 0.0f;  // pixels; positive scrolls down or right
  bool finished = false;
};

// Advances the motion to `now` (seconds): its last step becomes now. A motion
// of kind None, or one without a last step, moves nothing and is finished.
MotionStep scroll_motion_step(ScrollMotion& motion, double now);

}  // namespace velk::app
