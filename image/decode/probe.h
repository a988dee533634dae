// The probe: how large a page will be on screen, from its headers alone, and
// the orientation it declares. The decode entry runs the same two steps first,
// so a declared size is checked before any memory is reserved for it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "image/decode/formats.h"
#include "image/decode/registry.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "image/switches.h"
#include "kit/core/result.h"

namespace velk::image {

// Width and height as displayed: exchanged for orientations 5 to 8.
struct ImageProbe {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const ImageProbe&) const = default;
};

// The extension of the options as detection takes it: its bytes before the
// first zero byte, none when empty or not UTF-8.
std::optional<std::string_view> decode_extension(const DecodeOptions& options);

Result<ImageProbe, ImageError> probe_image(std::span<const uint8_t> bytes, const DecodeOptions& options);

// The orientation 1 to 8 the file declares for the page; 1 when EXIF
// orientation is off (by default the program's switch) or nothing readable
// says otherwise.
Orientation read_orientation(std::span<const uint8_t> bytes, ImageFormat format, uint64_t page_index,
                             bool exif_orientation = image_switches().exif_orientation.load());

// The stored size the format's header declares, through the format's probe
// row, checked with check_declared_size.
Result<StoredSize, ImageError> probe_by_format(std::span<const uint8_t> bytes, ImageFormat format,
                                               uint64_t page_index);

// The size a DDS header declares; its row waits for the DDS decoder.
Result<StoredSize, ImageError> probe_dds(std::span<const uint8_t> bytes, uint64_t page_index);

}  // namespace velk::image
