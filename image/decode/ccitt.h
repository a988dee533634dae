// The bilevel fax codings of TIFF strips and tiles: Modified Huffman rows
// (compression 2), ITU-T T.4 one- and two-dimensional rows (3) and T.6 (4),
// decoded to packed rows of 1 bit per pixel, 1 for black.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "image/decode/ccitt_tables.h"

namespace velk::image {

enum class FaxCoding : uint8_t { ModifiedHuffman, T4, T6 };

// One two-dimensional row against `reference` (changing positions, the row
// starting white); fills `out` with the row's changes. False on an invalid
// or backward code, an end-of-line code inside the row or data that ends.
bool ccitt_decode_2d_row(FaxBitReader& reader, uint32_t width, std::span<const uint32_t> reference,
                         std::vector<uint32_t>& out);

// The chunk's rows, ceil(width / 8) bytes each, padded with white rows to
// `rows`; nothing when not even the first row decodes. Damage ends the chunk
// quietly at the last whole row.
std::optional<std::vector<uint8_t>> decode_fax_chunk(std::span<const uint8_t> bytes, FaxCoding coding,
                                                     bool two_dimensional, uint32_t width, uint32_t rows);

}  // namespace velk::image
