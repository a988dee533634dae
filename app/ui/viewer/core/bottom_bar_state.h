// What the bottom control bar shows and the auto-hiding bars' state: the
// gathered `StatusBarState`, the shown flag, the fade, the bar height, the
// slider's preview slot and the dock's
// split-drag snapshot. Part of ViewerModel; UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/base/commands.h"
#include "app/core/book/page_source.h"
#include "image/decoded_image.h"
#include "kit/ui/dock/dock.h"

namespace velk::app {

// The bar's item codes (the `BarButton` codes of its events).
inline constexpr uint8_t kBarSingle = 0, kBarDouble = 1, kBarWebtoon = 2, kBarLeft = 3, kBarRight = 4,
                         kBarZoomOut = 6, kBarZoom = 7, kBarZoomIn = 8, kBarRotate = 9, kBarFullScreen = 10,
                         kBarPalette = 11;

struct BarButtonItem {
  uint8_t code = 0;
  std::string label;
  std::optional<ShortcutText> chord;  // the command's first
  friend bool operator==(const BarButtonItem&, const BarButtonItem&) = default;
};

struct StatusBarPreview {
  uint64_t spread = 0, first = 0, end = 0;
  friend bool operator==(const StatusBarPreview&, const StatusBarPreview&) = default;
};

// Equal states compare their thumbnails by identity.
struct StatusBarState {
  std::optional<StatusBarPreview> preview;
  std::optional<uint64_t> last_read_mark;  // a spread index
  std::string zoom_label;
  std::vector<std::shared_ptr<const image::DecodedImage>> preview_thumbnails;
  std::vector<BarButtonItem> button_items;
  uint64_t first_page = 0;
  uint64_t pages_shown = 0;
  uint64_t page_count = 0;
  uint64_t current_spread = 0;
  uint64_t spread_count = 0;
  float zoom_width = 0;
  std::array<float, 3> layout_widths{};
  float opacity = 1;
  bool can_go_left = false, can_go_right = false;
  uint8_t right_to_left = 0;
  bool full_screen = false;
  uint8_t layout_index = 0;  // 0 single, 1 two pages, 2 webtoon
  uint32_t page_area_width = 0;
  uint32_t zone_height = 0;
  bool light = false;
  friend bool operator==(const StatusBarState&, const StatusBarState&) = default;
};

struct BarsState {
  bool shown = false;
  float opacity = 0;
  std::optional<uint64_t> fade_stamp_ns;  // none: no fade runs
  uint32_t bar_height = 0;                // physical pixels
  std::optional<StatusBarState> status;   // none while hidden
  std::optional<uint64_t> preview_slot;   // the spread the slider previews (pending
                                          // previews are BookPages::thumbnail_requests)
  std::optional<kit::DockNode> split_drag;  // the dock tree at a split handle's press
};

}  // namespace velk::app
