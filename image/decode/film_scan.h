// DPX and Cineon film scans: the rows of the two formats, their size probe,
// the orientation the header declares, and the decoder with its stages.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "image/decode/film_scan_header.h"
#include "image/decode/registry.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

Result<StoredSize, ImageError> probe_film_scan(std::span<const uint8_t> bytes, uint64_t page_index);

// The whole file to B G R A pixels; log-encoded scans with codes above white
// also keep a half-float plane.
Result<DecodedImage, ImageError> decode_film_scan(std::span<const uint8_t> bytes, const DecodeCall& call);

// Bytes that `samples` samples take in the header's depth and packing.
Result<uint64_t, ImageError> film_scan_row_bytes(const FilmScanHeader& h, uint64_t samples);

// `count` samples unpacked from `bytes` (at least film_scan_row_bytes of
// them) into `out`.
void unpack_film_scan_samples(const FilmScanHeader& h, std::span<const uint8_t> bytes, uint16_t* out, size_t count);

ImageError msg_decode_film_scan_truncated(std::string_view format);

// The formats' rows in the registry (registry.cpp).
extern const FormatRow kDpxRow;
extern const FormatRow kCineonRow;

}  // namespace velk::image
