// The TIFF container: the header in both byte orders, classic TIFF and
// BigTIFF, the chain of image file directories, their entries and integer
// values, and the list of full-resolution pages. Works on a file wholly in
// memory without copying it; every position is an absolute file offset.
// Damaged structure cuts a list short; only a bad header or a missing page
// is an error.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "image/decoded_image.h"
#include "image/error.h"
#include "image/tiff_pages.h"
#include "kit/core/result.h"

namespace velk::image {

struct TiffLayout {
  std::span<const uint8_t> bytes;
  bool big_endian = false;      // "MM"
  uint8_t count_width = 2;      // entry-count field: 2 classic, 8 BigTIFF
  uint8_t entry_size = 12;      // 12 classic, 20 BigTIFF
  uint8_t offset_width = 4;     // count, value and next-IFD fields: 4 or 8
};

struct TiffEntry {
  uint16_t tag = 0;
  uint16_t type = 0;          // field type as stored; unknown types are kept
  uint64_t count = 0;
  uint64_t value_offset = 0;  // absolute position of the first value byte
};

struct TiffPage {
  TiffLayout layout;
  std::vector<TiffEntry> entries;  // file order; a lookup takes the first match

  const TiffEntry* find(uint16_t tag) const;
};

inline constexpr size_t kTiffMaxIfds = 65536;

namespace tiff_tag {
inline constexpr uint16_t kNewSubfileType = 254;
inline constexpr uint16_t kPhotometric = 262;
inline constexpr uint16_t kOrientation = 274;
inline constexpr uint16_t kSubIfds = 330;
inline constexpr uint16_t kDngVersion = 50706;
}  // namespace tiff_tag

// The layout the header describes, or nothing for a damaged header.
std::optional<TiffLayout> tiff_layout(std::span<const uint8_t> bytes);

// The offsets of the IFD chain in chain order; stops at 0, outside the file,
// at a loop and after 65536 directories (or `limit`, when smaller).
std::vector<uint64_t> tiff_ifd_offsets(const TiffLayout& layout, size_t limit = kTiffMaxIfds);

// The entries of the IFD at `offset`, up to the first that runs off the file.
std::vector<TiffEntry> tiff_read_ifd(const TiffLayout& layout, uint64_t offset);

// Hands the same entries to `visit` one by one, without keeping them, until
// it returns false.
template <class Visit>
void tiff_visit_ifd(const TiffLayout& layout, uint64_t offset, Visit&& visit);

// The integer values of an entry, zero-extended; empty for other types or
// values outside the file.
std::vector<uint64_t> tiff_entry_values(const TiffLayout& layout, const TiffEntry& entry);

// The first integer value of an entry, if it has one.
std::optional<uint64_t> tiff_first_value(const TiffLayout& layout, const TiffEntry& entry);

// The page at an IFD index: decode-tiff-header-corrupt, decode-tiff-page-does-not.
Result<TiffPage, ImageError> tiff_open_page(std::span<const uint8_t> bytes, uint64_t page_index);

// tiff_list_pages: see image/tiff_pages.h.

namespace tiff_detail {
// Reads entry `index` of the IFD at `offset`; false once entries run off the
// file or the count is reached.
bool read_entry(const TiffLayout& layout, uint64_t offset, uint64_t index, TiffEntry& out);
}  // namespace tiff_detail

template <class Visit>
void tiff_visit_ifd(const TiffLayout& layout, uint64_t offset, Visit&& visit) {
  TiffEntry entry;
  for (uint64_t i = 0; tiff_detail::read_entry(layout, offset, i, entry); ++i)
    if (!visit(entry)) return;
}

}  // namespace velk::image
