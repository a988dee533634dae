/*
 * Formats the timing lines of window messages and frames and turns DIPs into device pixels, each
 * function working from its arguments alone; message_timing_line does not ask
 * message_timing_wanted, so a caller that wants the filter applies it first.
 */
#include "kit/win/logic/frame_timing.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace velk::kit {

std::string message_timing_line(double start_ms, uint32_t message, std::string_view window_class, double took_ms) {
  const std::string what = message == 0x0005 ? std::string("size") : fmt::format("msg{:04X}", message);
  return fmt::format("{:>10.2f} {} {} took {:>7.2f}\n", start_ms, what, window_class, took_ms);
}

std::string frame_timing_line(double start_ms, std::string_view window_class, double gap_ms, double wait_ms,
                              double prepare_ms, double draw_ms) {
  return fmt::format("{:>10.2f} frame {} gap {:>7.2f} wait {:>7.2f} prepare {:>7.2f} draw {:>7.2f}\n", start_ms,
                     window_class, gap_ms, wait_ms, prepare_ms, draw_ms);
}

bool message_timing_wanted(uint32_t message, double took_ms) { return message == 0x0005 || took_ms > 1.0; }

int32_t dip_to_px(float dip, uint32_t dpi) {
  // 1.5 DIP at 144 dpi gives 2.25 and rounds to 2.
  const double px = std::round(static_cast<double>(dip) * dpi / 96.0);
  // NaN would fail both limit tests below and reach the cast, which is undefined for it.
  if (std::isnan(px)) return 0;
  if (px >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (px <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(px);
}

}  // namespace velk::kit
