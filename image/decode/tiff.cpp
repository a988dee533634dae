/*
 * Answers what can be known of a TIFF page without decoding pixels: stored size, orientation and
 * ICC profile. The format row at the end offers these beside decode_tiff. Absent or unusable tags
 * give neutral answers, not errors; only a page that cannot be opened makes the size probe fail.
 */
#include "image/decode/tiff.h"

#include "image/decode/info_facts.h"
#include "image/decode/tiff_decode.h"
#include "image/decode/tiff_ifd.h"

namespace velk::image {
namespace {

using Span = std::span<const uint8_t>;

constexpr uint16_t kTiffImageWidth = 256;
constexpr uint16_t kTiffImageLength = 257;

// A page that the listing does not contain counts as upright.
Orientation tiff_page_orientation(Span bytes, uint64_t page_index) {
  for (const TiffPageListing& p : tiff_list_pages(bytes))
    if (p.ifd_index == page_index) return tiff_orientation_or_1(p.orientation);
  return 1;
}

}  // namespace

Orientation tiff_orientation_or_1(uint64_t value) {
  return value >= 1 && value <= 8 ? Orientation(value) : Orientation(1);
}

Result<StoredSize, ImageError> probe_tiff_size(Span bytes, uint64_t page_index) {
  auto page = tiff_open_page(bytes, page_index);
  if (!page) return Err(std::move(page).error());
  // A missing tag, or a value beyond 32 bits, reads as 0, so the probe can succeed with a zero
  // side.
  const auto first = [&](uint16_t tag) -> uint32_t {
    const TiffEntry* e = page->find(tag);
    if (!e) return 0;
    const auto v = tiff_first_value(page->layout, *e);
    return v && *v <= UINT32_MAX ? uint32_t(*v) : 0;
  };
  return StoredSize{first(kTiffImageWidth), first(kTiffImageLength)};
}

std::optional<std::vector<uint8_t>> read_tiff_icc_profile(Span file, uint64_t directory_index) {
  const auto layout = tiff_layout(file);
  if (!layout) return std::nullopt;
  const auto chain = tiff_ifd_offsets(*layout);
  if (directory_index >= chain.size()) return std::nullopt;
  std::optional<TiffEntry> found;
  // The visitor returns true to go on and false to stop, so the first profile entry wins.
  tiff_visit_ifd(*layout, chain[size_t(directory_index)], [&](const TiffEntry& e) {
    if (e.tag != kTiffIccProfileTag) return true;
    found = e;
    return false;
  });
  if (!found) return std::nullopt;
  const uint64_t size = file.size();
  // Testing the offset first keeps the subtraction from wrapping: in a 1000-byte file, offset 900
  // allows a count of 100 but not 101.
  if (found->value_offset > size || size - found->value_offset < found->count) return std::nullopt;
  const auto profile = file.subspan(size_t(found->value_offset), size_t(found->count));
  return std::vector<uint8_t>(profile.begin(), profile.end());
}

constinit const FormatRow kTiffRow{.format = ImageFormat::Tiff,
                                   .checks_own_size = true,
                                   .probe = probe_tiff_size,
                                   .decode = decode_tiff,
                                   .region = RegionRoute::Tiff,
                                   .icc = read_tiff_icc_profile,
                                   .orientation = tiff_page_orientation,
                                   .renders_sdr_from_plane = true,
                                   .hdr_kind = tiff_hdr_kind};

}  // namespace velk::image
