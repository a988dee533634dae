// The probe: how large a page will be on screen, from its headers alone, and
// the orientation it declares. The decode entry runs the same two steps first,
// so a declared size is checked before any memory is reserved for it.
#pragma once

#include <cstdint>
#include <span>

#include "image/decode/formats.h"
#include "image/decode/registry.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

// Width and height as displayed: exchanged for orientations 5 to 8.
struct ImageProbe {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const ImageProbe&) const = default;
};

Result<ImageProbe, ImageError> probe_image(std::span<const uint8_t> bytes, const DecodeOptions& options);

// The orientation 1 to 8 the file declares for the page; 1 when the EXIF
// orientation switch is off or nothing readable says otherwise.
Orientation read_orientation(std::span<const uint8_t> bytes, ImageFormat format, uint64_t page_index);

// The stored size the format's header declares, through the format's probe
// row, checked with check_declared_size.
Result<StoredSize, ImageError> probe_by_format(std::span<const uint8_t> bytes, ImageFormat format,
                                               uint64_t page_index);

// Probe rows whose readers belong to the framework rather than to a decoder.
Result<StoredSize, ImageError> probe_gif_screen(std::span<const uint8_t> bytes, uint64_t page_index);
Result<StoredSize, ImageError> probe_tiff_size(std::span<const uint8_t> bytes, uint64_t page_index);
Result<StoredSize, ImageError> probe_psd(std::span<const uint8_t> bytes, uint64_t page_index);
Result<StoredSize, ImageError> probe_dds(std::span<const uint8_t> bytes, uint64_t page_index);
Result<StoredSize, ImageError> probe_exr(std::span<const uint8_t> bytes, uint64_t page_index);
Result<StoredSize, ImageError> probe_bpg(std::span<const uint8_t> bytes, uint64_t page_index);
Result<StoredSize, ImageError> probe_xbm(std::span<const uint8_t> bytes, uint64_t page_index);
Result<StoredSize, ImageError> probe_photo_cd(std::span<const uint8_t> bytes, uint64_t page_index);
Result<StoredSize, ImageError> probe_film_scan(std::span<const uint8_t> bytes, uint64_t page_index);
Result<StoredSize, ImageError> probe_macpaint(std::span<const uint8_t> bytes, uint64_t page_index);

}  // namespace velk::image
