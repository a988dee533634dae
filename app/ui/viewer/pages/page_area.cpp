/*
 * Works out, in physical pixels, where pages are drawn inside the client area. Both viewer entry
 * points gather the same inputs from host and model and go through page_area_rect, so the size and
 * the position agree. The title band comes off the height before the dock is laid out, and is
 * added back to the top edge afterwards.
 */
#include "app/ui/viewer/pages/page_area.h"

#include <algorithm>
#include <cmath>

#include "app/ui/viewer/core/core.h"

namespace velk::app {

namespace {

int64_t rounded_px(double dip, double u) { return std::max<int64_t>(std::llround(dip * u), 0); }

}  // namespace

double ui_pixels_per_dip(uint32_t dpi, uint32_t ui_scale) {
  // The integer division comes first, so the scale moves in steps of 1/96: dpi 144 at 125 % gives
  // 180, thus 1.875 pixels per DIP.
  const uint64_t q = uint64_t(std::max<uint32_t>(dpi, 96)) * ui_scale / 100;
  return double(q) / 96.0;
}

PageAreaRect page_area_rect(const PageAreaInputs& in) {
  const int32_t band = title_band_px(in.dpi, in.full_screen, in.hover_title_bar);
  const int64_t width = std::max<int64_t>(int64_t(in.client_width) - in.info_width_px, 0);
  const int64_t height = std::max<int64_t>(int64_t(in.client_height) - band, 0);
  if (!in.dock) return PageAreaRect{0, band, PageSize{uint32_t(width), uint32_t(height)}};
  const double u = ui_pixels_per_dip(in.dpi, in.ui_scale);
  // A ui_scale of 0 makes u zero, and the divisions below need it positive.
  if (u <= 0) return PageAreaRect{0, band, PageSize{0, 0}};
  kit::DockPlacement placement;
  placement.central = kit::Rect{0, 0, float(width / u), float(height / u)};
  kit::layout_dock(*in.dock, placement.central, {}, placement);
  const kit::Rect& c = placement.central;
  // Edges are rounded, not the width: at u = 1, x 10.4 and width 10.4 give 10 to 21, so 11 pixels.
  const int64_t right = rounded_px(double(c.x) + c.width, u), left = rounded_px(c.x, u);
  const int64_t bottom = rounded_px(double(c.y) + c.height, u), top = rounded_px(c.y, u);
  return PageAreaRect{int32_t(std::clamp<int64_t>(left, 0, width)), band + int32_t(std::clamp<int64_t>(top, 0, height)),
                      PageSize{uint32_t(std::clamp<int64_t>(right - left, 0, width)),
                               uint32_t(std::clamp<int64_t>(bottom - top, 0, height))}};
}

PageSize page_area_size(const PageAreaInputs& in) { return page_area_rect(in).size; }

namespace {

PageAreaInputs page_area_inputs(const ViewerHost& host, const ViewerModel& model) {
  const uint32_t dpi = host.dpi();
  PageAreaInputs in;
  in.client_width = host.client_width();
  in.client_height = host.client_height();
  in.dpi = dpi;
  in.ui_scale = model.settings().ui_scale;
  if (model.overlay.info_open)
    in.info_width_px = uint32_t(std::lround(model.saved.info_width * ui_pixels_per_dip(dpi, in.ui_scale)));
  in.full_screen = model.frame.full_screen;
  in.hover_title_bar = model.settings().title_bar == kTitleBarHover;
  // Borrowed from the model, so the inputs must not outlive its dock tree.
  in.dock = model.view.dock ? &*model.view.dock : nullptr;
  return in;
}

}  // namespace

PageSize ViewerCore::viewer_view_size() const { return page_area_size(page_area_inputs(host_, model_)); }

PageAreaRect viewer_page_area(const ViewerCore& viewer) {
  return page_area_rect(page_area_inputs(viewer.host(), viewer.model()));
}

}  // namespace velk::app
