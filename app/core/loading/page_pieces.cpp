/*
 * Decides whether a shown page needs a sharper decode than its cached one, and cuts the visible
 * part of a page's target into grid tiles. Neither function keeps state. Both work in the image's
 * own axes at display resolution, so a size found by the first can be the target of the second,
 * whose tiles each carry that size.
 */
#include "app/core/loading/page_pieces.h"

#include <algorithm>
#include <cmath>

#include "app/core/loading/copy_image.h"
#include "image/image_size.h"
#include "image/region_formats.h"

namespace velk::app {

namespace {

// A decode 1000 pixels wide still serves up to 1050 shown, so tiny zoom steps ask for nothing new.
constexpr double kDetailSlack = 1.05;

}  // namespace

std::optional<PageSize> detail_target(const DetailPage& page, Orientation view_orientation) {
  const bool vector = image::is_vector_format(page.format);
  if (!vector) {
    if (!image::decodes_regions(page.format) || page.full_width == 0 || page.full_height == 0) return std::nullopt;
    if (image::fits_in_memory(page.full_width, page.full_height)) return std::nullopt;
  }
  // Orientations from 5 up swap the sides, so the on-screen size is turned back before it is
  // compared with the image's own.
  double w = page.shown_width, h = page.shown_height;
  if (compose_orientations(page.page_orientation, view_orientation) >= 5) std::swap(w, h);
  // Written as a negation so that NaN is refused too.
  if (!(w >= 1) || !(h >= 1)) return std::nullopt;
  if (!vector) {
    // One factor for both sides keeps the aspect and stops at full size: 20000x30000 shown at
    // 40000x60000 gives f = 0.5 and a target of 20000x30000.
    const double f = std::min({double(page.full_width) / w, double(page.full_height) / h, 1.0});
    w *= f;
    h *= f;
  }
  if (!(w > kDetailSlack * page.decoded_width) && !(h > kDetailSlack * page.decoded_height)) return std::nullopt;
  const auto side = [](double v) { return uint32_t(std::clamp(std::round(v), 1.0, 4294967295.0)); };
  return PageSize{side(w), side(h)};
}

std::vector<PieceTile> piece_tiles(const ImageRect& visible, PageSize target, double focus_x, double focus_y) {
  std::vector<PieceTile> tiles;
  if (visible.width == 0 || visible.height == 0) return tiles;
  const uint64_t right = std::min<uint64_t>(uint64_t(visible.x) + visible.width, target.width);
  const uint64_t bottom = std::min<uint64_t>(uint64_t(visible.y) + visible.height, target.height);
  // The first test also ends the loop when bottom is 0, before bottom - 1 could wrap. A bottom of
  // 2048 ends at row 1, one of 2049 at row 2.
  for (uint64_t row = visible.y / kPieceSide; row * kPieceSide < bottom && row <= (bottom - 1) / kPieceSide; ++row)
    for (uint64_t col = visible.x / kPieceSide; col <= (right - 1) / kPieceSide; ++col) {
      const uint64_t x = col * kPieceSide, y = row * kPieceSide;
      if (x >= target.width || y >= target.height) continue;
      tiles.push_back(PieceTile{uint32_t(x), uint32_t(y), uint32_t(std::min<uint64_t>(kPieceSide, target.width - x)),
                                uint32_t(std::min<uint64_t>(kPieceSide, target.height - y)), target.width,
                                target.height});
    }
  const auto distance = [&](const PieceTile& t) {
    return std::hypot(double(t.x + t.width / 2) - focus_x, double(t.y + t.height / 2) - focus_y);
  };
  std::stable_sort(tiles.begin(), tiles.end(),
                   [&](const PieceTile& a, const PieceTile& b) { return distance(a) < distance(b); });
  return tiles;
}

}  // namespace velk::app
