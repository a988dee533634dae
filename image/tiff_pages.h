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

// The full-resolution pages (NewSubfileType bit 0 clear) with their
// orientation; empty when the header is unreadable.
std::vector<TiffPageListing> tiff_list_pages(std::span<const uint8_t> bytes);

}  // namespace velk::image
