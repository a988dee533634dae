#include "image/decode/tiff_ifd.h"

#include <algorithm>
#include <unordered_set>

#include "image/messages.h"
#include "kit/core/byte_reader.h"

namespace velk::image {
namespace {

// Reads an unsigned number of `width` bytes at `at`, or nothing when it does
// not lie wholly inside the file.
std::optional<uint64_t> read_at(const TiffLayout& layout, uint64_t at, size_t width) {
  const auto size = layout.bytes.size();
  if (at > size || size - at < width) return std::nullopt;
  ByteReader r(layout.bytes);
  r.seek(static_cast<size_t>(at));
  return layout.big_endian ? r.uint_be(width) : r.uint_le(width);
}

// The element size used to decide whether values sit inside the entry.
uint64_t element_size(uint16_t type) {
  switch (type) {
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;
    default: return 1;
  }
}

// The element size of the integer types; 0 for every other type.
uint64_t integer_size(uint16_t type) {
  switch (type) {
    case 1: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 13: return 4;
    case 16: case 17: case 18: return 8;
    default: return 0;
  }
}

// The next-IFD field of the IFD at `offset` with `count` entries.
std::optional<uint64_t> next_ifd_offset(const TiffLayout& layout, uint64_t offset, uint64_t count) {
  // Entries end at offset + count width + N x entry size; every term is
  // checked against the file size, so nothing below can overflow.
  const uint64_t entries_start = offset + layout.count_width;
  if (entries_start > layout.bytes.size() || count > (layout.bytes.size() - entries_start) / layout.entry_size)
    return std::nullopt;
  return read_at(layout, entries_start + count * layout.entry_size, layout.offset_width);
}

// The chain goes on past its last listed IFD: it stopped at the cap.
bool chain_goes_on(const TiffLayout& layout, std::span<const uint64_t> chain) {
  if (chain.size() < kTiffMaxIfds) return false;
  const auto count = read_at(layout, chain.back(), layout.count_width);
  const auto next = count ? next_ifd_offset(layout, chain.back(), *count) : std::nullopt;
  return next && *next != 0 && *next < layout.bytes.size();
}

}  // namespace

const TiffEntry* TiffPage::find(uint16_t tag) const {
  for (const auto& e : entries)
    if (e.tag == tag) return &e;
  return nullptr;
}

std::optional<TiffLayout> tiff_layout(std::span<const uint8_t> bytes) {
  if (bytes.size() < 4) return std::nullopt;
  TiffLayout layout;
  layout.bytes = bytes;
  uint8_t version = 0;
  if (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0) {
    layout.big_endian = true;
    version = bytes[3];
  } else if (bytes[0] == 'I' && bytes[1] == 'I' && bytes[3] == 0) {
    version = bytes[2];
  } else {
    return std::nullopt;
  }
  if (version == 42) return layout;
  if (version != 43) return std::nullopt;
  layout.count_width = 8;
  layout.entry_size = 20;
  layout.offset_width = 8;
  return layout;
}

std::vector<uint64_t> tiff_ifd_offsets(const TiffLayout& layout, size_t limit) {
  limit = std::min(limit, kTiffMaxIfds);
  std::vector<uint64_t> chain;
  const bool big = layout.offset_width == 8;
  if (layout.bytes.size() < (big ? 16u : 8u)) return chain;
  uint64_t offset = *read_at(layout, big ? 8 : 4, layout.offset_width);
  std::unordered_set<uint64_t> visited;
  while (offset != 0) {
    if (chain.size() >= limit) break;
    if (!visited.insert(offset).second) break;
    const auto count = read_at(layout, offset, layout.count_width);
    if (!count) break;
    chain.push_back(offset);
    const auto next = next_ifd_offset(layout, offset, *count);
    if (!next) break;
    offset = *next;
  }
  return chain;
}

namespace tiff_detail {

bool read_entry(const TiffLayout& layout, uint64_t offset, uint64_t index, TiffEntry& out) {
  const auto count = read_at(layout, offset, layout.count_width);
  if (!count || index >= *count) return false;
  const uint64_t size = layout.bytes.size();
  const uint64_t first = offset + layout.count_width;  // within the file: the count was read
  if (index > (size - first) / layout.entry_size) return false;  // starts past the end
  const uint64_t at = first + index * layout.entry_size;
  const auto tag = read_at(layout, at, 2);
  const auto type = read_at(layout, at + 2, 2);
  if (!tag || !type) return false;
  const auto n = read_at(layout, at + 4, layout.offset_width);
  if (!n) return false;
  out.tag = static_cast<uint16_t>(*tag);
  out.type = static_cast<uint16_t>(*type);
  out.count = *n;
  const uint64_t field = at + 4 + layout.offset_width;
  const bool inline_values = out.count <= layout.offset_width / element_size(out.type);  // no overflow
  if (inline_values) {
    out.value_offset = field;
    return true;
  }
  const auto value = read_at(layout, field, layout.offset_width);
  if (!value) return false;
  out.value_offset = *value;
  return true;
}

}  // namespace tiff_detail

std::vector<TiffEntry> tiff_read_ifd(const TiffLayout& layout, uint64_t offset) {
  std::vector<TiffEntry> entries;
  const auto count = read_at(layout, offset, layout.count_width);
  if (!count) return entries;
  // No more entries than fit in the file, so a huge count reserves nothing.
  const uint64_t fit = (layout.bytes.size() - offset - layout.count_width) / layout.entry_size;
  entries.reserve(static_cast<size_t>(std::min<uint64_t>(*count, fit)));
  tiff_visit_ifd(layout, offset, [&](const TiffEntry& e) {
    entries.push_back(e);
    return true;
  });
  return entries;
}

std::vector<uint64_t> tiff_entry_values(const TiffLayout& layout, const TiffEntry& entry) {
  std::vector<uint64_t> values;
  const uint64_t elem = integer_size(entry.type);
  if (elem == 0) return values;
  const uint64_t limit = std::min<uint64_t>(entry.count, layout.bytes.size() / elem);
  const uint64_t size = layout.bytes.size();
  if (entry.value_offset > size) return values;
  // Values that lie inside the file; the first that does not ends the list.
  const uint64_t readable = (size - entry.value_offset) / elem;
  const uint64_t n = std::min(limit, readable);
  values.reserve(static_cast<size_t>(n));
  for (uint64_t k = 0; k < n; ++k)
    values.push_back(*read_at(layout, entry.value_offset + k * elem, static_cast<size_t>(elem)));
  return values;
}

std::optional<uint64_t> tiff_first_value(const TiffLayout& layout, const TiffEntry& entry) {
  if (entry.count == 0) return std::nullopt;
  const uint64_t elem = integer_size(entry.type);
  if (elem == 0) return std::nullopt;
  return read_at(layout, entry.value_offset, static_cast<size_t>(elem));
}

Result<TiffPage, ImageError> tiff_open_page(std::span<const uint8_t> bytes, uint64_t page_index) {
  const auto layout = tiff_layout(bytes);
  if (!layout) return Err(image_error(ImageMsg::DecodeTiffHeaderCorrupt));
  const auto chain = tiff_ifd_offsets(*layout);
  if (page_index >= chain.size()) return Err(image_error(ImageMsg::DecodeTiffPageDoesNot));
  TiffPage page;
  page.layout = *layout;
  page.entries = tiff_read_ifd(*layout, chain[static_cast<size_t>(page_index)]);
  return page;
}

std::vector<TiffPageListing> tiff_list_pages(std::span<const uint8_t> bytes) {
  return tiff_read_page_list(bytes).pages;
}

TiffPageList tiff_read_page_list(std::span<const uint8_t> bytes) {
  TiffPageList list;
  auto& pages = list.pages;
  const auto layout = tiff_layout(bytes);
  if (!layout) return list;
  const auto chain = tiff_ifd_offsets(*layout);
  list.cut = chain_goes_on(*layout, chain);
  // Directories of a sound file never share entries, so more entries than
  // the file could hold mean overlapping directories, built to make the walk
  // quadratic: the listing ends there.
  uint64_t budget = bytes.size() / layout->entry_size + kTiffMaxIfds;
  for (size_t i = 0; i < chain.size(); ++i) {
    std::optional<TiffEntry> subfile, orientation_entry;
    tiff_visit_ifd(*layout, chain[i], [&](const TiffEntry& e) {
      if (e.tag == tiff_tag::kNewSubfileType && !subfile) subfile = e;
      if (e.tag == tiff_tag::kOrientation && !orientation_entry) orientation_entry = e;
      return --budget > 0 && !(subfile && orientation_entry);
    });
    if (budget == 0) {
      list.cut = true;
      break;
    }
    if (subfile) {
      const auto v = tiff_first_value(*layout, *subfile);
      if (v && (*v & 1)) continue;
    }
    uint16_t orientation = 1;
    if (orientation_entry)
      if (const auto v = tiff_first_value(*layout, *orientation_entry)) orientation = static_cast<uint16_t>(*v & 0xFFFF);
    pages.push_back({i, orientation});
  }
  return list;
}

}  // namespace velk::image
