// tile_grid on arbitrary sizes: the tiles cover the picture exactly, row by
// row, each no wider than the limit, neighbours differing by at most a pixel.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/core/loading/tile_grid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16) return 0;
  uint32_t v[4];
  std::memcpy(v, data, sizeof v);
  const uint32_t w = v[0], h = v[1];
  const uint32_t rows = v[3] % 64 + 1;
  // Keep the grid small enough to walk: at most 64 columns.
  const uint32_t min_tile = uint32_t(w / 64) + 1;
  const uint32_t tile = v[2] < min_tile ? min_tile : v[2];
  const velk::app::TileGrid grid = velk::app::tile_grid(w, h, tile, rows);
  uint64_t area = 0, x_end = 0, y = 0;
  uint32_t column = 0, min_w = UINT32_MAX, max_w = 0;
  for (const velk::app::Tile t : grid) {
    if (t.width > tile) __builtin_trap();
    if (column == 0) x_end = 0;
    if (t.x != x_end || t.y != y) __builtin_trap();
    x_end += t.width;
    area += uint64_t(t.width) * t.height;
    min_w = t.width < min_w ? t.width : min_w;
    max_w = t.width > max_w ? t.width : max_w;
    if (++column == grid.columns()) {
      if (x_end != w) __builtin_trap();
      column = 0;
      y += t.height;
    }
  }
  if (y != h || max_w - min_w > 1) __builtin_trap();
  if (area != uint64_t(w) * h) __builtin_trap();
  return 0;
}
