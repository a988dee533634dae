/*
 * Checks two calculations for pages too large to show from one decode. detail_target must say
 * whether a page deserves a sharper version and at what size, and piece_tiles must cut the wanted
 * part of that version into 1024-pixel tiles, ordered by nearness to a focus point. The first test
 * is a table of named cases, the second compares whole tile lists.
 */
#include "app/core/page_pieces.h"

#include <gtest/gtest.h>

namespace velk::app {
namespace {

using image::ImageFormat;

TEST(PageDetail, OnlyPagesBeyondTheLimitsInRegionFormatsOrVectorPagesAskForDetail) {
  struct Case {
    const char* what;
    DetailPage page;
    Orientation view;
    std::optional<PageSize> want;
  };
  // A 100000 x 2000 page is held at 65535 x 1310.
  const auto wide = [](ImageFormat f, float scale, bool turned = false) {
    // The shown size is the held decode times scale. Turning swaps only the shown sides, as the
    // page's own sizes are given before the view's orientation.
    DetailPage p{100000, 2000, 65535, 1310, 1, f, 65535 * scale, 1310 * scale};
    if (turned) std::swap(p.shown_width, p.shown_height);
    return p;
  };
  // At 1.06 the target is 65535 x 1.06 = 69467 by 1310 x 1.06 = 1389, rounded. At 4.0 the width
  // stops at the full 100000 and the height follows the shown ratio, 100000 x 1310 / 65535 = 1999,
  // not the page's own 2000.
  const Case cases[] = {
      {"PNG shown 1.05 x its decode", wide(ImageFormat::Png, 1.05f), 1, std::nullopt},
      {"PNG shown 1.06 x its decode", wide(ImageFormat::Png, 1.06f), 1, PageSize{69467, 1389}},
      {"the same as WebP", wide(ImageFormat::WebP, 2.0f), 1, std::nullopt},
      {"PNG turned on screen by a 90-degree view", wide(ImageFormat::Png, 1.06f, true), 6, PageSize{69467, 1389}},
      {"PNG shown beyond its full size", wide(ImageFormat::Png, 4.0f), 1, PageSize{100000, 1999}},
      {"SVG at 3 x", DetailPage{300, 200, 300, 200, 1, ImageFormat::Svg, 900, 600}, 1, PageSize{900, 600}},
      {"SVG at 1 x", DetailPage{300, 200, 300, 200, 1, ImageFormat::Svg, 300, 200}, 1, std::nullopt},
      {"3000 x 2000 JPEG at 400 %", DetailPage{3000, 2000, 3000, 2000, 1, ImageFormat::Jpeg, 12000, 8000}, 1,
       std::nullopt},
      {"a shown side under a pixel", DetailPage{300, 200, 300, 200, 1, ImageFormat::Svg, 900, 0.5f}, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<PageSize> got = detail_target(c.page, c.view);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
    if (!got) continue;
    EXPECT_EQ(got->width, c.want->width) << c.what;
    EXPECT_EQ(got->height, c.want->height) << c.what;
  }
}

TEST(PageDetail, TilesOnTheAlignedGridNearestTheFocusFirstTiesRowMajor) {
  // The area spans x 1000 to 3500 and y 0 to 1200, so it touches columns 0 to 3 and rows 0 and 1
  // of the grid: eight whole tiles, starting left of the area itself.
  const std::vector<PieceTile> tiles = piece_tiles(ImageRect{1000, 0, 2500, 1200}, PageSize{5000, 3000}, 2048, 1024);
  std::vector<std::pair<uint32_t, uint32_t>> at;
  for (const PieceTile& t : tiles) at.emplace_back(t.x, t.y);
  // Columns 1 and 2 and rows 0 and 1 lie equally near (2048, 1024).
  const std::vector<std::pair<uint32_t, uint32_t>> want = {{1024, 0}, {2048, 0}, {1024, 1024}, {2048, 1024},
                                                           {0, 0},    {3072, 0}, {0, 1024},    {3072, 1024}};
  EXPECT_EQ(at, want);
  for (const PieceTile& t : tiles) EXPECT_EQ(t, (PieceTile{t.x, t.y, 1024, 1024, 5000, 3000}));
  // Clipped to the target: the corner tile of a 3500 x 1200 target.
  const std::vector<PieceTile> clipped = piece_tiles(ImageRect{1000, 0, 2500, 1200}, PageSize{3500, 1200}, 0, 0);
  ASSERT_EQ(clipped.size(), 8u);
  // The focus at the origin puts the far corner last. It keeps 3500 - 3072 = 428 by 1200 - 1024 =
  // 176 pixels.
  EXPECT_EQ(clipped.back(), (PieceTile{3072, 1024, 428, 176, 3500, 1200}));
  EXPECT_TRUE(piece_tiles(ImageRect{0, 0, 0, 10}, PageSize{100, 100}, 0, 0).empty());
}

}  // namespace
}  // namespace velk::app
