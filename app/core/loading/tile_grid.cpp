/*
 * Computes each tile on demand from its row and column, storing no list, with the iterator
 * pointing back at a grid that must outlive it.
 */
#include "app/core/loading/tile_grid.h"

#include "kit/core/fatal.h"

namespace velk::app {
namespace {

// The start of part i of n parts of `length`, by 64-bit integer division.
uint32_t part_start(uint64_t i, uint64_t length, uint64_t n) { return uint32_t(i * length / n); }

}  // namespace

TileGrid::TileGrid(uint32_t width, uint32_t height, uint32_t max_tile_width, uint32_t rows)
    : width_(width), height_(height), rows_(rows), columns_(0) {
  if (max_tile_width == 0) fatal("tile_grid: a tile width of 0");
  if (rows == 0) fatal("tile_grid: no rows");
  // Rounds up in 64 bits, since width + max_tile_width - 1 can pass the 32-bit range.
  const uint64_t n = (uint64_t(width) + max_tile_width - 1) / max_tile_width;
  columns_ = n < 1 ? 1 : uint32_t(n);
}

Tile TileGrid::iterator::operator*() const {
  const TileGrid& g = *grid_;
  const uint32_t y = part_start(row_, g.height_, g.rows_);
  const uint32_t x = part_start(column_, g.width_, g.columns_);
  // Sizes are differences of neighbouring starts, so adjacent tiles meet exactly whatever the
  // rounding.
  return Tile{x, y, part_start(uint64_t(column_) + 1, g.width_, g.columns_) - x,
              part_start(uint64_t(row_) + 1, g.height_, g.rows_) - y};
}

TileGrid::iterator& TileGrid::iterator::operator++() {
  if (++column_ == grid_->columns_) {
    // Back to column 0, because end() is row rows_ with column 0.
    column_ = 0;
    ++row_;
  }
  return *this;
}

TileGrid tile_grid(uint32_t width, uint32_t height, uint32_t max_tile_width, uint32_t rows) {
  return TileGrid(width, height, max_tile_width, rows);
}

}  // namespace velk::app
