// ETC1S, the BasisLZ half of Basis Universal: the global codebooks of a KTX2
// file's supercompression data and each slice's block stream, turned into
// ETC1 blocks that the ETC decoder paints.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/decode/internal/basis_bits.h"

namespace velk::image::basis {

// One image's slices, as offsets into its level's bytes.
struct Etc1sImage {
  uint32_t flags = 0;  // 2: a predicted (video) frame
  uint32_t rgb_offset = 0, rgb_length = 0;
  uint32_t alpha_offset = 0, alpha_length = 0;
};

struct Etc1sEndpoint {
  uint8_t color5[3];
  uint8_t intensity;
};

class Etc1sCodebooks {
 public:
  // The layout of the global data for `image_count` images: header, image
  // descriptions and the four parts within its bytes; false when they are not.
  bool read_layout(std::span<const uint8_t> global, uint64_t image_count);
  const Etc1sImage& image(size_t i) const { return images_[i]; }
  size_t image_count() const { return images_.size(); }
  // Decodes the endpoint and selector codebooks and the slice tables.
  bool read_codebooks();
  // One slice of blocks_x x blocks_y blocks into ETC1 blocks, in rows.
  bool decode_slice(std::span<const uint8_t> slice, uint32_t blocks_x, uint32_t blocks_y,
                    std::vector<uint64_t>& blocks) const;

 private:
  std::span<const uint8_t> endpoint_bytes_, selector_bytes_, table_bytes_;
  uint32_t endpoint_count_ = 0, selector_count_ = 0;
  std::vector<Etc1sImage> images_;
  std::vector<Etc1sEndpoint> endpoints_;
  std::vector<uint32_t> selectors_;  // the 32 ETC1 index bits of each entry
  HuffmanTable endpoint_pred_, endpoint_delta_, selector_, selector_run_;
  uint32_t history_size_ = 0;
};

}  // namespace velk::image::basis
