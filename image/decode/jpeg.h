// JPEG files through libjpeg-turbo: the decoder of the dispatch, the scaled
// decompression that decoders of embedded JPEG data reuse, the size-only
// header read of the probes, and the old-style JPEG tables of TIFF files.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "image/decode/internal/cancel_poll.h"
#include "image/decode/registry.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "image/image_size.h"
#include "kit/core/result.h"

namespace velk::image {

// The whole file at the smallest scale that covers the target, with the
// half-float plane of its HDR gain map when the display wants HDR.
Result<DecodedImage, ImageError> decode_jpeg(std::span<const uint8_t> bytes, const DecodeCall& call);

// JPEG data at the smallest of 1/8, 1/4, 3/8, 1/2, 1/1 that covers the target
// (the largest within the size limits without one), as opaque B G R A.
// Never looks at gain maps. `poll` is asked between bands of rows (and while
// a progressive file's scans are read); a stop gives decode-cancelled.
Result<DecodedImage, ImageError> decompress_jpeg_scaled(std::span<const uint8_t> bytes, const DecodeTarget& target,
                                                        const CancelPoll& poll = {});

// Width and height from the header alone.
Result<ImageSize, ImageError> read_jpeg_header(std::span<const uint8_t> bytes);

// The probe's row: the header size, checked as a declared size.
Result<StoredSize, ImageError> probe_jpeg(std::span<const uint8_t> bytes, uint64_t page_index);

// A Huffman table of a TIFF file at `offset`: 16 code counts and their
// symbols, viewed in place; none unless it lies wholly inside the file.
std::optional<std::span<const uint8_t>> read_jpeg_huffman_table(std::span<const uint8_t> file, uint64_t offset);

// The 64 quantiser bytes at `offset`, viewed in place; none unless inside.
std::optional<std::span<const uint8_t>> read_jpeg_quant_table(std::span<const uint8_t> file, uint64_t offset);

// The format's row in the registry (registry.cpp).
extern const FormatRow kJpegRow;

}  // namespace velk::image
