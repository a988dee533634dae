/*
 * Turns the requested pages into one picture. copy_image gets each page from full_size_page, which
 * takes the cached decode or decodes the page's bytes; a single picture is then oriented in one
 * step, while several are oriented, joined and turned as a whole. Pictures pass between the steps
 * as shared pointers to const, so a change makes a new picture and the cache's own stays as it
 * was. The first error ends the job and travels back in the result.
 */
#include "app/core/loading/copy_image.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "app/core/loading/loader.h"
#include "app/core/loading/page_decode.h"
#include "image/decode.h"
#include "image/image_size.h"
#include "image/orientation.h"
#include "image/scale.h"
#include "image/switches.h"
#include "kit/core/fatal.h"

namespace velk::app {
namespace {

using image::DecodedImage;
using image::Orientation;
using ImageRef = std::shared_ptr<const DecodedImage>;

// The calling thread's plain-decode switch, set for the scope and restored.
class PlainDecode {
 public:
  // Saves the earlier value instead of assuming it was off, so nested scopes restore correctly.
  PlainDecode() : before_(image::sdr_only_decode()) { image::set_sdr_only_decode(true); }
  ~PlainDecode() { image::set_sdr_only_decode(before_); }
  PlainDecode(const PlainDecode&) = delete;
  PlainDecode& operator=(const PlainDecode&) = delete;

 private:
  bool before_;
};

// Full resolution with the file's orientation applied; a cache entry as given.
Result<ImageRef, std::string> full_size_page(const CopyImagePage& p) {
  // There is no size check here: the caller must leave decoded null for a reduced decode, as
  // copy_image_page does.
  if (p.decoded) return p.decoded;
  auto bytes = read_page_bytes(p.page);
  if (!bytes) return Err(std::move(bytes.error()));
  const image::DecodeOptions hint = page_extension_hint(p.page);
  // The lambda limits the switch to the decode itself; it is restored on return, before the result
  // is examined.
  Result<DecodedImage, image::ImageError> decoded = [&] {
    const PlainDecode plain;
    return image::decode_oriented(bytes->bytes(), hint, image::DecodeTarget{});
  }();
  if (!decoded) return Err(std::move(decoded.error().text));
  return ImageRef(std::make_shared<const DecodedImage>(std::move(decoded).value()));
}

// Shared images are never changed: orientation 1 hands the same one back.
ImageRef oriented(const ImageRef& img, Orientation o) {
  if (o == 1) return img;
  return std::make_shared<const DecodedImage>(image::apply_orientation(o, *img));
}

// Needs at least one image, already oriented, since the heights compared are those of the stored
// pixels. The list is a copy, so replacing its entries does not affect the caller's.
Result<ImageRef, std::string> join(std::vector<ImageRef> images, bool right_to_left) {
  uint32_t h = UINT32_MAX;
  for (const ImageRef& img : images) h = std::min(h, img->stored_height);
  uint64_t w = 0;
  for (ImageRef& img : images) {
    if (img->stored_height > h) {
      // The product is formed in 64 bits, and a very narrow page keeps at least one column. A page
      // of 1000 x 1500 beside one 1200 high becomes 800 x 1200.
      const uint32_t rw = uint32_t(std::max<uint64_t>(1, uint64_t(h) * img->stored_width / img->stored_height));
      img = std::make_shared<const DecodedImage>(image::resize_area(*img, rw, h));
    }
    w += img->stored_width;
  }
  // Capping stops the cast below from wrapping a huge sum into a small width that could pass the
  // size check.
  if (w > UINT32_MAX) w = UINT32_MAX;
  if (auto ok = image::check_image_size(uint32_t(w), h); !ok) return Err(std::move(ok.error().text));
  if (right_to_left) std::reverse(images.begin(), images.end());

  auto out = std::make_shared<DecodedImage>();
  out->full_width = out->stored_width = uint32_t(w);
  out->full_height = out->stored_height = h;
  out->opaque = std::all_of(images.begin(), images.end(), [](const ImageRef& i) { return i->opaque; });
  out->pixels.resize(size_t(w) * h * 4);
  uint8_t* row = out->pixels.data();
  for (uint32_t y = 0; y < h; ++y) {
    // The row pointer runs on without a reset because the page widths add up to w. Source rows
    // must be tightly packed at four bytes a pixel.
    for (const ImageRef& img : images) {
      const size_t bytes = size_t(img->stored_width) * 4;
      std::memcpy(row, img->pixels.data() + size_t(y) * bytes, bytes);
      row += bytes;
    }
  }
  return ImageRef(std::move(out));
}

}  // namespace

CopyImagePage copy_image_page(PageSource page, std::shared_ptr<const image::DecodedImage> cached) {
  const bool full = cached && cached->stored_width == cached->full_width && cached->stored_height == cached->full_height;
  return CopyImagePage{std::move(page), full ? std::move(cached) : nullptr};
}

Orientation compose_orientations(Orientation picture, Orientation view) {
  const image::OrientationParts p = image::orientation_parts(picture), v = image::orientation_parts(view);
  // A mirrored view reverses the sense of the picture's turns. One turn under a mirrored view
  // without turns gives -1, which the double modulo makes 3, as % keeps the sign in C++. Two
  // mirrorings cancel out.
  const int turns = (v.mirrored ? -int(p.turns) : int(p.turns)) + int(v.turns);
  return image::orientation_from_parts(((turns % 4) + 4) % 4, p.mirrored != v.mirrored);
}

CopyImageResult copy_image(const CopyImageRequest& request) {
  if (request.pages.empty()) fatal("copy image: no pages");
  std::vector<ImageRef> images;
  for (const CopyImagePage& p : request.pages) {
    auto img = full_size_page(p);
    if (!img) return Err(std::move(img.error()));
    images.push_back(std::move(img).value());
    if (request.mode == kCopyFirstPage) break;  // the other pages are not needed
  }
  const ImageRef& first = images.front();
  // This mode leaves the view's orientation out.
  if (request.mode == kCopyFirstPage) return oriented(first, first->pending_orientation);
  if (images.size() == 1)
    return oriented(first, compose_orientations(first->pending_orientation, request.view_orientation));
  // Orienting comes before joining because a quarter turn swaps width and height, which decide the
  // common height and the total width.
  for (ImageRef& img : images) img = oriented(img, img->pending_orientation);
  auto joined = join(std::move(images), request.mode == kCopyJoinRightToLeft);
  if (!joined) return joined;
  return oriented(*joined, request.view_orientation);
}

void copy_image_thread_main(const CopyImageRequest& request, const UiNotifier<CopyImageResult>& notifier) {
  (void)notifier.notify(copy_image(request));
}

}  // namespace velk::app
