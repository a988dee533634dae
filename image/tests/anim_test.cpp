// Animation frame sources: the canvas operations, the delay rules, and GIF and
// APNG files played frame by frame against ImageMagick's coalesced frames and
// apngasm's input frames, with hand-built files for each disposal.
#include "image/decode/anim.h"

#include "image/decode/gif.h"
#include "image/decode/png.h"
#include "image/tests/png_gif_builders.h"

namespace velk::image {
namespace anim_test {

using namespace testing;

AnimationCanvas canvas_of(uint32_t w, uint32_t h, uint8_t fill) {
  return AnimationCanvas{PixelBytes(size_t(w) * h * 4, fill), w, h};
}

std::array<uint8_t, 4> at(const AnimationCanvas& c, uint32_t x, uint32_t y) {
  const size_t i = (size_t(y) * c.width + x) * 4;
  return {c.pixels[i], c.pixels[i + 1], c.pixels[i + 2], c.pixels[i + 3]};
}

TEST(AnimCanvas, DrawCopiesOrBlendsClipped) {
  // A 2 x 2 frame at (2, 1) on a 3 x 2 canvas: only its left column, top row.
  AnimationCanvas c = canvas_of(3, 2, 0);
  const Bytes frame = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  draw_region(c, {2, 1, 2, 2}, frame, false);
  EXPECT_EQ(at(c, 2, 1), (std::array<uint8_t, 4>{1, 2, 3, 4}));
  PixelBytes rest = c.pixels;
  std::fill(rest.begin() + 20, rest.begin() + 24, 0);
  EXPECT_EQ(rest, Bytes(24, 0));

  // Source-over on premultiplied bytes: alpha 0 keeps, 255 replaces, 128
  // gives src + (dst x 127 + 127) / 255.
  struct Case {
    std::array<uint8_t, 4> src, dst, want;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, {9, 9, 9, 200}, {9, 9, 9, 200}},
      {{1, 2, 3, 255}, {9, 9, 9, 200}, {1, 2, 3, 255}},
      {{64, 0, 128, 128}, {200, 100, 0, 255}, {64 + 100, 50, 128, 255}},
      {{10, 10, 10, 10}, {0, 0, 0, 0}, {10, 10, 10, 10}},
  };
  for (const Case& k : cases) {
    AnimationCanvas one{PixelBytes(k.dst.begin(), k.dst.end()), 1, 1};
    draw_region(one, {0, 0, 1, 1}, Bytes(k.src.begin(), k.src.end()), true);
    EXPECT_EQ(at(one, 0, 0), k.want);
  }
  // Without blending a transparent pixel replaces too.
  AnimationCanvas one = canvas_of(1, 1, 9);
  draw_region(one, {0, 0, 1, 1}, Bytes{0, 0, 0, 0}, false);
  EXPECT_EQ(at(one, 0, 0), (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

TEST(AnimCanvas, SaveRestoreAndClear) {
  AnimationCanvas c = canvas_of(4, 3, 0);
  for (size_t i = 0; i < c.pixels.size(); ++i) c.pixels[i] = uint8_t(i);
  const PixelBytes before = c.pixels;
  const FrameRect rect{1, 1, 9, 9};  // clipped to 3 x 2
  PendingDisposal restore{PendingDisposal::Kind::Restore, rect, save_region(c, rect)};
  EXPECT_EQ(restore.saved.size(), 3u * 2 * 4);
  std::fill(c.pixels.begin(), c.pixels.end(), 0xAB);
  apply_disposal(c, restore);
  EXPECT_EQ(restore.kind, PendingDisposal::Kind::None);
  EXPECT_TRUE(restore.saved.empty());
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 4; ++x) {
      const bool inside = x >= 1 && y >= 1;
      const size_t i = (y * 4 + x) * 4;
      EXPECT_EQ(at(c, x, y)[0], inside ? before[i] : 0xAB) << x << "," << y;
    }
  PendingDisposal clear{PendingDisposal::Kind::Clear, {0, 2, 2, 5}, {}};
  apply_disposal(c, clear);
  EXPECT_EQ(at(c, 1, 2), (std::array<uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(at(c, 2, 2)[0], before[(2 * 4 + 2) * 4]);
  EXPECT_TRUE(save_region(c, {4, 0, 3, 3}).empty());
}

TEST(AnimDelay, Rules) {
  const std::pair<uint16_t, uint32_t> gif[] = {{0, 100}, {1, 100}, {2, 20}, {10, 100}, {35, 350}, {65535, 655350}};
  for (const auto& [d, ms] : gif) EXPECT_EQ(gif_delay_ms(d), ms) << d;
  struct Apng {
    uint16_t num, den;
    uint32_t ms;
  };
  const Apng apng[] = {{1, 100, 100}, {3, 100, 30}, {5, 0, 50}, {1, 50, 20}, {0, 10, 100}, {1, 1, 1000}, {7, 3, 2333}};
  for (const Apng& a : apng) EXPECT_EQ(apng_delay_ms(a.num, a.den), a.ms) << a.num << "/" << a.den;
}

// Plays NAME and compares each frame with the next frame of `want` (straight
// R G B A frames one after another), premultiplied.
void expect_frames(const Bytes& file, const std::vector<Bytes>& want, const std::vector<uint32_t>& delays) {
  auto source = open_animation_decoder(shared(file));
  ASSERT_TRUE(source);
  const Played p = play(*source);
  EXPECT_EQ(p.error, "");
  ASSERT_EQ(p.frames.size(), want.size());
  for (size_t f = 0; f < want.size(); ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    const DecodedImage& img = p.frames[f].image;
    ASSERT_EQ(img.pixels.size(), want[f].size());
    size_t mismatches = 0;
    bool opaque = true;
    for (size_t i = 0; i < want[f].size(); i += 4) {
      uint8_t e[4];
      detail::store_rgba(e, want[f][i], want[f][i + 1], want[f][i + 2], want[f][i + 3]);
      opaque = opaque && e[3] == 255;
      if (!std::equal(e, e + 4, &img.pixels[i]) && mismatches++ < 3)
        ADD_FAILURE() << "pixel " << i / 4 << ": " << int(img.pixels[i]) << "," << int(img.pixels[i + 1]) << ","
                      << int(img.pixels[i + 2]) << "," << int(img.pixels[i + 3]) << " want " << int(e[0]) << ","
                      << int(e[1]) << "," << int(e[2]) << "," << int(e[3]);
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(img.opaque, opaque);
    EXPECT_EQ(img.full_width, img.stored_width);
    if (f < delays.size()) {
      EXPECT_EQ(p.frames[f].delay_ms, delays[f]);
    }
  }
}

std::vector<Bytes> split_frames(const Bytes& all, size_t frame_bytes) {
  std::vector<Bytes> out;
  for (size_t i = 0; i + frame_bytes <= all.size(); i += frame_bytes)
    out.emplace_back(all.begin() + i, all.begin() + i + frame_bytes);
  return out;
}

TEST(GifSource, GifsicleDisposalsAgainstImageMagick) {
  // None, background, previous, previous, none; delays 0, 1, 2, 35, 4.
  expect_frames(png_gif_fixture("disposal.gif"), split_frames(png_gif_fixture("disposal.gif.rgba"), 14 * 10 * 4),
                {100, 100, 20, 350, 40});
}

TEST(GifSource, ImageMagickAnimation) {
  const Bytes want = png_gif_fixture("imagemagick-anim.gif.rgba");
  expect_frames(png_gif_fixture("imagemagick-anim.gif"), split_frames(want, 61 * 37 * 4), {70, 70, 70, 70});
}

const std::vector<Rgb> kPalette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}};

TEST(GifSource, DisposalsOnHandBuiltFrames) {
  // 3 x 1 screen. Frame 1 fills it (disposal given), frame 2 draws pixel 1
  // only (its other pixels transparent), frame 3 draws nothing.
  struct Case {
    uint8_t disposal;
    std::array<uint8_t, 4> second_left, third_left;
  };
  const std::array<uint8_t, 4> red = {0, 0, 255, 255}, none = {0, 0, 0, 0};
  const Case cases[] = {{0, red, red}, {1, red, red}, {2, none, none}, {3, none, none}};
  for (const Case& c : cases) {
    const Bytes file = concat({gif_header(3, 1, kPalette), gif_gce(c.disposal, 2), gif_image(0, 0, 3, 1, {0, 0, 0}),
                               gif_gce(3, 2, 3), gif_image(0, 0, 3, 1, {3, 2, 3}), gif_gce(0, 2, 3),
                               gif_image(0, 0, 1, 1, {3}), {0x3B}});
    auto source = open_gif_source(shared(file));
    ASSERT_TRUE(source);
    const Played p = play(*source);
    ASSERT_EQ(p.frames.size(), 3u) << p.error;
    EXPECT_EQ(pixel(p.frames[0].image, 0, 0), red);
    EXPECT_EQ(pixel(p.frames[1].image, 0, 0), c.second_left) << int(c.disposal);
    EXPECT_EQ(pixel(p.frames[1].image, 1, 0), bgra(255, 0, 0, 255));
    // Frame 2 used disposal 3: its pixel 1 goes back to what frame 1 left.
    EXPECT_EQ(pixel(p.frames[2].image, 1, 0), c.second_left);
    EXPECT_EQ(pixel(p.frames[2].image, 0, 0), c.third_left);
    EXPECT_EQ(p.frames[0].delay_ms, 20u);
  }
}

TEST(GifSource, ClipsFramesAndEnds) {
  // A 3 x 2 frame at (2, 1) on a 3 x 2 screen: one pixel shows.
  const Bytes file = concat({gif_header(3, 2, kPalette), gif_image(2, 1, 3, 2, {1, 2, 2, 2, 2, 2}), {0x3B}});
  auto source = open_gif_source(shared(file));
  ASSERT_TRUE(source);
  const Played p = play(*source);
  ASSERT_EQ(p.frames.size(), 1u);
  EXPECT_EQ(pixel(p.frames[0].image, 2, 1), bgra(0, 255, 0, 255));
  EXPECT_EQ(pixel(p.frames[0].image, 1, 1), bgra(0, 0, 0, 0));
  EXPECT_EQ(p.error, "");
  // Without images: open, then the end at once.
  auto empty = open_gif_source(shared(concat({gif_header(3, 2, kPalette), {0x3B}})));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(play(*empty).frames.empty());
  // A damaged second frame: the first plays, then the error.
  Bytes damaged = concat({gif_header(3, 1, kPalette), gif_image(0, 0, 3, 1, {0, 1, 2}), {0x42}});
  auto bad = open_gif_source(shared(damaged));
  ASSERT_TRUE(bad);
  const Played q = play(*bad);
  EXPECT_EQ(q.frames.size(), 1u);
  EXPECT_EQ(q.error, "GIF: unexpected data");
  // A header cut short opens nothing.
  EXPECT_FALSE(open_gif_source(shared(bytes_of("GIF89a\3\0"))));
  EXPECT_FALSE(open_animation_decoder(shared(bytes_of("GIF89a\3\0\1\0"))));
}

TEST(ApngSource, ApngasmFramesAreTheInputFrames) {
  std::vector<Bytes> want;
  for (const char* f : {"apng-1.png.rgba", "apng-2.png.rgba", "apng-3.png.rgba", "apng-4.png.rgba"})
    want.push_back(png_gif_fixture(f));
  expect_frames(png_gif_fixture("apngasm.png"), want, {70, 30, 70, 70});
  // With the first frame left out of the animation (a default image alone);
  // apngasm takes the numbered frames after it by itself.
  want.erase(want.begin());
  expect_frames(png_gif_fixture("apngasm-skip.png"), want, {30, 100, 100});
}

// A 2 x 1 APNG: the default image (red, with or without its fcTL) and then
// a 1 x 1 frame at (1, 0) of blue at alpha 128.
Bytes two_frame_apng(bool default_in_animation, uint8_t first_dispose, uint8_t second_dispose, uint8_t blend,
                     uint32_t frames = 2) {
  const Bytes first = default_in_animation ? fctl(0, 2, 1, 0, 0, 3, 100, first_dispose, 0) : Bytes{};
  return png_file({ihdr(2, 1, 8, 6), actl(frames), first, png_chunk("IDAT", solid_rgba_zdata(2, 1, 255, 0, 0, 255)),
                   fctl(1, 1, 1, 1, 0, 5, 0, second_dispose, blend),
                   fdat(2, solid_rgba_zdata(1, 1, 0, 0, 255, 128)),
                   fctl(3, 2, 1, 0, 0, 1, 100, 0, 1), fdat(4, solid_rgba_zdata(2, 1, 0, 0, 0, 0)), iend()});
}

TEST(ApngSource, DisposeBlendAndDelays) {
  const std::array<uint8_t, 4> red = {0, 0, 255, 255}, over = {128, 0, 127, 255}, source_only = {128, 0, 0, 128},
                               none = {0, 0, 0, 0};
  struct Case {
    const char* what;
    Bytes file;
    size_t frames;
    std::array<uint8_t, 4> second_right;  // pixel (1, 0) of the second frame played
    std::array<uint8_t, 4> third_right;   // after the second frame's disposal
  };
  const Case cases[] = {
      {"over, none", two_frame_apng(true, 0, 0, 1, 3), 3, over, over},
      {"source, none", two_frame_apng(true, 0, 0, 0, 3), 3, source_only, source_only},
      {"first background", two_frame_apng(true, 1, 0, 1, 3), 3, source_only, source_only},
      // dispose_op 2 on the file's first image acts as 1.
      {"first previous", two_frame_apng(true, 2, 0, 1, 3), 3, source_only, source_only},
      {"second background", two_frame_apng(true, 0, 1, 1, 3), 3, over, none},
      {"second previous", two_frame_apng(true, 0, 2, 1, 3), 3, over, red},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto source = open_apng_source(shared(c.file));
    ASSERT_TRUE(source);
    const Played p = play(*source);
    EXPECT_EQ(p.error, "");
    ASSERT_EQ(p.frames.size(), c.frames);
    EXPECT_EQ(pixel(p.frames[0].image, 1, 0), red);
    EXPECT_EQ(p.frames[0].delay_ms, 30u);
    EXPECT_EQ(pixel(p.frames[1].image, 1, 0), c.second_right);
    EXPECT_EQ(p.frames[1].delay_ms, 50u);  // 5 / 0 reads 5 / 100
    EXPECT_EQ(pixel(p.frames[2].image, 1, 0), c.third_right);
    EXPECT_EQ(p.frames[2].delay_ms, 100u);  // 1 / 100 is below 20 ms
  }
  // acTL counts the frames: with 2 the third is not played.
  auto two = open_apng_source(shared(two_frame_apng(true, 0, 0, 1, 2)));
  ASSERT_TRUE(two);
  EXPECT_EQ(play(*two).frames.size(), 2u);
  // A default image without fcTL is skipped and not counted.
  auto skipped = open_apng_source(shared(two_frame_apng(false, 0, 0, 1, 2)));
  ASSERT_TRUE(skipped);
  const Played s = play(*skipped);
  ASSERT_EQ(s.frames.size(), 2u);
  EXPECT_EQ(pixel(s.frames[0].image, 0, 0), none);
  EXPECT_EQ(pixel(s.frames[0].image, 1, 0), source_only);
}

TEST(ApngSource, PaletteFramesAndDamage) {
  // A palette APNG: every frame gets PLTE and tRNS.
  const Bytes plte = png_chunk("PLTE", {10, 20, 30, 40, 50, 60});
  const Bytes trns = png_chunk("tRNS", {0});
  const Bytes file = png_file({ihdr(2, 1, 8, 3), actl(2), plte, trns, fctl(0, 2, 1, 0, 0, 1, 10, 0, 0),
                               png_chunk("IDAT", zlib_stored({0, 1, 1})), fctl(1, 2, 1, 0, 0, 1, 10, 0, 0),
                               fdat(2, zlib_stored({0, 0, 1})), iend()});
  auto source = open_apng_source(shared(file));
  ASSERT_TRUE(source);
  const Played p = play(*source);
  ASSERT_EQ(p.frames.size(), 2u) << p.error;
  EXPECT_EQ(pixel(p.frames[0].image, 0, 0), bgra(60, 50, 40, 255));
  EXPECT_EQ(pixel(p.frames[1].image, 0, 0), bgra(0, 0, 0, 0));
  EXPECT_FALSE(p.frames[1].image.opaque);

  // A damaged fdAT: the first frame plays, then the error.
  Bytes bad = two_frame_apng(true, 0, 0, 1, 3);
  const Bytes chunk = fdat(2, solid_rgba_zdata(1, 1, 0, 0, 255, 128));
  const auto at_fdat = std::search(bad.begin(), bad.end(), chunk.begin(), chunk.end());
  ASSERT_NE(at_fdat, bad.end());
  at_fdat[12] ^= 0xFF;
  auto damaged = open_apng_source(shared(bad));
  ASSERT_TRUE(damaged);
  const Played q = play(*damaged);
  EXPECT_EQ(q.frames.size(), 1u);
  EXPECT_EQ(q.error, "PNG: fdAT: CRC error");
  // A file cut inside the second frame's data.
  Bytes cut = two_frame_apng(true, 0, 0, 1, 3);
  cut.resize(size_t(at_fdat - bad.begin()) + 10);
  auto truncated = open_apng_source(shared(cut));
  ASSERT_TRUE(truncated);
  const Played t = play(*truncated);
  EXPECT_EQ(t.frames.size(), 1u);
  EXPECT_EQ(t.error, "PNG: the file ends inside a chunk");
  // An invalid dispose_op.
  const Bytes bad_op = png_file({ihdr(1, 1, 8, 6), actl(1), fctl(0, 1, 1, 0, 0, 1, 10, 3, 0),
                                 png_chunk("IDAT", solid_rgba_zdata(1, 1, 1, 1, 1, 1)), iend()});
  EXPECT_FALSE(open_apng_source(shared(bad_op)));
}

TEST(AnimOpen, StillFilesGiveNoSource) {
  EXPECT_FALSE(open_animation_decoder(shared(rgba_png(1, 1, {1, 2, 3, 4}))));
  EXPECT_FALSE(open_animation_decoder(shared(png_gif_fixture("rgb8.png"))));
  EXPECT_FALSE(open_animation_decoder(shared(bytes_of("P6\n1 1\n255\nabc"))));
  EXPECT_FALSE(open_animation_decoder(nullptr));
  EXPECT_TRUE(open_animation_decoder(shared(png_gif_fixture("apngasm.png"))));
  // A GIF with one frame opens: that frame, then the end.
  auto one = open_animation_decoder(shared(png_gif_fixture("still.gif")));
  ASSERT_TRUE(one);
  EXPECT_EQ(play(*one).frames.size(), 1u);
}

}  // namespace anim_test
}  // namespace velk::image
