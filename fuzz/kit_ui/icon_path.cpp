// Random path data through the icon interpreter: it must stop on its own,
// never read past the data, and emit only segments it can describe.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "kit/ui/icon_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  std::vector<velk::kit::PathSegment> segments;
  velk::kit::append_icon_path(path, 3.5f, -2.0f, 0.75f, segments);
  // Every segment takes at least one byte of the data.
  if (segments.size() > size) std::abort();
  for (const auto& s : segments) {
    if (static_cast<uint8_t>(s.kind) > 5 || s.large_arc > 1 || s.sweep > 1) std::abort();
    if (s.kind == velk::kit::PathSegment::Kind::Arc && (s.v[2] < 0 || s.v[3] < 0)) std::abort();
  }
  return 0;
}
