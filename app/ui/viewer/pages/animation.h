// Animation playback in the viewer: which shown pages play, their frame
// threads kept, started and retired (never joined while running), the frames
// taken on WM_APP+6 and the playback commands. viewer_start_animation and
// viewer_on_animation_frame are declared in viewer_ops.h. UI thread only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "app/core/book/page_source.h"
#include "app/core/book/spread_layout.h"
#include "app/core/command/command_executor.h"

namespace velk::app {

class ViewerCore;

// A shown page that may play: its slot among the shown images and the size
// its frames are decoded at.
struct AnimationCandidate {
  PageSource page;
  uint32_t slot = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// The current spread's pages held decoded that may play, at their displayed
// size (rounded up, at most the page's own, within the in-memory limits);
// none while a size of the spread is unknown.
std::vector<AnimationCandidate> spread_animation_candidates(const ViewerCore& viewer);
// The pages of `pages` (strip indices, in slot order) that may play, at their
// strip decode size.
std::vector<AnimationCandidate> strip_animation_candidates(const ViewerCore& viewer, std::span<const uint64_t> pages);

// Sends the viewer's speed to every running animation.
void send_animation_speed(ViewerCore& viewer);
// Drops every running animation: its thread ends at its next wait.
void stop_viewer_animations(ViewerCore& viewer);
// Frame threads alive now, running or ending.
size_t live_frame_threads(const ViewerCore& viewer);

void send_animation_control(ViewerCore& viewer, AnimationControl code);

}  // namespace velk::app
