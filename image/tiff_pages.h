// The pages of a TIFF file: its full-resolution directories, in chain order,
// as a many-page file is opened as a book.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velk::image {

struct TiffPageListing {
  uint64_t ifd_index = 0;
  uint16_t orientation = 1;  // not range-checked
};

// The pages of a file, and whether the list stops short of the file's own:
// the chain of directories is walked at most 65536 deep, so a file with more
// opens as its first pages only and the caller says so.
struct TiffPageList {
  std::vector<TiffPageListing> pages;
  bool cut = false;
};

// The full-resolution pages (NewSubfileType bit 0 clear) with their
// orientation; empty when the header is unreadable.
TiffPageList tiff_read_page_list(std::span<const uint8_t> bytes);
std::vector<TiffPageListing> tiff_list_pages(std::span<const uint8_t> bytes);

}  // namespace velk::image
