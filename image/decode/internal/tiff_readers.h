// The streaming decompressors behind tiff_chunk_reader, one per compression.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "image/decode/tiff_chunk.h"

namespace velk::image::tiff_detail {

std::unique_ptr<TiffStreamReader> copy_reader(std::span<const uint8_t> bytes);
// TIFF LZW: least-significant-bit-first codes without the early width change
// when the data begins with a clear code written that way (a zero byte, then
// one whose lowest bit is set), else most-significant-bit first with it.
std::unique_ptr<TiffStreamReader> lzw_reader(std::span<const uint8_t> bytes);
// A zlib stream.
std::unique_ptr<TiffStreamReader> deflate_reader(std::span<const uint8_t> bytes);
std::unique_ptr<TiffStreamReader> packbits_reader(std::span<const uint8_t> bytes);
// An XZ stream, refused once decoding it would need more than `memory_limit`.
std::unique_ptr<TiffStreamReader> xz_reader(std::span<const uint8_t> bytes, uint64_t memory_limit);
// Zstandard frames.
std::unique_ptr<TiffStreamReader> zstd_reader(std::span<const uint8_t> bytes);

}  // namespace velk::image::tiff_detail
