/*
 * Checks copy_image, which turns one or two pages into a single picture or an error text. Pages
 * come from fixture files or from hand-made cache entries and mostly pass through the copy helper;
 * the tests then look at sizes, at the colour of chosen pixels or at the whole pixel buffer.
 * Expected buffers for turned pages are built by applying an orientation to the file's stored
 * pixels. The last tests run the worker thread's entry function and check compose_orientations
 * against two orientations applied in turn.
 */
#include "app/core/loading/copy_image.h"

#include <gtest/gtest.h>

#include "app/core/tests/book_fixtures.h"
#include "image/decode.h"
#include "image/formats.h"
#include "image/orientation.h"
#include "image/switches.h"
#include "kit/core/os.h"

namespace velk::app {
namespace copy_image_test {

using image::DecodedImage;
using ImageRef = std::shared_ptr<const DecodedImage>;
using testing::loader_fixture;

// The null picture means that no cached decode is at hand, so copy_image has to read and decode
// the file.
CopyImagePage file_page(const std::string& name) { return CopyImagePage{FilePage{loader_fixture(name)}, nullptr}; }

// The file's stored pixels, its orientation not applied.
DecodedImage stored(const std::string& name) {
  auto bytes = os::read_file(loader_fixture(name));
  EXPECT_TRUE(bytes);
  auto img = image::decode_image(*bytes, image::decode_options_for_path(std::nullopt, name), image::DecodeTarget{});
  EXPECT_TRUE(img);
  return std::move(img).value();
}

// A failure is recorded here with its text and comes back as null, so callers assert the pointer
// before they use it. Tests that expect an error call copy_image themselves.
ImageRef copy(std::vector<CopyImagePage> pages, image::Orientation view, uint8_t mode) {
  auto r = copy_image(CopyImageRequest{std::move(pages), view, mode});
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return r ? *r : nullptr;
}

// Blue, green, red of the pixel at (x, y).
std::array<int, 3> bgr(const DecodedImage& img, uint32_t x, uint32_t y) {
  // Rows follow each other without padding, four bytes to a pixel: in a picture 2050 wide, (10,
  // 10) starts at byte (10 * 2050 + 10) * 4 = 82040. The cast makes the product size_t before it
  // can overflow 32 bits.
  const uint8_t* p = img.pixels.data() + (size_t(y) * img.stored_width + x) * 4;
  return {p[0], p[1], p[2]};
}
// JPEG is lossy, so wide margins stand in for an exact colour; green is not looked at.
bool reddish(const DecodedImage& img, uint32_t x, uint32_t y) {
  const auto c = bgr(img, x, y);
  return c[2] > 150 && c[0] < 100;
}
bool bluish(const DecodedImage& img, uint32_t x, uint32_t y) {
  const auto c = bgr(img, x, y);
  return c[0] > 150 && c[2] < 100;
}

// tall.jpg is 1400 x 2000. Brought down to the other page's height of 1500 it becomes 1400 * 1500
// / 2000 = 1050 wide, and short.jpg keeps its 1000 columns.
TEST(CopyImage, SpreadJoinsAtTheSmallestHeight) {
  const ImageRef img = copy({file_page("tall.jpg"), file_page("short.jpg")}, 1, kCopyJoinLeftToRight);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->stored_width, 1050u + 1000u);
  EXPECT_EQ(img->stored_height, 1500u);
  EXPECT_EQ(img->full_width, 2050u);
  EXPECT_FALSE(img->half_plane);
  EXPECT_TRUE(img->opaque);
  EXPECT_TRUE(reddish(*img, 10, 10));
  // Columns 1049 and 1050 lie on either side of the seam, so a join that is off by one column
  // fails here.
  EXPECT_TRUE(reddish(*img, 1049, 1499));
  EXPECT_TRUE(bluish(*img, 1050, 0));
}

TEST(CopyImage, RightToLeftPutsTheSecondPageOnTheLeft) {
  const ImageRef img = copy({file_page("tall.jpg"), file_page("short.jpg")}, 1, kCopyJoinRightToLeft);
  ASSERT_TRUE(img);
  EXPECT_TRUE(bluish(*img, 10, 10));
  EXPECT_TRUE(bluish(*img, 999, 10));
  EXPECT_TRUE(reddish(*img, 1000, 10));
}

// Orientation 6 is a quarter turn, which is why the 30 stored columns become 20. The view comes
// second: 6 followed by the mirror 2 equals the single orientation 5.
TEST(CopyImage, FileOrientationThenTheViews) {
  const DecodedImage raw = stored("turned6.jpg");
  ASSERT_EQ(raw.stored_width, 30u);
  const ImageRef turned = copy({file_page("turned6.jpg")}, 1, kCopyJoinLeftToRight);
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned->stored_width, 20u);
  EXPECT_EQ(turned->pixels, image::apply_orientation(6, raw).pixels);
  const ImageRef mirrored = copy({file_page("turned6.jpg")}, 2, kCopyJoinLeftToRight);
  ASSERT_TRUE(mirrored);
  EXPECT_EQ(mirrored->pixels, image::apply_orientation(5, raw).pixels);
  // A cache entry still carrying the file's orientation comes out the same.
  auto entry = std::make_shared<DecodedImage>(raw);
  entry->pending_orientation = 6;
  // The path names no fixture, so matching pixels can only have come from the entry.
  const ImageRef from_cache = copy({copy_image_page(FilePage{"/unused.jpg"}, entry)}, 2, kCopyJoinLeftToRight);
  ASSERT_TRUE(from_cache);
  EXPECT_EQ(from_cache->pixels, mirrored->pixels);
}

// In this mode the view's 6 and the second page have no effect, while the file's own orientation
// still applies: the width stays 20.
TEST(CopyImage, CopyImageIgnoresTheViewOrientation) {
  const ImageRef upright = copy({file_page("turned6.jpg")}, 1, kCopyFirstPage);
  const ImageRef turned_view = copy({file_page("turned6.jpg"), file_page("tall.jpg")}, 6, kCopyFirstPage);
  ASSERT_TRUE(upright && turned_view);
  EXPECT_EQ(turned_view->stored_width, 20u);
  EXPECT_EQ(turned_view->pixels, upright->pixels);
}

TEST(CopyImage, ReducedCacheEntryIsDecodedAgain) {
  auto reduced = std::make_shared<DecodedImage>();
  reduced->full_width = 1400, reduced->full_height = 2000;
  // 70 x 100 stored out of a full 1400 x 2000 marks the entry as reduced, so copy_image_page
  // leaves it out and the file is decoded at full size.
  reduced->stored_width = 70, reduced->stored_height = 100;
  reduced->pixels.assign(70 * 100 * 4, 0);
  const CopyImagePage page = copy_image_page(FilePage{loader_fixture("tall.jpg")}, reduced);
  EXPECT_FALSE(page.decoded);
  const ImageRef img = copy({page}, 1, kCopyFirstPage);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->stored_width, 1400u);
  EXPECT_EQ(img->stored_height, 2000u);
  // A full-size entry is used as it is.
  auto full = std::make_shared<DecodedImage>(*reduced);
  full->full_width = 70, full->full_height = 100;
  const ImageRef same = copy({copy_image_page(FilePage{"/unused.jpg"}, full)}, 1, kCopyFirstPage);
  // Comparing addresses shows that the entry itself is handed back, not a copy of its pixels.
  EXPECT_EQ(same.get(), full.get());
}

TEST(CopyImage, JoinBeyondThePictureLimitIsAnError) {
  auto wide = std::make_shared<DecodedImage>();
  // Two equal heights need no scaling, so the join would be 40,000 + 40,000 = 80,000 wide, the
  // number looked for in the error text. One row keeps the buffer at 160,000 bytes.
  wide->full_width = wide->stored_width = 40'000;
  wide->full_height = wide->stored_height = 1;
  wide->pixels.assign(40'000 * 4, 255);
  auto r = copy_image(CopyImageRequest{{{FilePage{"/a"}, wide}, {FilePage{"/b"}, wide}}, 1, kCopyJoinLeftToRight});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("80000"), std::string::npos) << r.error();
}

// The SDR-only switch is global to the process. It is tried with both starting values, once with a
// job that fails and once with one that succeeds, and put back to false for the tests that follow.
TEST(CopyImage, UnreadablePageEndsTheJobWithItsText) {
  image::set_sdr_only_decode(false);
  auto r = copy_image(CopyImageRequest{{file_page("tall.jpg"), CopyImagePage{FilePage{"/nonexistent/velk/q.jpg"}, {}}},
                                       1, kCopyJoinLeftToRight});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("q.jpg"), std::string::npos);
  EXPECT_FALSE(image::sdr_only_decode());  // restored after the decode of the first page
  image::set_sdr_only_decode(true);
  ASSERT_TRUE(copy({file_page("short.jpg")}, 1, kCopyFirstPage));
  EXPECT_TRUE(image::sdr_only_decode());
  image::set_sdr_only_decode(false);
}

TEST(CopyImage, ThreadSendsAndPostsItsResult) {
  // Static, so that the lambda below can reach it without a capture.
  static std::atomic<uint32_t> posted{0};
  UiNotifier<CopyImageResult> n{std::make_shared<Channel<CopyImageResult>>(), 1, kMsgCopyImageResult,
                                [](uintptr_t, uint32_t m) {
                                  posted = m;
                                  return true;
                                }};
  auto t = start_worker_thread("test-copy", [&] {
    copy_image_thread_main(CopyImageRequest{{file_page("short.jpg")}, 1, kCopyFirstPage}, n);
  });
  ASSERT_TRUE(t);
  t->join();
  EXPECT_EQ(posted.load(), 32'781u);
  auto r = n.channel->try_receive();
  // The outer check says that a result arrived, the inner one that the copy succeeded.
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((**r)->stored_width, 1000u);
}

TEST(ComposeOrientations, OneApplicationEqualsTheTwoInTurn) {
  // A 3 x 2 picture whose pixels all differ.
  DecodedImage img;
  img.full_width = img.stored_width = 3;
  img.full_height = img.stored_height = 2;
  // The first byte is the pixel's index, so two different arrangements of the six pixels can't
  // compare equal.
  for (uint8_t i = 0; i < 6; ++i) img.pixels.insert(img.pixels.end(), {i, uint8_t(i * 7), 0, 255});
  for (image::Orientation p = 1; p <= 8; ++p)
    for (image::Orientation v = 1; v <= 8; ++v) {
      const DecodedImage twice = image::apply_orientation(v, image::apply_orientation(p, img));
      const DecodedImage once = image::apply_orientation(compose_orientations(p, v), img);
      EXPECT_EQ(once.pixels, twice.pixels) << int(p) << " then " << int(v);
      EXPECT_EQ(once.stored_width, twice.stored_width);
    }
  // A fixed case pins the argument order, file first and view second. Rows ab / cd turned by 6
  // give ca / db, and mirrored ac / bd, which is orientation 5; the other way round would give 7.
  EXPECT_EQ(compose_orientations(6, 2), 5);
}

}  // namespace copy_image_test
}  // namespace velk::app
