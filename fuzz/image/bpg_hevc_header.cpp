// Compact HEVC headers from arbitrary bytes: no crash; an accepted header has
// coding blocks of at most 64 and ends inside the input; its parameter sets
// are written without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "image/decode/bpg_hevc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velk::ByteReader reader(std::span<const uint8_t>(data, size));
  auto h = velk::image::read_bpg_hevc_header(reader);
  if (!h) return 0;
  if (reader.position() > size) std::abort();
  if (h->log2_min_luma_coding_block_size_minus3 + h->log2_diff_max_min_luma_coding_block_size > 3) std::abort();
  if (h->range_extension && *h->range_extension >= 512) std::abort();
  const uint32_t chroma = size > 0 ? data[0] % 4 : 1;
  const uint32_t depth = 8 + (size > 1 ? data[1] % 7 : 0);
  const auto sets = velk::image::write_bpg_parameter_sets(*h, chroma, depth, 1u << 20, 64, {});
  if (sets.vps.size() < 3 || sets.sps.size() < 3 || sets.vps[0] != 0x40 || sets.sps[0] != 0x42) std::abort();
  return 0;
}
