// Our Basis Universal transcoder: the level 0 (layer 0, face 0) of a
// Basis-coded KTX2 file, ETC1S (BasisLZ) or UASTC, into RGBA pixels. Pure
// and thread-safe; every size, index and offset read is checked.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace velk::image {

struct BasisInfo {
  uint32_t width = 0, height = 0;  // the image size, not rounded to blocks
  bool hdr = false;                // UASTC HDR: pixels are half floats
  bool two_channel = false;        // the second channel travels in alpha
};

// What the file holds, or nothing when it is no Basis file we read.
std::optional<BasisInfo> basis_file_info(std::span<const uint8_t> file);

// The transcode's outcomes, numbered as the bridge reports them.
enum class BasisStatus : int32_t { Done = 0, Rejected = 1, CannotStart = 2, LevelFailed = 3 };

// Level 0 into `out`: pixel_count RGBA8 pixels, or RGBA halves with
// `half_float` (which HDR files need and LDR files refuse).
BasisStatus basis_transcode_level(std::span<const uint8_t> file, bool half_float, void* out, uint64_t pixel_count);

}  // namespace velk::image
