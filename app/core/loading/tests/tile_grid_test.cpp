/*
 * Checks the grid's arithmetic at its edges: uneven divisions, the exact tile limit, empty
 * pictures and sizes whose products need 64 bits. Tiles must meet without gaps or overlap and add
 * up to the whole picture.
 */
#include "app/core/loading/tile_grid.h"

#include <gtest/gtest.h>

#include <vector>

namespace velk::app {
namespace tile_grid_test {

std::vector<Tile> tiles(uint32_t w, uint32_t h, uint32_t t, uint32_t r) {
  std::vector<Tile> out;
  for (Tile tile : tile_grid(w, h, t, r)) out.push_back(tile);
  return out;
}

// ceil(40,000 / 16,384) is 3 columns; the starts round down to 0, 13,333 and 26,666, which leaves
// the spare pixel to the last.
TEST(TileGrid, WideRowSplitsIntoNearEqualColumns) {
  EXPECT_EQ(tiles(40'000, 1'000, 16'384, 1),
            (std::vector<Tile>{{0, 0, 13'333, 1'000}, {13'333, 0, 13'333, 1'000}, {26'666, 0, 13'334, 1'000}}));
}

TEST(TileGrid, ColumnCountAtTheLimit) {
  EXPECT_EQ(tiles(16'384, 10, 16'384, 1), (std::vector<Tile>{{0, 0, 16'384, 10}}));
  EXPECT_EQ(tiles(16'385, 10, 16'384, 1), (std::vector<Tile>{{0, 0, 8'192, 10}, {8'192, 0, 8'193, 10}}));
}

TEST(TileGrid, ZeroWidthAndRowsTallerThanThePicture) {
  // A width of 0 still yields one column, so each row has a tile.
  EXPECT_EQ(tiles(0, 5, 16'384, 1), (std::vector<Tile>{{0, 0, 0, 5}}));
  // Three rows of a picture two pixels high: one of them is empty.
  EXPECT_EQ(tiles(4, 2, 16'384, 3), (std::vector<Tile>{{0, 0, 4, 0}, {0, 0, 4, 1}, {0, 1, 4, 1}}));
}

TEST(TileGrid, RowsAndColumnsCoverTheLargestPictureExactly) {
  // 64-bit products: r x H overflows 32 bits here.
  const uint32_t w = 4'000'000'000u, h = 4'000'000'000u, rows = 244'141;
  const TileGrid grid = tile_grid(w, h, 16'384, rows);
  EXPECT_EQ(grid.columns(), 244'141u);
  uint64_t last_bottom = 0;
  uint32_t seen = 0;
  // Stops after three rows, because the whole grid has 244,141 x 244,141 tiles.
  for (auto it = grid.begin(); it != grid.end() && seen < 3 * grid.columns(); ++it, ++seen) {
    const Tile t = *it;
    // An x of 0 marks the first tile of a row, which must start where the row above ended.
    if (t.x == 0) {
      EXPECT_EQ(t.y, last_bottom);
      last_bottom = uint64_t(t.y) + t.height;
    }
    EXPECT_GE(t.height, 16'383u);
    EXPECT_LE(t.height, 16'384u);
  }
  uint64_t width_sum = 0;
  auto it = grid.begin();
  for (uint32_t c = 0; c < grid.columns(); ++c, ++it) width_sum += (*it).width;
  EXPECT_EQ(width_sum, w);
  EXPECT_EQ(grid.size(), uint64_t(rows) * 244'141u);
}

// The second argument is a pattern matched against what the dying process prints, so it depends on
// the fatal texts.
TEST(TileGridDeathTest, ZeroTileWidthOrRowsIsABrokenInvariant) {
  EXPECT_DEATH(tile_grid(100, 100, 0, 1), "tile width");
  EXPECT_DEATH(tile_grid(100, 100, 16'384, 0), "no rows");
}

}  // namespace tile_grid_test
}  // namespace velk::app
