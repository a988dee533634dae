// PNG and APNG: the still image through libpng, the PQ/HLG route into the
// half-float plane, the row conversion the APNG frame source shares, and the
// small chunk scanners other modules use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "image/decode/anim.h"
#include "image/decode/registry.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

// PNG colour types, as decoded rows have them.
enum class PngColorType : uint8_t { Grey = 0, Rgb = 2, Indexed = 3, GreyAlpha = 4, Rgba = 6 };

// Samples per pixel of a colour type (a palette index is one).
size_t png_channels(PngColorType type);

// A cICP chunk's colour primaries and transfer characteristics.
struct PngCicp {
  uint8_t primaries = 0;
  uint8_t transfer = 0;
  bool operator==(const PngCicp&) const = default;
};

// The cICP chunk before the first IDAT, if any.
std::optional<PngCicp> png_find_cicp(std::span<const uint8_t> bytes);

// Whether an acTL chunk comes before the first IDAT or IEND.
bool png_has_actl(std::span<const uint8_t> bytes);

// Width and height from the IHDR chunk; decode-png-ihdr-missing without one.
Result<StoredSize, ImageError> probe_png_size(std::span<const uint8_t> bytes);

// The probe row: probe_png_size within the declared-size limits.
Result<StoredSize, ImageError> probe_png(std::span<const uint8_t> bytes, uint64_t page_index);

// Decoded 8-bit rows of `type` into premultiplied B G R A, for as many pixels
// as both sides hold.
Result<void, ImageError> png_rows_to_bgra8(std::span<const uint8_t> rows, PngColorType type, std::span<uint8_t> dest);

// The still image (an APNG's default image), at full size; the target is not
// used. A cICP chunk declaring PQ or HLG adds the half-float plane.
Result<DecodedImage, ImageError> decode_png(std::span<const uint8_t> bytes, const DecodeCall& call);

// The APNG frame source; null for a PNG without acTL or any failure.
std::unique_ptr<FrameSource> open_apng_source(SharedBytes bytes);

// The format's row in the registry (registry.cpp).
extern const FormatRow kPngRow;

}  // namespace velk::image
