/*
 * Checks the arithmetic behind drawing pages on the GPU, without a device. The first half follows
 * a page from its orientation through its split into tiles to the viewport and texture rows of
 * each tile. The rest covers the constants for output and transparency, the handling of failed
 * uploads and lost devices, and the small lists and caches kept beside them. Device answers, clock
 * times and profile reads are all passed in, so each case is exact.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/ui/viewer/pages/render_math.h"

namespace velk::app::render {
namespace render_math_test {

TEST(RenderMath, ComposedOrientations) {
  struct Case {
    image::Orientation page, view, shown;
  };
  // The page's own orientation is applied first, then the view's, and the order matters: 6 then 2
  // gives 5, while 2 then 6 gives 7. 1 changes nothing, and 6 followed by 8 cancels out.
  const Case cases[] = {{6, 8, 1}, {6, 2, 5}, {2, 6, 7}, {5, 5, 1}, {7, 7, 1}, {3, 3, 1}, {1, 6, 6}, {8, 1, 8}};
  for (const Case& c : cases)
    EXPECT_EQ(composed_orientation(c.page, c.view), c.shown) << int(c.page) << "/" << int(c.view);
}

TEST(RenderMath, OrientationMapAndItsInverseAgreeOnTheCorners) {
  // 0 and 9 lie outside the eight orientations and still have to give a map that stays inside the
  // image.
  for (image::Orientation o = 0; o <= 9; ++o) {
    const OrientMap m = orientation_map(o);
    for (const std::array<float, 2> d : {std::array<float, 2>{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0.25f, 0.75f}}) {
      // The map goes from display to image, both as fractions from 0 to 1; display_position is its
      // inverse and must return the starting point.
      const std::array<float, 2> p{m.a * d[0] + m.b * d[1] + m.c, m.d * d[0] + m.e * d[1] + m.f};
      EXPECT_GE(p[0], 0);
      EXPECT_LE(p[0], 1);
      const auto back = display_position(m, p);
      EXPECT_FLOAT_EQ(back[0], d[0]) << int(o);
      EXPECT_FLOAT_EQ(back[1], d[1]) << int(o);
    }
  }
  // Orientation 6: the display's top-left shows the image's bottom-left.
  const OrientMap six = orientation_map(6);
  EXPECT_EQ(six.c + six.f, 1);
  EXPECT_EQ(display_position(six, {0, 1})[0], 0);
  EXPECT_EQ(display_position(six, {0, 1})[1], 0);
}

TEST(RenderMath, RoundsHalvesAwayFromZero) {
  EXPECT_EQ(round_half_away(2.5f), 3);
  // Adding a half and rounding down would give -2 here.
  EXPECT_EQ(round_half_away(-2.5f), -3);
  EXPECT_EQ(round_half_away(-0.4f), 0);
  EXPECT_EQ(round_half_away(1.49f), 1);
}

// A row gives one texture coordinate as a * x + b * y + c over the drawn viewport; the fourth
// number is unused and stays 0.
void expect_row(const std::array<float, 4>& row, float a, float b, float c) {
  EXPECT_NEAR(row[0], a, 1e-6f);
  EXPECT_NEAR(row[1], b, 1e-6f);
  EXPECT_NEAR(row[2], c, 1e-6f);
  EXPECT_EQ(row[3], 0);
}

TEST(RenderMath, TileRowsByOrientation) {
  const Tile whole{0, 0, 300, 200};
  auto upright = place_tile(whole, 300, 200, 1, PageRect{10, 20, 300, 200}, 800, 600);
  ASSERT_TRUE(upright);
  EXPECT_EQ(upright->x, 10);
  EXPECT_EQ(upright->y, 20);
  EXPECT_EQ(upright->width, 300);
  EXPECT_EQ(upright->height, 200);
  expect_row(upright->row0, 1, 0, 0);
  expect_row(upright->row1, 0, 1, 0);
  auto turned = place_tile(whole, 300, 200, 6, PageRect{0, 0, 200, 300}, 800, 600);
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned->width, 200);
  EXPECT_EQ(turned->height, 300);
  // For orientation 6 the texture's u is the display's y, and v is 1 - x, so the top-left pixel
  // reads the texture's bottom-left.
  expect_row(turned->row0, 0, 1, 0);
  expect_row(turned->row1, -1, 0, 1);
}

TEST(RenderMath, ClippedTileStartsInsideItsTexture) {
  auto left = place_tile(Tile{0, 0, 400, 100}, 400, 100, 1, PageRect{-100, 0, 400, 100}, 800, 600);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->x, 0);
  EXPECT_EQ(left->width, 300);
  // 100 of the 400 pixels are cut off on the left: sampling starts at 100 / 400 = 0.25 and covers
  // 300 / 400 = 0.75 of the texture.
  expect_row(left->row0, 0.75f, 0, 0.25f);
  // Entirely outside, or empty once rounded: no draw.
  EXPECT_FALSE(place_tile(Tile{0, 0, 400, 100}, 400, 100, 1, PageRect{900, 0, 400, 100}, 800, 600));
  EXPECT_FALSE(place_tile(Tile{0, 0, 400, 100}, 400, 100, 1, PageRect{0, -100, 400, 100}, 800, 600));
  EXPECT_FALSE(place_tile(Tile{0, 0, 400, 100}, 400, 100, 1, PageRect{5, 5, 0.4f, 100}, 800, 600));
}

TEST(RenderMath, NeighbouringTilesShareTheirEdge) {
  // Two tiles of a page scaled to an odd width, in each orientation: the
  // viewports meet without a gap or an overlap.
  for (image::Orientation o = 1; o <= 8; ++o) {
    // From orientation 5 on the axes swap, so tiles that lie side by side in the image are stacked
    // on the display.
    const bool swap = o >= 5;
    const PageRect at{3.3f, 7.7f, swap ? 33.3f : 333.3f, swap ? 333.3f : 33.3f};
    auto a = place_tile(Tile{0, 0, 10000, 300}, 20000, 300, o, at, 1000, 1000);
    auto b = place_tile(Tile{10000, 0, 10000, 300}, 20000, 300, o, at, 1000, 1000);
    ASSERT_TRUE(a && b) << int(o);
    if (swap) {
      EXPECT_TRUE(a->y + a->height == b->y || b->y + b->height == a->y) << int(o);
      EXPECT_EQ(a->height + b->height, 341 - 8) << int(o);
    } else {
      EXPECT_TRUE(a->x + a->width == b->x || b->x + b->width == a->x) << int(o);
      // Edges are rounded, not widths: 3.3 becomes 3 and 3.3 + 333.3 = 336.6 becomes 337. Rounding
      // each width by itself could open a gap. Mirrored orientations put b first, hence the
      // either-or above.
      EXPECT_EQ(a->width + b->width, 337 - 3) << int(o);
    }
  }
}

TEST(RenderMath, TilesBySideAndFeatureLevel) {
  struct Case {
    uint32_t width, height, side;
    std::vector<uint32_t> widths;
    uint32_t rows;
  };
  // The side is cut into the fewest parts that fit, with whole-number edges: 40000 needs three,
  // cut at 13333 and 26666, so the last part takes the extra pixel. In the last row the two tiles
  // are stacked, and each has the full width of 100.
  const Case cases[] = {
      {20000, 300, 16384, {10000, 10000}, 1},
      {40000, 100, 16384, {13333, 13333, 13334}, 1},
      {16384, 16384, 16384, {16384}, 1},
      {16385, 10, 16384, {8192, 8193}, 1},
      {16384, 10, max_tile_side(0xa100), {8192, 8192}, 1},
      {100, 20000, 16384, {100, 100}, 2},
  };
  for (const Case& c : cases) {
    const std::vector<Tile> tiles = page_tiles(c.width, c.height, c.side);
    ASSERT_EQ(tiles.size(), c.widths.size() * (c.rows == 1 ? 1 : 1)) << c.width << "x" << c.height;
    uint32_t x = 0;
    for (size_t i = 0; i < tiles.size(); ++i) {
      EXPECT_EQ(tiles[i].width, c.widths[i]);
      if (c.rows == 1) {
        EXPECT_EQ(tiles[i].x, x);
        EXPECT_EQ(tiles[i].height, c.height);
        x += tiles[i].width;
      }
    }
  }
  EXPECT_EQ(max_tile_side(0xb000), 16384u);
  EXPECT_EQ(max_tile_side(0xa000), 8192u);
}

TEST(RenderMath, OutputBlockPacking) {
  // The bytes are read by offset and not by member, so that a reordered or resized member shows up
  // here. The three groups of 16 bytes begin with the white level, the background's red and the
  // fill's red.
  const OutputBlock b = output_block(true, 2.5f, 0x336699, TransparencyFill{0xB3B3B3, 12});
  uint8_t bytes[48];
  std::memcpy(bytes, &b, 48);
  const auto at = [&](size_t offset) {
    // Copied out, since reading a float through a byte pointer's address is not allowed.
    float v;
    std::memcpy(&v, bytes + offset, 4);
    return v;
  };
  EXPECT_EQ(at(0), 2.5f);
  EXPECT_EQ(at(4), 1.0f);
  EXPECT_EQ(at(8), 1.0f);
  EXPECT_EQ(at(12), 0.0f);
  EXPECT_FLOAT_EQ(at(16), 0x33 / 255.0f);
  EXPECT_FLOAT_EQ(at(24), 0x99 / 255.0f);
  EXPECT_EQ(at(28), 0.0f);
  EXPECT_FLOAT_EQ(at(32), 0xB3 / 255.0f);
  EXPECT_EQ(at(44), 12.0f);
  // SDR: white 1 and hdr 0 whatever the surface's white.
  const OutputBlock sdr = output_block(false, 2.5f, 0, TransparencyFill{});
  EXPECT_EQ(sdr.white, 1.0f);
  EXPECT_EQ(sdr.hdr, 0.0f);
}

TEST(RenderMath, TransparencyFillTable) {
  struct Case {
    uint8_t setting;
    std::optional<uint32_t> dpi;
    uint32_t rgb;
    float checker;
  };
  // Setting 0 takes the background colour it is given, 2 is white, and 3 or an unknown value is
  // black. Only 1 has a checker, 8 pixels at 96 dpi: 8 x 120 / 96 = 10, and a missing dpi counts
  // as 96.
  const Case cases[] = {{0, 96, 0x123456, 0}, {1, 96, 0xB3B3B3, 8},  {1, 144, 0xB3B3B3, 12}, {1, std::nullopt, 0xB3B3B3, 8},
                        {1, 120, 0xB3B3B3, 10}, {2, 144, 0xFFFFFF, 0}, {3, 96, 0, 0},          {9, 96, 0, 0}};
  for (const Case& c : cases) {
    const TransparencyFill f = transparency_fill(c.setting, 0x123456, c.dpi);
    EXPECT_EQ(f.rgb, c.rgb) << int(c.setting);
    EXPECT_EQ(f.checker, c.checker) << int(c.setting);
  }
}

TEST(RenderMath, HdrFollowUpOverAFakeSurface) {
  // A flag change empties the lists; a white change only rewrites constants.
  struct Case {
    bool state_hdr;
    float state_white;
    bool surface_hdr;
    float surface_white;
    bool rewrite, changed;
  };
  // In the last case both sides are SDR, where the surface's white is not used, so even a change
  // from 1 to 3 asks for nothing.
  const Case cases[] = {{false, 1, false, 1, false, false}, {false, 1, true, 2, true, true},
                        {true, 2, false, 1, true, true},    {true, 2, true, 3, true, false},
                        {true, 2, true, 2, false, false},   {false, 1, false, 3, false, false}};
  for (const Case& c : cases) {
    const HdrFollowUp f = hdr_follow_up(c.state_hdr, c.state_white, c.surface_hdr, c.surface_white);
    EXPECT_EQ(f.rewrite_constants, c.rewrite);
    EXPECT_EQ(f.flag_changed, c.changed);
  }
}

// The second argument asks the device for its state and is called only when the result alone does
// not decide. Success and the four lost-device codes never ask; any other failure counts as Lost
// if the device reports a removal, and as Failed if it is healthy.
TEST(RenderMath, CheckUploadResult) {
  int asked = 0;
  const auto healthy = [&] { ++asked; return int32_t(0); };
  const auto removed = [&] { ++asked; return int32_t(0x887A0005u); };
  EXPECT_EQ(check_upload_result(0, removed), UploadVerdict::Ok);
  EXPECT_EQ(asked, 0);
  for (uint32_t lost : {0x887A0005u, 0x887A0006u, 0x887A0007u, 0x887A0020u})
    EXPECT_EQ(check_upload_result(int32_t(lost), healthy), UploadVerdict::Lost);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(check_upload_result(kOutOfMemory, healthy), UploadVerdict::Failed);
  EXPECT_EQ(check_upload_result(int32_t(0x80070057u), removed), UploadVerdict::Lost);
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(lost_device_code(int32_t(0x8899000Cu)));
}

// The weak pointer keeps the list from holding an image alive. The tag lets the test recognise an
// entry even after its image is gone.
struct Ready {
  std::weak_ptr<const int> image;
  int tag = 0;
};

TEST(RenderMath, ReadyListDropsTheDeadThenTheOldest) {
  std::vector<std::shared_ptr<const int>> images;
  for (int i = 0; i < 10; ++i) images.push_back(std::make_shared<const int>(i));
  std::vector<Ready> list;
  for (int i = 0; i < 8; ++i) push_ready(list, Ready{images[i], i});
  ASSERT_EQ(list.size(), 8u);
  // Full: the oldest goes.
  push_ready(list, Ready{images[8], 8});
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(list.front().tag, 1);
  // A dead image goes before any living one.
  images[5].reset();
  push_ready(list, Ready{images[9], 9});
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(list.front().tag, 1);
  for (const Ready& r : list) EXPECT_NE(r.tag, 5);
  EXPECT_EQ(list.back().tag, 9);
}

TEST(RenderMath, RestartBound) {
  // Times are in nanoseconds.
  constexpr uint64_t s = 1'000'000'000;
  RestartBound bound;
  EXPECT_TRUE(bound.allow(0));
  EXPECT_TRUE(bound.allow(1 * s));
  EXPECT_TRUE(bound.allow(2 * s));
  // Three restarts are allowed within 60 seconds, and this is the fourth. first_refusal is true
  // for this refusal only, so a caller can react once and not at each further one.
  EXPECT_FALSE(bound.allow(3 * s));
  EXPECT_TRUE(bound.first_refusal());
  EXPECT_FALSE(bound.allow(30 * s));
  EXPECT_FALSE(bound.first_refusal());
  // 60 s after the first restart, one more.
  EXPECT_TRUE(bound.allow(60 * s));
  // The restart at 0 has left the window, but those at 1, 2 and 60 seconds still fill it.
  EXPECT_FALSE(bound.allow(60 * s + 1));
  // A drawn frame starts the count again.
  bound.frame_drawn();
  EXPECT_TRUE(bound.allow(61 * s));
  EXPECT_TRUE(bound.allow(61 * s));
  EXPECT_TRUE(bound.allow(61 * s));
  EXPECT_FALSE(bound.allow(61 * s));
  EXPECT_TRUE(bound.first_refusal());
}

TEST(RenderMath, GpuFaultSwitch) {
  // The parts are the kind of fault, the place and the count. Only calls for the named place
  // count, so "frame" does not use one up; the third "upload" fails, and later ones succeed again.
  auto f = parse_gpu_fault("lost:upload:3");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->take("frame"), 0);
  EXPECT_EQ(f->take("upload"), 0);
  EXPECT_EQ(f->take("upload"), 0);
  EXPECT_EQ(f->take("upload"), kDxgiDeviceRemoved);
  EXPECT_EQ(f->take("upload"), 0);
  auto oom = parse_gpu_fault("oom:upload:1");
  ASSERT_TRUE(oom);
  EXPECT_EQ(oom->take("upload"), kOutOfMemory);
  EXPECT_EQ(oom->take("upload"), 0);
  auto every = parse_gpu_fault("lost:upload:*");
  ASSERT_TRUE(every);
  EXPECT_EQ(every->take("upload"), kDxgiDeviceRemoved);
  EXPECT_EQ(every->take("upload"), kDxgiDeviceRemoved);
  // Counting starts at 1, so a count of 0 is refused like a missing or unreadable part.
  for (std::string_view bad : {"", "lost", "lost:upload", "gone:upload:1", "lost::1", "lost:upload:0", "lost:upload:x"})
    EXPECT_FALSE(parse_gpu_fault(bad)) << bad;
}

TEST(RenderMath, ProfilePathEndsAtItsFirstNul) {
  const char16_t with_nul[] = u"C:\\a.icc\0junk";
  // 13 units are the 8 of the path, the NUL and the 4 of "junk"; the literal's own closing NUL is
  // left out.
  EXPECT_EQ(profile_path(std::span(with_nul, 13)), u"C:\\a.icc");
  const char16_t whole[] = {u'a', u'b', u'c'};
  // With no NUL in the span the whole of it is the path, and nothing past its end may be read.
  EXPECT_EQ(profile_path(whole), u"abc");
}

TEST(RenderMath, ProfileCacheHoldsOneMonitor) {
  int reads = 0;
  bool hdr = false;
  // Both functions capture by reference, so changing hdr below takes effect without a new source,
  // and reads counts the real fetches.
  const ProfileCache::Source source{[&] { return hdr; },
                                    [&] {
                                      ++reads;
                                      return std::make_shared<const std::vector<uint8_t>>(3, uint8_t(reads));
                                    }};
  ProfileCache cache;
  const ProfileBytes first = cache.get(1, source);
  // Compares shared pointers, so the second call must return the very same bytes object and not an
  // equal copy.
  EXPECT_EQ(cache.get(1, source), first);
  EXPECT_EQ(reads, 1);
  cache.get(2, source);
  cache.get(1, source);
  // Monitor 2 replaced the entry for monitor 1, so going back to 1 reads a third time.
  EXPECT_EQ(reads, 3);
  // In HDR nothing is read and the answer is none.
  hdr = true;
  EXPECT_EQ(cache.get(3, source), nullptr);
  EXPECT_EQ(reads, 3);
}

}  // namespace render_math_test
}  // namespace velk::app::render
