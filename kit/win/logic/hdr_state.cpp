/*
 * Parses a forced HDR setting, compares two HDR states to choose the least work for the buffers,
 * and converts reported white levels and accent colours, without keeping any state between calls.
 */
#include "kit/win/logic/hdr_state.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace velk::kit {

HdrInfo hdr_override(std::string_view value) {
  double parsed = 0;
  const char* first = value.data();
  const char* last = value.data() + value.size();
  // from_chars does not accept a leading plus sign.
  if (first != last && *first == '+') ++first;
  const auto [end, ec] = std::from_chars(first, last, parsed, std::chars_format::general);
  // The end test rejects trailing text such as "2.5x", and the negated comparison also catches
  // NaN.
  if (ec != std::errc() || end != last || !(parsed > 0) || !std::isfinite(parsed)) return HdrInfo{false, 2.5, 1000};
  return HdrInfo{true, parsed, 1000};
}

namespace {
bool same(double a, double b) {
  // Bits are compared, so 0.0 and -0.0 differ, and NaN never equals itself.
  return !std::isnan(a) && std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}
}  // namespace

HdrChange hdr_change(const HdrInfo& current, const HdrInfo& detected) {
  if (current.on && detected.on) {
    return same(current.white_scale, detected.white_scale) && same(current.peak, detected.peak) ? HdrChange::None
                                                                                                 : HdrChange::Numbers;
  }
  if (!current.on && !detected.on) return HdrChange::None;
  return HdrChange::Switch;
}

std::optional<double> white_scale_of_level(unsigned long level) {
  if (level == 0) return std::nullopt;
  return static_cast<double>(level) / 1000.0;
}

unsigned accent_rgb(unsigned long abgr) {
  // 0xFF112233 gives r 0x33, g 0x22 and b 0x11, so the result is 0x332211.
  const unsigned r = abgr & 0xFF, g = (abgr >> 8) & 0xFF, b = (abgr >> 16) & 0xFF;
  return (r << 16) | (g << 8) | b;
}

}  // namespace velk::kit
