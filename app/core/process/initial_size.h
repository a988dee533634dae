// The size a viewer window opens at for content of a given pixel size: the
// content when it fits in 90 % of the work area, else scaled down into it;
// a tall strip takes the whole available height; never below 320 x 240 DIP.
#pragma once

#include <cstdint>

namespace velk::app {

struct ClientSize {
  uint32_t width = 0, height = 0;
  bool operator==(const ClientSize&) const = default;
};

// The work area's extents as the system reports them (negative counts as 0).
ClientSize initial_client_size(uint32_t content_width, uint32_t content_height, int64_t work_width,
                               int64_t work_height, uint32_t system_dpi);

}  // namespace velk::app
