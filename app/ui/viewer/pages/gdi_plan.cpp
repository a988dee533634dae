/*
 * Works out what GDI has to paint for a spread or the webtoon strip, and prepares the pixels for
 * it. A plan is built by laying the images out, or taking rectangles already laid out, rounding
 * them to whole pixels and cutting the rest of the area into background rectangles. For a page of
 * the plan, GdiCopies then hands back either the decoded image itself or a copy that is oriented,
 * reduced and composited. The preparation reads the page's rectangle and composed orientation, so
 * it has to follow the planning.
 */
#include "app/ui/viewer/pages/gdi_plan.h"

#include <algorithm>
#include <cmath>

#include "app/core/loading/copy_image.h"
#include "app/ui/viewer/core/core.h"
#include "image/orientation.h"
#include "image/scale.h"

namespace velk::app {

namespace {

int32_t round_px(float v) { return int32_t(std::lround(v)); }

bool zero_placeholder(const image::DecodedImage& image) {
  if (image.stored_width != 1 || image.stored_height != 1 || image.pixels.size() < 4) return false;
  return std::all_of(image.pixels.begin(), image.pixels.begin() + 4, [](uint8_t b) { return b == 0; });
}

// Looks at every fourth byte, the alpha of B G R A, and stops at the first one below 255. An image
// marked opaque skips the scan, which otherwise walks the whole image.
bool has_transparency(const image::DecodedImage& image) {
  if (image.opaque) return false;
  for (size_t i = 3; i < image.pixels.size(); i += 4)
    if (image.pixels[i] != 255) return true;
  return false;
}

}  // namespace

// The width is rounded by itself, not as the rounded right edge, so panning does not change a
// page's pixel size and its kept copy still matches. With x 0.4 and width 10.4 the right edge is 0
// + 10 = 10, although 10.8 would round to 11.
PixelRect whole_pixels(const PageRect& r) {
  const int32_t left = round_px(r.x), top = round_px(r.y);
  return PixelRect{left, top, left + round_px(r.width), top + round_px(r.height)};
}

// Cuts the area into horizontal bands at each top and bottom edge and collects the gaps of each
// band. In a 10 x 10 area with one rectangle (2, 3, 6, 8) the bands are 0-3, 3-8 and 8-10; the
// first and last come out at full width, the middle one as 0-2 and 6-10.
std::vector<PixelRect> uncovered_parts(std::span<const PixelRect> covered, int32_t width, int32_t height) {
  std::vector<PixelRect> out;
  if (width <= 0 || height <= 0) return out;
  std::vector<PixelRect> clipped;
  std::vector<int32_t> ys{0, height};
  for (const PixelRect& r : covered) {
    const PixelRect c{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, width), std::min(r.bottom, height)};
    if (c.empty()) continue;
    clipped.push_back(c);
    ys.push_back(c.top);
    ys.push_back(c.bottom);
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  for (size_t band = 0; band + 1 < ys.size(); ++band) {
    const int32_t top = ys[band], bottom = ys[band + 1];
    // The covered spans of this band, merged, left to right.
    std::vector<std::pair<int32_t, int32_t>> spans;
    // Each rectangle's edges are band limits too, so it either spans a band completely or misses
    // it.
    for (const PixelRect& c : clipped)
      if (c.top <= top && c.bottom >= bottom) spans.emplace_back(c.left, c.right);
    std::sort(spans.begin(), spans.end());
    int32_t x = 0;
    for (const auto& [l, r] : spans) {
      if (l > x) out.push_back(PixelRect{x, top, l, bottom});
      // A span can lie inside an earlier one: after 0-8, the span 2-5 must not pull x back to 5.
      x = std::max(x, r);
    }
    if (x < width) out.push_back(PixelRect{x, top, width, bottom});
  }
  return out;
}

GdiPlan plan_gdi_pages(std::span<const std::shared_ptr<const image::DecodedImage>> images, uint32_t width,
                       uint32_t height, bool right_to_left, const ViewFit& fit, Orientation view_orientation,
                       std::optional<std::span<const PageRect>> rectangles) {
  GdiPlan plan;
  std::vector<PageRect> layout;
  if (rectangles) {
    layout.assign(rectangles->begin(), rectangles->end());
  } else {
    std::vector<PageSize> sizes;
    for (const auto& image : images) {
      if (!image) {
        // A missing image still takes a slot, so that layout[i] keeps belonging to images[i]; the
        // loop below skips it.
        sizes.push_back({1, 1});
        continue;
      }
      // The pending orientation is not yet in the pixels, so the layout gets the size the page
      // will have once turned.
      const bool swap = image::orientation_swaps_size(image->pending_orientation);
      sizes.push_back(swap ? PageSize{image->full_height, image->full_width}
                           : PageSize{image->full_width, image->full_height});
    }
    layout = layout_spread(sizes, width, height, right_to_left, fit, view_orientation);
  }
  std::vector<PixelRect> covered;
  for (size_t i = 0; i < layout.size() && i < images.size(); ++i) {
    if (!images[i]) continue;
    GdiPage page;
    page.image = i;
    page.rect = whole_pixels(layout[i]);
    page.orientation = compose_orientations(images[i]->pending_orientation, view_orientation);
    page.background = zero_placeholder(*images[i]);
    if (page.rect.empty()) continue;
    if (!page.background) covered.push_back(page.rect);
    plan.pages.push_back(page);
  }
  // A placeholder covers nothing, so the background takes its place.
  plan.background = uncovered_parts(covered, int32_t(width), int32_t(height));
  return plan;
}

std::span<const std::shared_ptr<const image::DecodedImage>> viewer_gdi_images(const ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  // The start-up images are never used for the strip.
  return m.startup_images && !viewer.strip_layout() ? m.startup_images->images : m.book.shown_images;
}

GdiPlan viewer_gdi_plan(const ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  const PageSize area = viewer.viewer_view_size();
  // The strip's pages only where it laid them out; none before it has.
  std::optional<std::span<const PageRect>> rectangles;
  // An empty span and no span differ: the empty one plans no pages, while nullopt would lay the
  // images out as a spread.
  if (viewer.strip_layout())
    rectangles = m.view.strip_rects ? std::span<const PageRect>(*m.view.strip_rects) : std::span<const PageRect>();
  return plan_gdi_pages(viewer_gdi_images(viewer), area.width, area.height, m.book.uploaded_right_to_left,
                        viewer.view_fit(), m.book.orientation, rectangles);
}

GdiPreparation gdi_preparation(const image::DecodedImage& image, const GdiPage& page) {
  GdiPreparation p;
  p.orient = page.orientation != 1;
  const bool swap = image::orientation_swaps_size(page.orientation);
  const uint32_t w = swap ? image.stored_height : image.stored_width;
  const uint32_t h = swap ? image.stored_width : image.stored_height;
  // One smaller side is enough. A 4000 x 3000 image turned by a quarter counts as 3000 x 4000, so
  // a 1500 x 4000 rectangle needs reducing.
  p.reduce = int64_t(page.rect.width()) < int64_t(w) || int64_t(page.rect.height()) < int64_t(h);
  p.composite = has_transparency(image);
  return p;
}

// Orienting comes first because the rectangle's size refers to the turned image. The source may be
// shared and is left untouched.
image::DecodedImage prepare_gdi_copy(const image::DecodedImage& source, const GdiPage& page, uint32_t background) {
  const GdiPreparation need = gdi_preparation(source, page);
  image::DecodedImage copy;
  copy.full_width = source.full_width;
  copy.full_height = source.full_height;
  copy.stored_width = source.stored_width;
  copy.stored_height = source.stored_height;
  copy.pixels.assign(source.pixels.begin(), source.pixels.end());
  if (need.orient) copy = image::apply_orientation(page.orientation, std::move(copy));
  copy.pending_orientation = 1;
  if (need.reduce) {
    // Each side is held to the image's own size, so this step never enlarges: for a 500 x 3000
    // rectangle a 1000 x 2000 image becomes 500 x 2000.
    const uint32_t w = std::clamp<uint32_t>(uint32_t(std::max(page.rect.width(), 1)), 1, copy.stored_width);
    const uint32_t h = std::clamp<uint32_t>(uint32_t(std::max(page.rect.height(), 1)), 1, copy.stored_height);
    image::DecodedImage reduced = image::resize_area(copy, w, h);
    copy = std::move(reduced);
  }
  if (need.composite) {
    const uint32_t b = background & 0xFF, g = (background >> 8) & 0xFF, r = (background >> 16) & 0xFF;
    uint8_t* px = copy.pixels.data();
    for (size_t i = 0; i + 3 < copy.pixels.size(); i += 4) {
      // The colours are taken as already multiplied by alpha, so only the background is weighted;
      // 127 rounds to nearest. With alpha 128, colour 100 and background 200, keep is 127, the
      // background adds 100 and the result is 200.
      const uint32_t keep = 255 - px[i + 3];
      px[i] = uint8_t(px[i] + (b * keep + 127) / 255);
      px[i + 1] = uint8_t(px[i + 1] + (g * keep + 127) / 255);
      px[i + 2] = uint8_t(px[i + 2] + (r * keep + 127) / 255);
      px[i + 3] = 255;
    }
  }
  copy.opaque = true;
  return copy;
}

// The image is matched by pointer, and a copy holds its source, so that address cannot be reused
// by another image meanwhile. The result refers either to the caller's image or to a kept copy.
const image::DecodedImage& GdiCopies::pixels_for(const std::shared_ptr<const image::DecodedImage>& image,
                                                 const GdiPage& page, uint32_t background) {
  if (!gdi_preparation(*image, page).any()) return *image;
  for (Copy& c : copies_)
    if (c.source == image && c.width == page.rect.width() && c.height == page.rect.height() &&
        c.orientation == page.orientation && c.background == background)
      return c.pixels;
  ++made_;
  copies_.push_back(Copy{image, page.rect.width(), page.rect.height(), page.orientation, background,
                         prepare_gdi_copy(*image, page, background)});
  return copies_.back().pixels;
}

// Erasing may move the remaining copies, so references from pixels_for must not be used after this
// call.
void GdiCopies::keep_only(std::span<const std::shared_ptr<const image::DecodedImage>> images) {
  std::erase_if(copies_, [&](const Copy& c) { return std::find(images.begin(), images.end(), c.source) == images.end(); });
}

}  // namespace velk::app
