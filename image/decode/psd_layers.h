// Compositing the layers of a Photoshop document saved without a real merged
// image: pixel layers, groups (isolated and pass-through), clipping, user
// masks and the blend modes, in floats, in bands of rows of the canvas.
#pragma once

#include <cstdint>
#include <span>
#include <variant>

#include "image/decode/psd_header.h"
#include "image/decode/registry.h"

namespace velk::image {

// Groups open at once; a deeper document is refused.
inline constexpr size_t kMaxPsdGroupDepth = 64;
// Bytes the compositor's planes may hold at once, beside the output canvas.
// The document and each open group hold 24 bytes a pixel of a band, a
// layer's channels and vector mask a few more: the document is composited
// in bands of as many rows as fit. Only a document one row of which does
// not fit is refused ("The image is too large").
inline constexpr uint64_t kMaxPsdCompositeBytes = uint64_t(128) << 20;
// Pixel passes a composite may make: each adjustment, fill and group costs a
// pass over the document, each pixel layer its area (and its area again for
// each further band, which reads it again). Thousands of layers over a
// large document are refused as too complex before drawing starts.
inline constexpr uint64_t kMaxPsdCompositeWork = uint64_t(1) << 32;

// The document has no layers to draw: the decoder shows its image data.
struct PsdNoLayers {};

using PsdCompositeResult = std::variant<DecodedImage, ImageError, PsdNoLayers>;

// Composites the layers of the layer and mask section starting at
// `layer_section` (an offset into `file`). `budget` limits the planes held
// at once (tests pass less).
PsdCompositeResult composite_psd_layers(std::span<const uint8_t> file, const PsdHeader& header, size_t layer_section,
                                        const DecodeContext& context, uint64_t budget = kMaxPsdCompositeBytes);

}  // namespace velk::image
