/*
 * Works out a window's first client size in pixels from the content, the work area and the DPI.
 * Tall strips are sized directly; other content goes through spread_display_size as a one-page
 * spread.
 */
#include "app/core/process/initial_size.h"

#include <algorithm>
#include <cmath>

#include "app/core/book/spread_layout.h"

namespace velk::app {

ClientSize initial_client_size(uint32_t content_width, uint32_t content_height, int64_t work_width,
                               int64_t work_height, uint32_t system_dpi) {
  // At 144 DPI the factor is 1.5 and the minimum 480 x 360.
  const double s = double(system_dpi) / 96.0;
  const auto min_w = uint32_t(std::lround(320.0 * s));
  const auto min_h = uint32_t(std::lround(240.0 * s));
  const float avail_w = 0.9f * float(std::max<int64_t>(work_width, 0));
  const float avail_h = 0.9f * float(std::max<int64_t>(work_height, 0));
  const auto floor_w = uint32_t(std::floor(avail_w)), floor_h = uint32_t(std::floor(avail_h));

  // Doubled in 64 bits so it cannot wrap; 1000 x 2001 is a strip, 1000 x 2000 is not.
  if (uint64_t(content_height) > 2 * uint64_t(content_width))
    return ClientSize{std::max(min_w, std::min(floor_w, content_width)), floor_h};

  const PageSize page{content_width, content_height};
  const DisplaySize fitted = spread_display_size(std::span(&page, 1), floor_w, floor_h,
                                                 ViewFit{FitMode::Window, 1.0f, 0.0f, 0.0f, 0.0f}, 1);
  // The minimum is applied last, so it wins over a smaller work area.
  return ClientSize{std::max(min_w, uint32_t(std::lround(fitted.width))),
                    std::max(min_h, uint32_t(std::lround(fitted.height)))};
}

}  // namespace velk::app
