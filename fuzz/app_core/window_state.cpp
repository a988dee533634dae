// The state.json readers on any JSONC text: values within their ranges,
// writing back what was read changes nothing, placements survive a round trip.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/core/store/window_state.h"

// Parses the bytes as JSONC and runs the readers in turn on that one document, trapping when a
// result breaks its rule. Text that does not parse ends the run normally.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::app;
  auto parsed = velk::kit::jsonc_parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  velk::kit::JsoncDocument doc = std::move(parsed).value();
  const ZoomLock lock = read_state_zoom_lock(doc);
  if (lock.kind == ZoomLock::Kind::Factor && !(lock.factor >= kZoomLockMin && lock.factor <= kZoomLockMax))
    __builtin_trap();
  const float width = read_state_info_width(doc);
  // The range test is negated as a whole so that a NaN, for which both comparisons are false,
  // traps as well.
  if (!(width >= kInfoWidthMin && width <= kInfoWidthMax)) __builtin_trap();
  (void)read_state_lock_position(doc);
  if (read_state_recent_commands(doc).size() > size) __builtin_trap();
  // Setting the lock just read must report no change, so true traps.
  if (state_set_zoom_lock(doc, lock)) __builtin_trap();
  if (const auto placement = read_state_window_placement(doc)) {
    if (placement->width <= 0 || placement->height <= 0) __builtin_trap();
    if (window_placement_from_json(window_placement_to_json(*placement)) != placement) __builtin_trap();
  }
  (void)read_state_settings_window_placement(doc);
  return 0;
}
