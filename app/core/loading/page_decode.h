// The page decoder of the loader's workers: the bytes of one page to the
// picture the viewer shows, either the whole page at the size it is laid out
// in the page area or a region of a zoomed page at full display resolution.
// Any number of worker threads call it at once; it keeps no state of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "app/core/book/archive_book.h"
#include "app/core/book/page_source.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "image/formats.h"
#include "image/page_region.h"
#include "kit/core/result.h"

namespace velk::app {

// The loader's request for one page; the loader owns it, the page decoder
// only reads it.
struct PageDecodeRequest {
  PageSource source;
  uint32_t view_width = 0;  // whole-page requests
  uint32_t view_height = 0;
  // A region request: the rectangle, in the pixels of the whole page at the
  // scale wanted (its target size).
  std::optional<image::PageRegion> region;
};

// The file-name extension the book stores for the page (a TIFF book's page
// also names its directory); empty options when the book has no such page.
image::DecodeOptions archive_entry_extension(const ArchiveBook& book, uint64_t page_index);

// The decoder's hint for a page: a file's name, an archive page's entry
// name (and a TIFF book page's directory), nothing for a memory page.
image::DecodeOptions page_extension_hint(const PageSource& page);

// The page as a DecodedImage, or the image library's error.
Result<image::DecodedImage, image::ImageError> decode_page(const PageDecodeRequest& request,
                                                           std::span<const uint8_t> bytes);

// What keeps pages of equal size and equal head and tail apart in the image
// library's canvas reuse: the file's path and time, the archive entry, or a
// hash of all the bytes of a page held in memory.
std::string page_source_identity(const PageSource& source, std::span<const uint8_t> bytes);

}  // namespace velk::app
