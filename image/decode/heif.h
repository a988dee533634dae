// HEIF stills: the AVIF and HEIC rows, their probe, ICC profile and the two
// decode entries. Both prepare the primary picture, let a video back end
// decode it and its alpha plane into one canvas, premultiply and record the
// container's crop and orientation.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "image/decode/heif_items.h"
#include "image/decode/registry.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

// A video back end: every tile of the item into the canvas at its place; the
// alpha call (range 255) writes only the alpha bytes.
using CodedItemDecoder = Result<void, ImageError> (*)(const CodedItem& item, uint32_t width, uint32_t height,
                                                      std::span<uint8_t> canvas, ColorDescription color);

// The HEVC and H.264 back end, installed once at start-up by whoever binds a
// video decoder (or by a test around its cases); while none is, decode_heic
// answers decode-cannot-open-heic-install.
void set_hevc_item_decoder(CodedItemDecoder decoder);
CodedItemDecoder hevc_item_decoder();

// A set `cancel` stops a grid between tiles with decode-cancelled.
Result<DecodedImage, ImageError> decode_avif(std::span<const uint8_t> bytes, const std::atomic<bool>* cancel = nullptr);
Result<DecodedImage, ImageError> decode_heic(std::span<const uint8_t> bytes, const std::atomic<bool>* cancel = nullptr);

// The shared road after preparation: size check, canvas, colour then alpha,
// premultiplication (a prem reference means the colour already is), the
// opacity scan and the transforms.
Result<DecodedImage, ImageError> decode_prepared_heif(PreparedHeif prepared, CodedItemDecoder decode,
                                                     const std::atomic<bool>* cancel = nullptr);

// Crops to the clean aperture and records the orientation still to apply.
DecodedImage apply_heif_transforms(DecodedImage picture, std::span<const HeifTransform> transforms);

// The primary item's declared size and transforms, before they apply.
struct HeifItemProbe {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<HeifTransform> transforms;
};
Result<HeifItemProbe, ImageError> probe_heif_item(std::span<const uint8_t> bytes);

// The primary item's first ICC colour profile.
std::optional<std::vector<uint8_t>> read_heif_icc(std::span<const uint8_t> bytes, uint64_t page_index);

// "HEIC: " at the front of a container error becomes "AVIF: ".
ImageError as_avif_error(ImageError e);

extern const FormatRow kAvifRow;
extern const FormatRow kHeicRow;

}  // namespace velk::image
