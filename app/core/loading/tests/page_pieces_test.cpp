#include "app/core/loading/page_pieces.h"

#include <gtest/gtest.h>

#include "app/core/book/book_open.h"
#include "app/core/loading/loader.h"
#include "app/core/loading/strip_plan.h"
#include "app/core/tests/book_fixtures.h"
#include "image/image_size.h"
#include "image/region_formats.h"
#include "image/switches.h"
#include "image/tests/page_fixtures.h"

namespace velk::app {
namespace page_pieces_test {

using image::ImageFormat;
using testing::loader_fixture;

TEST(PageDetail, OnlyPagesBeyondTheLimitsInRegionFormatsOrVectorPagesAskForDetail) {
  struct Case {
    const char* what;
    DetailPage page;
    Orientation view;
    std::optional<PageSize> want;
  };
  // A 100000 x 2000 page is held at 65535 x 1310.
  const auto wide = [](ImageFormat f, float scale, bool turned = false) {
    DetailPage p{100000, 2000, 65535, 1310, 1, f, 65535 * scale, 1310 * scale};
    if (turned) std::swap(p.shown_width, p.shown_height);
    return p;
  };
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
  EXPECT_EQ(clipped.back(), (PieceTile{3072, 1024, 428, 176, 3500, 1200}));
  EXPECT_TRUE(piece_tiles(ImageRect{0, 0, 0, 10}, PageSize{100, 100}, 0, 0).empty());
}

// The loader's result for a job, decoded or failed with the message.
std::shared_ptr<const image::DecodedImage> run_decode(const LoaderJob& job, uint8_t* format = nullptr) {
  const LoaderResult r = run_loader_job(job, LoaderColorSettings{});
  if (format) *format = r.format;
  const auto* page = std::get_if<DecodedPage>(&r.outcome);
  EXPECT_TRUE(page) << std::get<std::string>(r.outcome);
  return page ? page->image : nullptr;
}

// B G R A of a decoded image's pixel.
std::array<uint8_t, 3> bgr_at(const image::DecodedImage& image, uint32_t x, uint32_t y) {
  const size_t i = (size_t(y) * image.stored_width + x) * 4;
  return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]};
}
constexpr std::array<uint8_t, 3> kRed{0, 0, 255}, kLime{0, 255, 0}, kBlue{255, 0, 0};

// The page's whole decode, the detail rule over it shown at full size, and
// the region jobs of its tiles: what the viewer does for a page too large to
// hold whole.
struct RegionPath {
  std::shared_ptr<const image::DecodedImage> whole;
  std::optional<PageSize> target;
  std::vector<PieceTile> tiles;
  std::vector<std::shared_ptr<const image::DecodedImage>> pieces;
};
RegionPath region_path(const PageSource& page, PageSize decode, const ImageRect& visible, double fx, double fy) {
  RegionPath out;
  LoaderJob job;
  job.source = page;
  job.view_width = decode.width;
  job.view_height = decode.height;
  uint8_t format = kFormatUnknown;
  out.whole = run_decode(job, &format);
  if (!out.whole) return out;
  EXPECT_EQ(format, uint8_t(ImageFormat::Png));
  const image::DecodedImage& w = *out.whole;
  const DetailPage detail{w.full_width,          w.full_height, w.stored_width, w.stored_height, 1,
                          ImageFormat(format),   float(w.full_width), float(w.full_height)};
  out.target = detail_target(detail, 1);
  if (!out.target) return out;
  out.tiles = piece_tiles(visible, *out.target, fx, fy);
  for (const PieceTile& t : out.tiles) {
    LoaderJob piece;
    piece.source = page;
    piece.region = image::PageRegion{t.x, t.y, t.width, t.height, t.target_width, t.target_height};
    out.pieces.push_back(run_decode(piece));
  }
  return out;
}

// As at the program's start: a page beyond the in-memory limits decodes
// into a canvas mapped in the temporary folder, which its regions read.
class PageRegions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    image::set_canvas_temp_folder(folder_.path());
  }
  void TearDown() override { image::set_canvas_temp_folder(std::nullopt); }

 private:
  image::testing::CanvasFolder folder_;
};

TEST_F(PageRegions, AWidePngIsDecodedWholeWithinTheLimitsAndItsTilesAtFullSize) {
  ASSERT_TRUE(image::decodes_regions(ImageFormat::Png));
  // Fitted in a 1000 x 800 page area, then shown at full size.
  const RegionPath p = region_path(FilePage{loader_fixture("wide.png")}, PageSize{1000, 800},
                                   ImageRect{34000, 0, 2000, 64}, 35000, 32);
  ASSERT_TRUE(p.whole);
  EXPECT_EQ(p.whole->full_width, 70000u);
  // Decoded near the area's width, never at its full size.
  EXPECT_GE(p.whole->stored_width, 1000u);
  EXPECT_LT(p.whole->stored_width, 2000u);
  ASSERT_EQ(p.target, (PageSize{70000, 64}));
  // The tile holding the focus first, then the nearer neighbour.
  std::vector<uint32_t> xs;
  for (const PieceTile& t : p.tiles) xs.push_back(t.x);
  EXPECT_EQ(xs, (std::vector<uint32_t>{34816, 33792, 35840}));
  ASSERT_EQ(p.pieces.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(p.pieces[i]);
    EXPECT_EQ(p.pieces[i]->stored_width, 1024u);
    EXPECT_EQ(p.pieces[i]->stored_height, 64u);
  }
  // The colour edge at x 35000 lies at column 184 of the first tile.
  EXPECT_EQ(bgr_at(*p.pieces[0], 183, 10), kRed);
  EXPECT_EQ(bgr_at(*p.pieces[0], 184, 10), kBlue);
  EXPECT_EQ(bgr_at(*p.pieces[1], 1023, 63), kRed);
  EXPECT_EQ(bgr_at(*p.pieces[2], 0, 0), kBlue);
}

TEST_F(PageRegions, ATallStripPageOfACbzGoesThroughTheRegionPathItsShortPageDoesNot) {
  auto opened = open_book_path(loader_fixture("strips.cbz"));
  ASSERT_TRUE(opened) << opened.error().message;
  ASSERT_EQ(opened->pages.size(), 2u);
  // In a strip 1000 pixels wide the 200 x 70000 page shows at its own size,
  // decoded within the in-memory limits.
  const PageSize decode =
      strip_decode_size(StripPageSize{1, 200, 70000}, 1000, FitMode::Window, 1, 1, PageSize{200, 70000});
  EXPECT_TRUE(image::fits_in_memory(decode.width, decode.height));
  EXPECT_LT(decode.height, 70000u);
  const RegionPath tall = region_path(opened->pages[0], decode, ImageRect{0, 40000, 200, 800}, 100, 40400);
  ASSERT_TRUE(tall.whole);
  EXPECT_TRUE(image::fits_in_memory(tall.whole->stored_width, tall.whole->stored_height));
  EXPECT_LE(tall.whole->stored_height, decode.height);
  EXPECT_GT(tall.whole->stored_height, decode.height / 2);
  ASSERT_EQ(tall.target, (PageSize{200, 70000}));
  ASSERT_EQ(tall.tiles, (std::vector<PieceTile>{{0, 39936, 200, 1024, 200, 70000}}));
  ASSERT_TRUE(tall.pieces[0]);
  EXPECT_EQ(tall.pieces[0]->stored_height, 1024u);
  // The edge at y 40400 is row 464 of the piece.
  EXPECT_EQ(bgr_at(*tall.pieces[0], 50, 463), kRed);
  EXPECT_EQ(bgr_at(*tall.pieces[0], 50, 464), kLime);
  // Held whole, the 200 x 3000 page asks for no detail.
  const RegionPath short_page = region_path(opened->pages[1], PageSize{200, 3000}, ImageRect{0, 0, 200, 800}, 100, 400);
  ASSERT_TRUE(short_page.whole);
  EXPECT_EQ(bgr_at(*short_page.whole, 10, 2999), kBlue);
  EXPECT_FALSE(short_page.target);
}

}  // namespace page_pieces_test
}  // namespace velk::app
