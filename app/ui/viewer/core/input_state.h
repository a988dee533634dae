// The viewer's pointer state beyond zoom and pan (ZoomPanState holds the
// drag's samples, the scroll animation and the strip position): the press
// of a pan drag, the pending click, the hover title bar, the docked
// console's tree the UI timer steps and the embedded trees' routing. Part of ViewerModel; UI thread only.
#pragma once

#include <cstdint>
#include <memory>

namespace velk::kit {
class UiWindow;
}

namespace velk::app {

struct ViewerRoutes;  // viewer_routing.cpp

struct PointerInput {
  bool hover_title_bar_shown = false;
  // The press a paged drag moves from, and the last point of a strip drag.
  int32_t press_x = 0, press_y = 0;
  float pan_x0 = 0, pan_y0 = 0;
  int32_t last_x = 0, last_y = 0;
  bool click_pending = false;
  int32_t click_x = 0, click_y = 0;
  bool overlay_ui_animating = false;
  // The docked console's tree, owned by the console panel's code.
  kit::UiWindow* console_tree = nullptr;
  // The embedded trees' hover, capture slots and leave tracking, made at
  // the first routed message.
  std::shared_ptr<ViewerRoutes> routes;
};

}  // namespace velk::app
