// Painting without a GPU: the plan of what GDI draws for a spread, in whole
// pixels. The background fills exactly the part of the page area no page
// covers; each page is drawn from a prepared copy (oriented, reduced by
// area averaging, composited over the background) blitted 1:1, or from its
// decoded pixels when nothing needs preparing. Only enlarging stretches.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "app/core/book/spread_layout.h"
#include "app/ui/viewer/pages/pixel_rect.h"
#include "image/decoded_image.h"

namespace velk::app {

// A layout rectangle as whole pixels: left = round(x), top = round(y),
// right = left + round(width), bottom = top + round(height).
PixelRect whole_pixels(const PageRect& rect);

struct GdiPage {
  size_t image = 0;  // index into the images given
  PixelRect rect;
  Orientation orientation = 1;  // the page's own composed with the view's
  bool background = false;      // a 1 x 1 all-zero placeholder: painted as background
};

struct GdiPlan {
  std::vector<PixelRect> background;  // disjoint, inside the area
  std::vector<GdiPage> pages;
};

// The images in display order; `rectangles` replaces the spread layout (the
// webtoon strip's).
GdiPlan plan_gdi_pages(std::span<const std::shared_ptr<const image::DecodedImage>> images, uint32_t width,
                       uint32_t height, bool right_to_left, const ViewFit& fit, Orientation view_orientation,
                       std::optional<std::span<const PageRect>> rectangles = std::nullopt);

class ViewerCore;
// The pages GDI paints: the start-up images while they stand in, else the
// shown pages.
std::span<const std::shared_ptr<const image::DecodedImage>> viewer_gdi_images(const ViewerCore& viewer);
// Their plan in the page area: at the strip's rectangles in the webtoon
// view, else laid out as the spread.
GdiPlan viewer_gdi_plan(const ViewerCore& viewer);

// The parts of (0, 0, width, height) outside every rectangle, as disjoint
// rectangles (bands between the rectangles' edges).
std::vector<PixelRect> uncovered_parts(std::span<const PixelRect> covered, int32_t width, int32_t height);

// What a page needs before GDI can blit it.
struct GdiPreparation {
  bool orient = false;     // the composed orientation is not 1
  bool reduce = false;     // the rectangle is smaller than the oriented image
  bool composite = false;  // the image has transparent parts
  bool any() const { return orient || reduce || composite; }
};
GdiPreparation gdi_preparation(const image::DecodedImage& image, const GdiPage& page);

// The prepared copy: oriented, reduced to at most the rectangle's size,
// composited over `background` (0xRRGGBB); opaque, B G R A.
image::DecodedImage prepare_gdi_copy(const image::DecodedImage& image, const GdiPage& page, uint32_t background);

// The prepared copies of the shown pages, kept between paints and made anew
// only when an image, a rectangle's size, the orientation or the background
// changes.
class GdiCopies {
 public:
  // The pixels to blit for a page: a kept or new copy, or the image itself
  // when it needs no preparation.
  const image::DecodedImage& pixels_for(const std::shared_ptr<const image::DecodedImage>& image, const GdiPage& page,
                                        uint32_t background);
  // Forgets copies of images not in the list.
  void keep_only(std::span<const std::shared_ptr<const image::DecodedImage>> images);
  size_t size() const { return copies_.size(); }
  uint64_t made() const { return made_; }

 private:
  struct Copy {
    std::shared_ptr<const image::DecodedImage> source;
    int32_t width = 0, height = 0;
    Orientation orientation = 1;
    uint32_t background = 0;
    image::DecodedImage pixels;
  };
  std::deque<Copy> copies_;  // references stay valid as copies are added
  uint64_t made_ = 0;
};

}  // namespace velk::app
