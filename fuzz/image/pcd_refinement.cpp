// The Photo CD refinement reader on arbitrary bytes: the first byte sizes
// the planes, the three Huffman tables follow, then the coded rows.
#include <cstdlib>

#include "image/decode/pcd_image.h"

using namespace velk::image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::span<const uint8_t> file(data, size);
  const auto tables = read_pcd_huffman_tables(file, 1);
  if (!tables) return 0;
  if (tables->end > size) std::abort();
  const uint32_t width = 8u * (1 + (data[0] & 15)), height = 2u * (1 + (data[0] >> 4 & 7));
  const auto plane = [](uint32_t w, uint32_t h) { return PcdPlane{w, h, std::vector<uint8_t>(size_t(w) * h, 128)}; };
  PcdPlanes planes{plane(width, height), plane(width / 2, height / 2), plane(width / 2, height / 2)};
  const PcdRefinement r = apply_pcd_refinement(file, tables->end, *tables, planes);
  if (r.end > size || planes.y.samples.size() != size_t(width) * height ||
      planes.c1.samples.size() != size_t(width / 2) * (height / 2))
    std::abort();
  return 0;
}
