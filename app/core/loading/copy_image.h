// The copy-image job: the chosen pages at full resolution, oriented as the
// user sees them and, for a spread, joined side by side at the smallest
// page's height; the viewer puts the picture on the clipboard. The job runs
// on a thread of its own and only reads the shared cache images it is given.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/base/ui_notifier.h"
#include "app/core/book/page_source.h"
#include "image/decoded_image.h"
#include "kit/core/result.h"

namespace velk::app {

inline constexpr uint8_t kCopyJoinLeftToRight = 0;
inline constexpr uint8_t kCopyJoinRightToLeft = 1;
inline constexpr uint8_t kCopyFirstPage = 2;

struct CopyImagePage {
  PageSource page;
  // The page's cache entry when it is decoded at its full size, else null.
  std::shared_ptr<const image::DecodedImage> decoded;
};

// A page with its cache entry, which is passed on only when it holds the full
// size (a reduced decode is decoded again from the page).
CopyImagePage copy_image_page(PageSource page, std::shared_ptr<const image::DecodedImage> cached);

struct CopyImageRequest {
  std::vector<CopyImagePage> pages;  // in spread order; at least one
  image::Orientation view_orientation = 1;
  uint8_t mode = kCopyJoinLeftToRight;
};

using CopyImageResult = Result<std::shared_ptr<const image::DecodedImage>, std::string>;

// The picture's orientation applied first, then the view's, as one value.
image::Orientation compose_orientations(image::Orientation picture, image::Orientation view);

// The job's picture, or the error text of the first page that failed.
CopyImageResult copy_image(const CopyImageRequest& request);

// Makes the picture, sends it and posts WM_APP+13, then ends.
void copy_image_thread_main(const CopyImageRequest& request, const UiNotifier<CopyImageResult>& notifier);

}  // namespace velk::app
