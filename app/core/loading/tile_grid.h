// The grid of tiles a picture larger than the largest texture is cut into:
// rows of near-equal height, each cut into columns of near-equal width no
// wider than the tile limit. Pure arithmetic; any thread.
#pragma once

#include <cstdint>
#include <iterator>

namespace velk::app {

struct Tile {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Tile&) const = default;
};

// The tiles of a W x H picture in `rows` rows, row by row from the top and
// left to right within a row: rows x max(1, ceil(W / max_tile_width)) tiles.
class TileGrid {
 public:
  TileGrid(uint32_t width, uint32_t height, uint32_t max_tile_width, uint32_t rows);

  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Tile;
    using difference_type = std::ptrdiff_t;
    using pointer = const Tile*;
    using reference = Tile;

    iterator() = default;
    Tile operator*() const;
    iterator& operator++();
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& o) const { return row_ == o.row_ && column_ == o.column_; }

   private:
    friend class TileGrid;
    iterator(const TileGrid* grid, uint32_t row, uint32_t column) : grid_(grid), row_(row), column_(column) {}
    const TileGrid* grid_ = nullptr;
    uint32_t row_ = 0;
    uint32_t column_ = 0;
  };

  iterator begin() const { return iterator(this, 0, 0); }
  iterator end() const { return iterator(this, rows_, 0); }
  uint32_t rows() const { return rows_; }
  uint32_t columns() const { return columns_; }
  uint64_t size() const { return uint64_t(rows_) * columns_; }

 private:
  uint32_t width_, height_, rows_, columns_;
};

// A max_tile_width or rows of 0 is a broken invariant (callers pass 16,384 and
// ceil(H / 16,384), at least 1).
TileGrid tile_grid(uint32_t width, uint32_t height, uint32_t max_tile_width, uint32_t rows);

}  // namespace velk::app
