// A state file's placement object: any JSONC text, read as a placement. A
// placement that comes back has positive sizes and edges inside 32 bits, and
// restoring, clamping and snapping it stay in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/core/jsonc.h"
#include "kit/win/logic/placement.h"

using namespace velk::kit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto doc = jsonc_parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!doc || !doc->root) return 0;
  auto p = window_placement_from_json(clone_json_value(*doc->root));
  if (!p) return 0;
  if (p->width <= 0 || p->height <= 0) abort();
  if (int64_t{p->x} + p->width > INT32_MAX || int64_t{p->y} + p->height > INT32_MAX) abort();
  if (window_placement_from_json(window_placement_to_json(*p)) != p) abort();
  const MonitorArea monitors[] = {{false, {-1280, 0, 0, 1024}}, {true, {0, 0, 1920, 1040}}};
  auto r = restore_rect_on_monitors(*p, monitors, 23);
  if (!r || r->width <= 0 || r->height <= 0) abort();
  ScreenRect current{p->x, p->y, p->x + p->width, p->y + p->height};
  PlacedRect c = clamp_rect_to_area(current, monitors[1].work, p->width, p->height);
  if (c.x < 0 || c.y < 0 || c.x + c.width > 1920 || c.y + c.height > 1040) abort();
  ScreenRect s = snap_rect_to_area(current, monitors[1].work, {7, 0, 7, 7}, 96);
  if (int64_t{s.right} - s.left != p->width && s.left != INT32_MIN && s.right != INT32_MAX) abort();
  return 0;
}
