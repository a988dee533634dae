// The view's zoom, pan and strip motion state beside the fit (BookPages::fit):
// the strip position's offset, the scroll motion and where it started, the
// drag-pan, the cursor, the open dialog's job, the animation speed and the
// info panel's width drag. Part of ViewerModel; UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/base/ui_notifier.h"
#include "app/core/book/page_source.h"
#include "app/core/command/image_info_text.h"
#include "app/core/command/motion.h"
#include "app/core/command/zoom_pan.h"

namespace velk::app {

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

// The motion a new glide of `distance` starts with: a running motion of the
// same axis still at its anchor (`page`, `value`) carries on (a glide's
// remaining distance is added; velocity and last step are kept, a fling's
// too); else a glide from rest at `now`. The running animation ends here;
// the caller starts the returned one once it knows the distance available.
ScrollMotion extend_or_start(ScrollAnimation& scroll, bool horizontal, uint64_t page, float value, float distance,
                             double now);

// A running drag-pan: its pointer samples on the strip's axis.
struct DragPan {
  std::vector<DragSample> samples;
};

struct InfoWidthDrag {
  int32_t press_x = 0;
  float start_width = 0;
};

// The job the panel waits for: its page and the id its answer carries.
struct InfoJob {
  PageSource page;
  uint64_t id = 0;
};
// The open panel (OverlayPanels::info_open): loading since a time, or
// showing the content, for one page, with the rows shown in their other form.
struct InfoPanelState {
  std::optional<InfoContent> content;  // none while loading
  PageSource page;
  uint64_t opened_ns = 0;
  InfoRowForms forms;
};

struct ZoomPanState {
  float strip_offset = 0;  // pixels below the current page's top
  bool strip_anchored_end = false;
  ScrollAnimation scroll;
  // Monotonic ns of the last wheel step, or of the strip's glide ending at
  // an end: the end pause counts from it.
  std::optional<uint64_t> last_scroll_time;
  std::optional<DragPan> drag_pan;
  bool cursor_hidden = false;
  std::optional<std::pair<int32_t, int32_t>> pointer;  // the last client point
  std::shared_ptr<Channel<std::optional<std::string>>> open_dialog_job;
  bool file_dialog_open = false;
  uint32_t animation_speed = 100;
  std::optional<InfoWidthDrag> info_drag;
  InfoPanelState info_panel;
  std::optional<InfoJob> info_job;
  uint32_t info_layouts = 0;  // counted for tests: panel layouts run
};

}  // namespace velk::app
