// Regions of zoomed pages: JPEG cropped on its iMCU grid and compared with
// djpeg, JPEG 2000 at a reduced level compared with OpenJPEG's tool, SVG
// drawn again, one decode for many regions of a page that needed a mapped
// canvas, and no canvas shared between different sources.
#include "image/page_region.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>

#include "image/decode.h"
#include "image/decode/internal/page_region.h"
#include "image/decode/metafile.h"
#include "image/decode/png.h"
#include "image/decode/registry.h"
#include "image/decode_context.h"
#include "image/hash.h"
#include "image/messages.h"
#include "image/switches.h"
#include "image/tests/page_fixtures.h"

namespace velk::image {
namespace page_decode_test {

using namespace testing;

// ---- the JPEG crop ----

TEST(PageRegion, JpegCropStartsOnTheScaledImcuGrid) {
  struct Case {
    int subsampling;
    uint32_t dw, dh, x;
    tj::ScalingFactor scale;
    uint32_t x0;  // floor(sw * x / dw) - 1, lowered to the grid
  } cases[] = {
      {tj::kSamp420, 800, 600, 203, {1, 2}, 200},   // grid of 8
      {tj::kSamp420, 700, 525, 203, {1, 2}, 224},   // 800 * 203 / 700 = 232, less one
      {tj::kSamp420, 1600, 1200, 203, {1, 1}, 192},  // grid of 16
      {tj::kSamp411, 400, 300, 203, {1, 4}, 200},   // 32 / 4 = 8
      {tj::kSamp444, 200, 150, 57, {1, 8}, 56},     // grid of 1
      {tj::kSamp422, 600, 450, 5, {3, 8}, 0},       // ceil(16 * 3 / 8) = 6
      {tj::kSamp422, 600, 450, 100, {3, 8}, 96},
      {tj::kSampGray, 800, 600, 0, {1, 2}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "dw " << c.dw << " x " << c.x);
    const AreaRect rect{c.x, 10, 100, 50};
    const auto crop = page_detail::plan_jpeg_crop(1600, 1200, c.subsampling, c.dw, c.dh, rect);
    EXPECT_EQ(crop.scale, c.scale);
    EXPECT_EQ(crop.x0, c.x0);
    const uint32_t sw = tj::scaled(1600, crop.scale);
    // The crop covers what the area weights of the rectangle touch.
    EXPECT_GE(uint64_t(crop.x1) * c.dw, uint64_t(sw) * (c.x + rect.width));
    EXPECT_LE(crop.x1, sw);
  }
}

struct JpegRegionCase {
  const char* file;
  const char* reference;  // djpeg's decode at the scale the target gets
  PageRegion region;
};

TEST(PageRegion, JpegRegionMatchesTheSameRectangleOfAFullDecode) {
  const JpegRegionCase cases[] = {
      {"detail-420.jpg", "detail-420-half.ppm", {203, 117, 160, 90, 800, 600}},
      {"detail-420.jpg", "detail-420-half.ppm", {0, 0, 64, 64, 800, 600}},
      {"detail-420.jpg", "detail-420-half.ppm", {700, 550, 100, 50, 800, 600}},  // the corner
      {"detail-411.jpg", "detail-411-quarter.ppm", {77, 33, 120, 80, 400, 300}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.file << " at " << c.region.x << "," << c.region.y);
    const Bytes jpeg = page_fixture(c.file);
    const Reference ref = page_reference(c.reference);
    ASSERT_EQ(ref.width, c.region.target_width);
    auto region = decode_page_region(jpeg, DecodeOptions{}, c.region);
    ASSERT_TRUE(region.ok()) << region.error().text;
    EXPECT_EQ(region->stored_width, c.region.width);
    EXPECT_EQ(region->stored_height, c.region.height);
    EXPECT_EQ(region->full_width, c.region.width);
    EXPECT_EQ(region->pending_orientation, 1);
    EXPECT_TRUE(region->opaque);
    EXPECT_FALSE(region->half_plane);
    EXPECT_LE(max_difference(*region, ref, c.region.x, c.region.y), 2);
  }
}

TEST(PageRegion, JpegRegionBetweenScalesIsTheScaledRectangleOfTheNextLargerScale) {
  // 700 x 525 is served from the 1/2 decode, area-scaled by 7/8.
  const Bytes jpeg = page_fixture("detail-420.jpg");
  const AreaRect rect{350, 200, 120, 80};
  const DecodedImage expected = crop_scale_image(image_of(page_reference("detail-420-half.ppm")), 700, 525, rect);
  auto region = decode_page_region(jpeg, DecodeOptions{}, {rect.x, rect.y, rect.width, rect.height, 700, 525});
  ASSERT_TRUE(region.ok()) << region.error().text;
  Reference want{expected.stored_width, expected.stored_height, Bytes(expected.pixels.begin(), expected.pixels.end())};
  EXPECT_LE(max_difference(*region, want, 0, 0), 2);
}

// ---- JPEG 2000 ----

TEST(PageRegion, Jpeg2000RegionAtAReducedLevelMatchesOpenJpeg) {
  const Bytes jp2 = page_fixture("levels6.jp2");
  const Reference ref = page_reference("levels6-r1.ppm");  // 320 x 240
  const PageRegion region{101, 67, 90, 50, 320, 240};
  auto out = decode_page_region(jp2, DecodeOptions{}, region);
  ASSERT_TRUE(out.ok()) << out.error().text;
  EXPECT_EQ(out->stored_width, 90u);
  EXPECT_EQ(out->stored_height, 50u);
  EXPECT_LE(max_difference(*out, ref, region.x, region.y), 1);
}

TEST(PageRegion, Jpeg2000WithFewerLevelsThanTheTargetAllowsStillDecodes) {
  // A 40 x 30 target asks for four levels down; the codestream has two.
  const Bytes j2k = page_fixture("levels2.j2k");
  const DecodedImage expected =
      crop_scale_image(image_of(page_reference("levels2.ppm")), 40, 30, AreaRect{5, 5, 20, 20});
  auto out = decode_page_region(j2k, DecodeOptions{}, {5, 5, 20, 20, 40, 30});
  ASSERT_TRUE(out.ok()) << out.error().text;
  ASSERT_EQ(out->stored_width, 20u);
  ASSERT_EQ(out->stored_height, 20u);
  // The reduced level is a wavelet low pass, the expectation a box filter.
  uint64_t total = 0;
  for (size_t i = 0; i < out->pixels.size(); ++i) total += std::abs(int(out->pixels[i]) - int(expected.pixels[i]));
  EXPECT_LT(double(total) / double(out->pixels.size()), 6.0);
}

// ---- formats that refuse and formats drawn again ----

TEST(PageRegion, FormatsThatCannotBeDrawnInPartsRefuse) {
  for (const char* name : {"page.gif", "page.webp"}) {
    SCOPED_TRACE(name);
    auto out = decode_page_region(page_fixture(name), DecodeOptions{}, {0, 0, 10, 10, 64, 48});
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().id, ImageMsg::DecodeNotScalable);
  }
}

TEST(PageRegion, SvgIsDrawnAgainUnclampedAtTheTargetScale) {
  // The 100 x 50 document at 1000 x 500: its halves meet at x = 500.
  auto out = decode_page_region(page_fixture("halves.svg"), DecodeOptions{}, {450, 100, 100, 20, 1000, 500});
  ASSERT_TRUE(out.ok()) << out.error().text;
  EXPECT_EQ(out->stored_width, 100u);
  EXPECT_EQ(out->stored_height, 20u);
  EXPECT_EQ(out->full_width, 100u);
  EXPECT_EQ(out->full_height, 50u);
  EXPECT_TRUE(out->opaque);
  const auto pixel = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = &out->pixels[(size_t(y) * out->stored_width + x) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(pixel(10, 5), (std::array<int, 4>{0, 0, 255, 255}));  // red, as B G R A
  EXPECT_EQ(pixel(48, 19), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(52, 0), (std::array<int, 4>{255, 0, 0, 255}));  // blue
}

TEST(PageRegion, TiffRegionsAreReadFromTheStripsThatMeetThem) {
  auto out = decode_page_region(page_fixture("page.tif"), DecodeOptions{}, {0, 0, 10, 10, 40, 30});
  ASSERT_TRUE(out.ok()) << out.error().text;
  EXPECT_EQ(out->stored_width, 10u);
  EXPECT_EQ(out->stored_height, 10u);
  for (size_t i = 0; i < out->pixels.size(); i += 4)
    ASSERT_EQ((std::array<uint8_t, 4>{out->pixels[i], out->pixels[i + 1], out->pixels[i + 2], out->pixels[i + 3]}),
              (std::array<uint8_t, 4>{0x99, 0x66, 0x33, 0xFF}));
}

// A drawing backend that records what it is asked to draw and fills the
// bitmap with one colour.
struct DrawCall {
  uint32_t width = 0, height = 0;
  MetafileDrawRect rect;
  int opens = 0, disposes = 0;
};
DrawCall g_draw;
int g_metafile_handle;

const MetafileBackend kRecordingBackend{
    [] { return int32_t(0); },
    [](const uint8_t*, uint32_t, void** out) {
      ++g_draw.opens;
      *out = &g_metafile_handle;
      return int32_t(0);
    },
    [](void*, MetafileFrame* f) {
      *f = MetafileFrame{1001, 500, 960, 960};  // 100.1 x 50 pixels at 96 DPI
      return int32_t(0);
    },
    [](void*, uint32_t w, uint32_t h, const MetafileDrawRect* r, uint8_t* pixels) {
      g_draw.width = w, g_draw.height = h, g_draw.rect = *r;
      for (size_t i = 0; i < size_t(w) * h; ++i) pixels[i * 4 + 1] = 200, pixels[i * 4 + 3] = 255;
      return int32_t(0);
    },
    [](void*) { ++g_draw.disposes; },
};

Bytes emf_header() {
  Bytes b(88, 0);
  b[0] = 1;
  b[40] = ' ', b[41] = 'E', b[42] = 'M', b[43] = 'F';
  return b;
}

TEST(PageRegion, MetafilesAreDrawnAgainOverTheWholeTarget) {
  g_draw = DrawCall{};
  const MetafileBackend* previous = set_metafile_backend(&kRecordingBackend);
  auto out = decode_page_region(emf_header(), DecodeOptions{}, {300, 40, 64, 0, 2000, 1000});
  set_metafile_backend(previous);
  ASSERT_TRUE(out.ok()) << out.error().text;
  EXPECT_EQ(g_draw.width, 64u);
  EXPECT_EQ(g_draw.height, 1u);  // an empty side is one pixel
  EXPECT_FLOAT_EQ(g_draw.rect.x, -300);
  EXPECT_FLOAT_EQ(g_draw.rect.y, -40);
  EXPECT_FLOAT_EQ(g_draw.rect.width, 2000);  // unclamped, larger than the metafile
  EXPECT_FLOAT_EQ(g_draw.rect.height, 1000);
  EXPECT_EQ(out->stored_width, 64u);
  EXPECT_EQ(out->full_width, 100u);  // rounded to the nearest pixel
  EXPECT_EQ(out->full_height, 50u);
  EXPECT_TRUE(out->opaque);
  EXPECT_EQ(out->pixels[1], 200);
  EXPECT_EQ(g_draw.disposes, g_draw.opens);
  EXPECT_EQ(g_draw.opens, 1);
}

TEST(PageRegion, MetafilesWithoutADrawingBackendAnswerItsError) {
  const MetafileBackend* previous = set_metafile_backend(nullptr);
  auto region = decode_page_region(emf_header(), DecodeOptions{}, {0, 0, 1, 1, 1, 1});
  auto whole = decode_image(emf_header(), DecodeOptions{}, DecodeTarget{});
  set_metafile_backend(previous);
  ASSERT_FALSE(region.ok());
  ASSERT_FALSE(whole.ok());
  EXPECT_EQ(region.error().text, whole.error().text);
}

// ---- crop and scale ----

TEST(PageRegion, CropScaleClampsTargetAndRectangle) {
  // A 4 x 4 picture whose pixel (x, y) is x + 10 y in every channel.
  DecodedImage image;
  image.stored_width = image.full_width = 4;
  image.stored_height = image.full_height = 4;
  for (uint8_t y = 0; y < 4; ++y)
    for (uint8_t x = 0; x < 4; ++x) image.pixels.insert(image.pixels.end(), 4, uint8_t(x + 10 * y));
  struct Case {
    uint32_t tw, th;
    AreaRect rect;
    uint32_t w, h;
    uint8_t first;  // the region's first pixel
  } cases[] = {
      {4, 4, {1, 2, 2, 2}, 2, 2, 21},
      {8, 8, {1, 2, 2, 2}, 2, 2, 21},    // never enlarged
      {4, 4, {9, 9, 5, 5}, 1, 1, 33},    // x and y to the last pixel
      {4, 4, {0, 0, 0, 0}, 1, 1, 0},     // an empty rectangle is one pixel
      {4, 4, {2, 0, 99, 1}, 2, 1, 2},    // the width to the target's edge
      {0, 0, {0, 0, 3, 3}, 1, 1, 0},     // a zero target is 1 x 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.tw << " " << c.rect.x << "," << c.rect.y);
    const DecodedImage out = crop_scale_image(image, c.tw, c.th, c.rect);
    EXPECT_EQ(out.stored_width, c.w);
    EXPECT_EQ(out.stored_height, c.h);
    EXPECT_EQ(out.full_width, c.w);
    ASSERT_EQ(out.pixels.size(), size_t(c.w) * c.h * 4);
    if (c.tw != 0) {
      EXPECT_EQ(out.pixels[0], c.first);
    }
  }
}

// ---- one decode for many regions of a mapped page ----

std::atomic<int> g_png_decodes{0};

Result<DecodedImage, ImageError> counting_png(std::span<const uint8_t> bytes, const DecodeCall& call) {
  ++g_png_decodes;
  return decode_png(bytes, call);
}

class CanvasRegionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    set_canvas_temp_folder(folder_.path());
    g_png_decodes = 0;
  }
  void TearDown() override { set_canvas_temp_folder(std::nullopt); }
  CanvasFolder folder_;
  const ScopedFormatOverride counting_{ImageFormat::Png, probe_png, counting_png};
};

// 70000 pixels wide: too wide for memory, so the decode maps its canvas.
constexpr uint32_t kWide = 70000;

uint8_t pattern(uint32_t x, uint32_t y) { return uint8_t(x * 7 + y * 13); }

TEST_F(CanvasRegionTest, RegionsOfAMappedPageDecodeItOnceAndSmallPagesEachTime) {
  struct Case {
    const char* what;
    uint32_t width, height;
    int decodes;  // for two regions
  } cases[] = {{"mapped", kWide, 8, 1}, {"in memory", 300, 200, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_png_decodes = 0;
    const Bytes png = grey_png(c.width, c.height, [&](uint32_t x, uint32_t y) { return pattern(x, y) ^ c.height; });
    const ScopedPageSource source(c.what);
    const PageRegion regions[] = {{c.width - 150, 2, 100, 4, c.width, c.height}, {17, 1, 40, 3, c.width, c.height}};
    for (const PageRegion& r : regions) {
      auto out = decode_page_region(png, DecodeOptions{}, r);
      ASSERT_TRUE(out.ok()) << out.error().text;
      ASSERT_EQ(out->stored_width, r.width);
      ASSERT_EQ(out->stored_height, r.height);
      // At 1:1 the region is the page's own samples.
      for (uint32_t y = 0; y < r.height; ++y)
        for (uint32_t x = 0; x < r.width; ++x)
          ASSERT_EQ(out->pixels[(size_t(y) * r.width + x) * 4], pattern(r.x + x, r.y + y) ^ c.height) << x << "," << y;
    }
    EXPECT_EQ(g_png_decodes.load(), c.decodes);
  }
}

TEST_F(CanvasRegionTest, DifferentFilesOfEqualSizeHeadAndTailShareNoCanvas) {
  // Equal first and last 64 KiB (row 0 and a trailing chunk), equal size,
  // different rows 3 to 5.
  const auto first = [](uint32_t x, uint32_t y) { return pattern(x, y); };
  const auto second = [](uint32_t x, uint32_t y) { return y >= 3 && y <= 5 ? uint8_t(~pattern(x, y)) : pattern(x, y); };
  const Bytes a = grey_png(kWide, 8, first, 70000);
  const Bytes b = grey_png(kWide, 8, second, 70000);
  ASSERT_EQ(a.size(), b.size());
  ASSERT_EQ(decode_content_hash(a), decode_content_hash(b));
  ASSERT_NE(a, b);

  const PageRegion region{1000, 2, 50, 4, kWide, 8};
  const auto sample = [](const DecodedImage& img, uint32_t x, uint32_t y) {
    return img.pixels[(size_t(y) * img.stored_width + x) * 4];
  };
  {
    const ScopedPageSource source("scan-a");
    auto out = decode_page_region(a, DecodeOptions{}, region);
    ASSERT_TRUE(out.ok()) << out.error().text;
    EXPECT_EQ(sample(*out, 0, 2), pattern(1000, 4));
  }
  {
    const ScopedPageSource source("scan-b");
    auto out = decode_page_region(b, DecodeOptions{}, region);
    ASSERT_TRUE(out.ok()) << out.error().text;
    EXPECT_EQ(sample(*out, 0, 2), uint8_t(~pattern(1000, 4)));
  }
  EXPECT_EQ(g_png_decodes.load(), 2);
  {
    // The first source again is still served from its canvas.
    const ScopedPageSource source("scan-a");
    auto out = decode_page_region(a, DecodeOptions{}, region);
    ASSERT_TRUE(out.ok()) << out.error().text;
    EXPECT_EQ(sample(*out, 0, 2), pattern(1000, 4));
  }
  EXPECT_EQ(g_png_decodes.load(), 2);
}

TEST(PageRegion, TargetsLargerThanThePageAreClampedToIt) {
  struct Case {
    PageRegion region;
    uint32_t width, height;
  } cases[] = {
      {{3000, 100, 400, 50, 3200, 2400}, 1, 50},       // x to the page's last column
      {{0, 0, 70000, 70000, 70000, 70000}, 1600, 1200},  // the whole page, never enlarged
      {{1500, 1100, 0, 0, 1600, 1200}, 1, 1},          // an empty region is one pixel
  };
  const Bytes jpeg = page_fixture("detail-420.jpg");
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.region.x << "," << c.region.y);
    auto out = decode_page_region(jpeg, DecodeOptions{}, c.region);
    ASSERT_TRUE(out.ok()) << out.error().text;
    EXPECT_EQ(out->stored_width, c.width);
    EXPECT_EQ(out->stored_height, c.height);
  }
}

}  // namespace page_decode_test
}  // namespace velk::image
