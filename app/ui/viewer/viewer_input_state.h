// The viewer's pointer and motion state: the splitter and pan drags, the
// pending click, the webtoon drag's velocity samples, the scroll animation
// with its anchor, and the webtoon strip's scroll position. Part of
// ViewerModel; UI thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "app/core/motion.h"
#include "app/core/webtoon_strip.h"

namespace velk::kit {
struct UiWindow;
}

namespace velk::app {

struct VelocitySample {
  double time = 0;  // seconds
  float y = 0;
};

// What a scroll animation moves: the horizontal pan, else the strip offset
// in the webtoon view, else the vertical pan. The anchor is the page and the
// axis value the animation last wrote; another mover breaks it.
struct ScrollAnimation {
  ScrollMotion motion;
  bool horizontal = false;
  uint64_t anchor_page = 0;
  float anchor_value = 0;
  bool running() const { return motion.kind != MotionKind::None; }
};

struct StripScroll {
  StripPosition position;
  float pan_x = 0;
  bool stick_to_end = false;
  bool moving_down = true;  // the last webtoon movement went down the strip
  std::optional<double> scroll_end;  // seconds; when a scroll animation last ended
};

struct PointerInput {
  bool hover_title_bar_shown = false;
  bool splitter_drag = false;
  int32_t splitter_x0 = 0;
  float splitter_width0 = 0;
  uint32_t pan_drag = 0;  // 1 while panning
  int32_t press_x = 0, press_y = 0;
  float pan_x0 = 0, pan_y0 = 0;
  int32_t last_x = 0, last_y = 0;
  std::deque<VelocitySample> samples;
  bool click_pending = false;
  int32_t click_x = 0, click_y = 0;
  bool bars_shown = false;
  ScrollAnimation scroll;
  StripScroll strip;
  bool overlay_ui_animating = false;
  // Until the delete confirmation's own state lands: a confirmation is open.
  bool delete_confirmation = false;
  // The overlay's and the docked console's trees, owned by the overlay's code.
  kit::UiWindow* overlay_tree = nullptr;
  kit::UiWindow* console_tree = nullptr;
};

}  // namespace velk::app
