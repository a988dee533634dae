// GIF: the still (the first image on the logical screen) and the frame source
// of animated GIFs, over the library's own GIF reader and LZW decoder.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "image/decode/anim.h"
#include "image/decode/registry.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

// The largest frame the reader expands, in RGBA bytes.
inline constexpr uint64_t kGifMemoryLimit = 50'000'000;

// The first image drawn on a transparent logical screen.
Result<DecodedImage, ImageError> decode_gif(std::span<const uint8_t> bytes, const DecodeCall& call);

// The GIF frame source, whatever the number of frames; null when the header
// cannot be read or the screen is too large.
std::unique_ptr<FrameSource> open_gif_source(SharedBytes bytes);

// The logical screen size of the header.
Result<StoredSize, ImageError> probe_gif_screen(std::span<const uint8_t> bytes, uint64_t page_index);

// The format's row in the registry (registry.cpp).
extern const FormatRow kGifRow;

}  // namespace velk::image
