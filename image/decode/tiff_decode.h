// The TIFF decoder: one page (an IFD of the chain) to a decoded image. A page
// too large for a canvas in memory is read from its smallest sufficient
// reduced copy, else reduced band by band while it decodes; old-style JPEG
// pages are decoded from their interchange stream when it is whole; chunky
// pages go through the chunk scheduler, planar ones plane by plane. The
// reported full size is always the page's own.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/decode/registry.h"
#include "image/decode/tiff_page_info.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

// A mapped canvas, when the page needs one, is made in `context`.
Result<DecodedImage, ImageError> decode_tiff(std::span<const uint8_t> bytes, uint64_t page_index,
                                             const DecodeTarget& target, const DecodeContext& context = DecodeContext{});
// The registry's form.
Result<DecodedImage, ImageError> decode_tiff(std::span<const uint8_t> bytes, const DecodeCall& call);

// Regions of a page shown at dw x dh: the page description to read them
// from (the smallest reduced copy at least that large, else the page).
Result<TiffPageInfo, ImageError> tiff_region_page(std::span<const uint8_t> bytes, uint64_t page_index, uint32_t dw,
                                                  uint32_t dh);

// Whether a region of the page is decoded from the chunks meeting it; planar,
// SGI Log pages and chunks above 16 MiB take the full-decode path instead.
bool tiff_region_by_chunks(const TiffPageInfo& info);

// The w x h pixels at (x, y) of the page (B G R A, premultiplied), from the
// strips or tiles meeting them; decode-tiff-could-not-decode when none lands.
Result<std::vector<uint8_t>, ImageError> decode_tiff_window(const TiffPageInfo& info, uint64_t x, uint64_t y,
                                                            uint64_t w, uint64_t h);

}  // namespace velk::image
