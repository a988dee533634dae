// The TIFF chunk codecs decoded a chunk at a time: JPEG (with the page's
// JPEGTables), old-style JPEG (a patched or synthesised stream), the page's
// own YCbCr conversion, ThunderScan, SGI LogL and LogLuv, and WebP.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "image/decode/tiff_page_info.h"

namespace velk::image {

// A copy of an old-style JPEG stream whose baseline scan header claims
// spectral selection 0..63 and no successive approximation.
std::vector<uint8_t> patch_old_jpeg_scan_header(std::span<const uint8_t> stream);

// A whole JPEG stream built around raw entropy-coded chunk data from the
// page's quantisation and Huffman tables; nothing without them.
std::optional<std::vector<uint8_t>> synthesize_old_jpeg_stream(const TiffPageInfo& info,
                                                               std::span<const uint8_t> chunk, uint64_t rows);

// The first slice followed by the second.
std::vector<uint8_t> join_byte_slices(std::span<const uint8_t> a, std::span<const uint8_t> b);

// Pixels of n bytes widened in place to m bytes, the added ones 255; no
// change when m <= n.
void widen_samples(std::vector<uint8_t>& pixels, size_t n, size_t m);

// A JPEG stream to chunk_width x rows pixels of decoded_samples bytes; a
// stream wider or taller than the nominal chunk is refused, a smaller one
// fills the top-left part. Nothing on any failure.
std::optional<std::vector<uint8_t>> tiff_decode_jpeg_chunk(const TiffPageInfo& info, uint64_t width, uint64_t rows,
                                                           std::span<const uint8_t> stream);

// ThunderScan 4-bit rows of ceil(width / 2) bytes.
std::vector<uint8_t> decode_thunderscan(std::span<const uint8_t> chunk, uint64_t width, uint64_t rows);

// SGI Log run-length rows to floats: Y, or X, Y, Z when `luv`. Nothing when
// the data ends before the rows do.
std::optional<std::vector<float>> decode_sgi_log_rle(std::span<const uint8_t> chunk, uint64_t width, uint64_t rows,
                                                     bool luv);

// SGI LogLuv24 pixels to floats: X, Y, Z per pixel, or Y alone when
// `y_only`; pixels without data are zero.
std::optional<std::vector<float>> decode_sgi_log24(std::span<const uint8_t> chunk, uint64_t pixels, bool y_only);

// The LogLuv conversions of single values.
float log_l16_to_y(uint16_t value);
void log_luv32_to_xyz(uint32_t value, float xyz[3]);
void log_luv24_to_xyz(uint32_t value, float xyz[3]);

// A WebP chunk to width x rows pixels of RGB (fewer than 4 samples) or
// RGBA, widened to the page's samples.
std::optional<std::vector<uint8_t>> decode_webp_chunk(const TiffPageInfo& info, uint64_t rows,
                                                      std::span<const uint8_t> chunk);

}  // namespace velk::image
