/*
 * Checks which pages around the visible ones are sent to the renderer ahead of time, and how page
 * thumbnails are sized, made and kept. The two page-list functions are tested on plain numbers,
 * then ViewerCore is run with a renderer that only records what it receives. The thumbnail tests
 * call viewer_make_thumbnail directly with decoded pages and read the result from the book's maps
 * in the model.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/pages/preupload.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"

namespace velk::app {
namespace preupload_test {

using testing::numbered_pages;
using testing::RecordingHost;
using testing::solid_page;

// The end is exclusive, and from must not exceed to: the unsigned difference would wrap to a huge
// length.
std::vector<uint64_t> range(uint64_t from, uint64_t to) {
  std::vector<uint64_t> out(to - from);
  std::iota(out.begin(), out.end(), from);
  return out;
}

TEST(Preupload, TheStripTakesTwoPagesBeforeAndFourAfterTheVisibleOnes) {
  // The visible pages 10 to 12 are both inclusive and stay in the list, so it runs from 10 - 2 = 8
  // to 12 + 4 = 16. Near either end of the book it is cut to existing pages.
  EXPECT_EQ(strip_preupload_pages(10, 12, 100), range(8, 17));
  EXPECT_EQ(strip_preupload_pages(0, 1, 100), range(0, 6));
  EXPECT_EQ(strip_preupload_pages(97, 99, 100), range(95, 100));
  EXPECT_EQ(strip_preupload_pages(0, 0, 1), range(0, 1));
}

TEST(Preupload, PagedViewsTakeTheNextSpreadThenThePreviousOne) {
  ViewerSpreads s;
  s.spreads = {{0, 1}, {1, 3}, {3, 5}, {5, 6}};
  s.current = 0;
  EXPECT_EQ(spread_preupload_pages(s), (std::vector<uint64_t>{1, 2}));
  s.current = 2;
  // Spreads are half-open page ranges. With {3, 5} shown, the next spread {5, 6} gives 5, then the
  // previous {1, 3} gives 1 and 2; the shown pages are left out.
  EXPECT_EQ(spread_preupload_pages(s), (std::vector<uint64_t>{5, 1, 2}));
  s.current = 3;
  EXPECT_EQ(spread_preupload_pages(s), (std::vector<uint64_t>{3, 4}));
  s.spreads = {{0, 1}};
  s.current = 0;
  EXPECT_TRUE(spread_preupload_pages(s).empty());
}

// Records the images the viewer hands over, in order.
class RequestRenderer final : public testing::QuietRenderer {
 public:
  // Plain pointers, compared by identity only; the test's own images vector keeps the pages alive.
  std::vector<const image::DecodedImage*> requested;
  void request_page_upload(const std::shared_ptr<const image::DecodedImage>& image) override {
    requested.push_back(image.get());
  }
};

TEST(Preupload, TheViewerSendsTheDecodedNeighboursAndSkipsErrorsAndGaps) {
  RecordingHost host;
  ViewerModel m;
  m.book.pages = numbered_pages(5);
  m.book.view.layout = kLayoutSingle;
  m.book.current = 2;
  std::vector<std::shared_ptr<const image::DecodedImage>> images;
  for (int i = 0; i < 5; ++i) images.push_back(solid_page(4, 4));
  m.book.cache.decoded_pages[m.book.pages[1]] = images[1];
  m.book.cache.decoded_pages[m.book.pages[2]] = images[2];
  m.book.cache.decoded_pages[m.book.pages[3]] = std::string("broken");
  auto renderer = std::make_unique<RequestRenderer>();
  // Taken before the move: the core then owns the renderer, but the object stays at the same
  // address.
  RequestRenderer& r = *renderer;
  m.workers.renderer = std::move(renderer);
  ViewerCore core(host, std::move(m));
  core.preupload_nearby_pages();
  // Next (3, an error) then previous (1); the shown page is the painter's.
  EXPECT_EQ(r.requested, (std::vector<const image::DecodedImage*>{images[1].get()}));
}

TEST(Thumbnail, TheBoxFollowsDpiScaleAndNarrowWindowsAndNeverEnlarges) {
  struct Case {
    uint32_t view_width, dpi, ui_scale, w, h;
    ThumbnailSize want;
  };
  // At 96 dpi and scale 100 the box is 96 x 132, and the picture keeps its proportions inside it:
  // 1000 x 5000 is held by the height, 132 / 5 = 26.4, so 26 wide. A view of width 0 still gives 1
  // x 1, not an empty image.
  const Case cases[] = {
      {1600, 96, 100, 4000, 3000, {96, 72}},
      {1600, 144, 100, 4000, 3000, {144, 108}},
      {1600, 96, 150, 4000, 3000, {144, 108}},
      {1600, 96, 100, 50, 40, {50, 40}},
      {1600, 96, 100, 3000, 4000, {96, 128}},
      {1600, 96, 100, 1000, 5000, {26, 132}},
      {200, 96, 100, 4000, 3000, {65, 49}},   // 200 DIP: 65 x 89 box
      {300, 144, 100, 4000, 3000, {98, 74}},  // 200 DIP at 144 dpi
      {0, 96, 100, 4000, 3000, {1, 1}},
      {1600, 80, 100, 4000, 3000, {96, 72}},  // below 97 counts as 96
  };
  for (const Case& c : cases)
    EXPECT_EQ(thumbnail_size(c.view_width, c.dpi, c.ui_scale, c.w, c.h), c.want)
        << c.view_width << " " << c.dpi << " " << c.w << "x" << c.h;
}

ViewerModel thumbnail_book(size_t n) {
  ViewerModel m;
  m.book.pages = numbered_pages(n);
  m.saved.config.settings.ui_scale = 100;
  return m;
}

TEST(Thumbnail, ATurnedPageIsScaledOnItsStoredPixelsThenTurnedUpright) {
  RecordingHost host;
  host.width = 1600;
  ViewerCore core(host, thumbnail_book(1));
  const PageSource page = core.pages()[0];
  core.model().book.thumbnail_requests = {core.pages()[0]};
  viewer_make_thumbnail(core, page, DecodedPage{solid_page(3000, 4000, 255, 6), nullptr});
  const auto& map = core.model().book.thumbnails;
  ASSERT_EQ(map.size(), 1u);
  const image::DecodedImage& t = *map.at(page);
  // The stored 3000 x 4000 pixels fit the box as 96 x 128; the quarter turn of orientation 6 then
  // swaps the sides, and no orientation is left pending.
  EXPECT_EQ(t.stored_width, 128u);
  EXPECT_EQ(t.stored_height, 96u);
  EXPECT_EQ(t.pending_orientation, 1);
  EXPECT_FALSE(t.half_plane);
  EXPECT_TRUE(core.model().book.thumbnail_requests.empty());
}

TEST(Thumbnail, TheMapIsEmptiedBeforeAnInsertionPast256) {
  RecordingHost host;
  ViewerCore core(host, thumbnail_book(258));
  const auto image = solid_page(8, 8);
  // The count is tested before the insertion, so 256 entries still accept one more and the map
  // peaks at 257. All pages share one image here, which shows that entries are keyed by page.
  for (size_t i = 0; i < 257; ++i) viewer_make_thumbnail(core, core.pages()[i], DecodedPage{image, nullptr});
  EXPECT_EQ(core.model().book.thumbnails.size(), 257u);
  viewer_make_thumbnail(core, core.pages()[257], DecodedPage{image, nullptr});
  ASSERT_EQ(core.model().book.thumbnails.size(), 1u);
  EXPECT_TRUE(core.model().book.thumbnails.contains(core.pages()[257]));
}

}  // namespace preupload_test
}  // namespace velk::app
