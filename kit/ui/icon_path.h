// The interpreter of icon path data (SVG path syntax): M L H V C S Q T A Z in
// absolute and relative forms, placed at an origin and scaled by a factor.
#pragma once

#include <string_view>
#include <vector>

#include "kit/ui/painter.h"

namespace velk::kit {

// Appends the segments of `data` to `out`: every point becomes
// (ox, oy) + value * factor, arc radii are scaled, rotations are not. An
// unknown letter, an unreadable number or an arc flag other than 0 or 1 ends
// the reading; what was read before is kept.
void append_icon_path(std::string_view data, float ox, float oy, float factor, std::vector<PathSegment>& out);

}  // namespace velk::kit
