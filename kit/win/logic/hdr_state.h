// A surface's HDR state and the decisions about it that need no display:
// the VELKKIT_HDR override and what a fresh detection asks of the buffers.
#pragma once

#include <optional>
#include <string_view>

namespace velk::kit {

struct HdrInfo {
  bool on = false;
  double white_scale = 2.5;  // SDR white as a multiple of 80 nits
  double peak = 1000;        // nits
};

// VELKKIT_HDR's value: a decimal number above 0 forces HDR with that white
// scale and a peak of 1000; anything else forces SDR.
HdrInfo hdr_override(std::string_view value);

enum class HdrChange {
  None,     // nothing to do
  Numbers,  // still on: store the new white scale and peak, keep the buffers
  Switch,   // on to off or off to on: new buffers and colour space
};

HdrChange hdr_change(const HdrInfo& current, const HdrInfo& detected);

// The white level a display reports (1000 = 80 nits) as a white scale; none for 0.
std::optional<double> white_scale_of_level(unsigned long level);

// A registry accent colour 0xAABBGGRR as 0xRRGGBB.
unsigned accent_rgb(unsigned long abgr);

}  // namespace velk::kit
