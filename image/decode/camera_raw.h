// Camera RAW files: through the system's RAW codecs when one reads the file
// (its embedded preview when that is large enough for the target, by the
// camera RAW mode), else the largest JPEG preview embedded in the file's
// TIFF directories, else the file read as TIFF.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "image/decode/registry.h"
#include "image/decode/wic.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "image/image_size.h"
#include "kit/core/result.h"

namespace velk::image {

// A byte range of the file; an embedded JPEG's begins with FF D8.
struct ByteRange {
  uint64_t start = 0;
  uint64_t length = 0;
  bool operator==(const ByteRange&) const = default;
};

// Limits of the directory walk, so damaged or looping files end quickly.
inline constexpr size_t kRawChainIfds = 16;
inline constexpr size_t kRawSubIfdsPerIfd = 8;
inline constexpr size_t kRawMaxIfds = 64;

// The largest embedded JPEG (by its header's area, the later on a tie) that
// a directory points at through tags 513/514, or as the single strip of a
// JPEG-compressed directory; none when no candidate has a readable header.
std::optional<ByteRange> find_raw_preview(std::span<const uint8_t> bytes);

// `mode`: 0 the system's preview when it covers a fitted target, 1 the
// largest system preview whatever its size, 2 always the full development;
// any other value counts as 0. A TIFF development runs in `context`.
Result<DecodedImage, ImageError> decode_camera_raw(std::span<const uint8_t> bytes, const DecodeTarget& target,
                                                   uint8_t mode, const DecodeContext& context = DecodeContext{});
// The size the decode's full size will be.
Result<ImageSize, ImageError> probe_camera_raw(std::span<const uint8_t> bytes);

// The error for a RAW file no system codec opens: the install hint for no
// codec, else "RAW: " and the system's text.
ImageError camera_raw_open_error(const WicError& error);

// The registry's rows.
Result<DecodedImage, ImageError> decode_camera_raw(std::span<const uint8_t> bytes, const DecodeCall& call);
Result<StoredSize, ImageError> probe_camera_raw(std::span<const uint8_t> bytes, uint64_t page_index);

// The format's row in the registry (registry.cpp).
extern const FormatRow kCameraRawRow;

}  // namespace velk::image
