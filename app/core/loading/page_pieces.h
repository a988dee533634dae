// When a shown page needs more detail than its cached decode holds, and the
// pieces of it to decode: one region of a paged view's page, or 1024-pixel
// tiles of a strip page, nearest the reader's focus first. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/core/book/spread_layout.h"
#include "image/formats.h"

namespace velk::app {

// A shown page as the detail rule sees it.
struct DetailPage {
  uint32_t full_width = 0, full_height = 0;        // the whole image
  uint32_t decoded_width = 0, decoded_height = 0;  // its cached decode
  Orientation page_orientation = 1;                // still to apply to the decode
  image::ImageFormat format = image::ImageFormat::None;
  float shown_width = 0, shown_height = 0;  // on screen, before the view's orientation is undone
};

// The whole image's size at display resolution, in its own axes, when the
// page needs more detail: a raster page only when its full image exceeds the
// in-memory limits and its format decodes regions; a vector page always;
// either when shown more than 1.05 times larger than its decode.
std::optional<PageSize> detail_target(const DetailPage& page, Orientation view_orientation);

// A tile of a page's target: its rectangle and the target's size.
struct PieceTile {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  uint32_t target_width = 0, target_height = 0;
  bool operator==(const PieceTile&) const = default;
};

inline constexpr uint32_t kPieceSide = 1024;

// The 1024-pixel grid cells meeting `visible` (target pixels), clipped to
// the target, nearest `focus` first; ties keep row-major order.
std::vector<PieceTile> piece_tiles(const ImageRect& visible, PageSize target, double focus_x, double focus_y);

}  // namespace velk::app
