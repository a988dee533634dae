// The stages of a Photo CD picture: the PhotoYCC planes of the plain sizes,
// their 2x interpolation, and the Huffman-coded refinements that turn Base
// into 4Base and 4Base into 16Base.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

// One plane of 8-bit samples, rows packed.
struct PcdPlane {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> samples;

  uint8_t* row(uint32_t y) { return samples.data() + size_t(y) * width; }
  const uint8_t* row(uint32_t y) const { return samples.data() + size_t(y) * width; }
};

// Luma at the picture's size, the two chroma planes at half its width and
// height (or at full size once interpolated for the conversion).
struct PcdPlanes {
  PcdPlane y;
  PcdPlane c1;
  PcdPlane c2;
};

// The planes of plain size `index` (0 Base/16, 1 Base/4, 2 Base);
// decode-pcd-file-truncated when the pack passes the end of the file.
Result<PcdPlanes, ImageError> read_pcd_image_pack(std::span<const uint8_t> file, uint32_t index);

// Twice the width and height: the new samples are rounded means of their
// neighbours, the last row and column standing in beyond the edge.
PcdPlane upsample_plane_2x(const PcdPlane& plane);

// One entry of a 16-bit look-up: the value of the code the next 16 bits
// begin with and the code's length (0: no code begins so).
struct PcdCode {
  uint8_t value = 0;
  uint8_t length = 0;
};

// The luma, C1 and C2 decoding tables of one refinement level.
struct PcdHuffmanTables {
  std::array<std::vector<PcdCode>, 3> tables;  // 65536 entries each
  uint64_t end = 0;                            // the offset after the third table
};

// The three tables stored from `offset`; none when one passes the end of the
// file or holds a code longer than 16 bits.
std::optional<PcdHuffmanTables> read_pcd_huffman_tables(std::span<const uint8_t> file, uint64_t offset);

struct PcdRefinement {
  uint64_t end = 0;  // the byte offset after the level's data
  bool ok = false;   // every row read whole and the end marker found
};

// Adds the coded rows from `offset` to `planes` (interpolated to the level's
// size); rows that cannot be read leave their samples as they are.
PcdRefinement apply_pcd_refinement(std::span<const uint8_t> file, uint64_t offset, const PcdHuffmanTables& tables,
                                   PcdPlanes& planes);

}  // namespace velk::image
