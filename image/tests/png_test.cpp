// PNG: the chunk scanners, the row conversion, files written by ImageMagick,
// pngcrush and optipng against ImageMagick's decode, and damaged files.
#include "image/decode/png.h"
#include "image/messages.h"

#include <cmath>

#include "image/decode/internal/png_chunks.h"
#include "image/half_float.h"
#include "image/tests/error_checks.h"
#include "image/tests/png_gif_builders.h"

namespace velk::image {
namespace png_test {

using namespace testing;

Bytes with_chunk_after_ihdr(const Bytes& chunk) {
  return png_file({ihdr(1, 1, 8, 6), chunk, png_chunk("IDAT", zlib_stored({0, 1, 2, 3, 4})), iend()});
}

Bytes cicp(uint8_t primaries, uint8_t transfer) { return png_chunk("cICP", {primaries, transfer, 0, 1}); }

TEST(PngScan, FindCicp) {
  EXPECT_EQ(png_find_cicp(with_chunk_after_ihdr(cicp(9, 16))), (PngCicp{9, 16}));
  EXPECT_EQ(png_find_cicp(with_chunk_after_ihdr(png_chunk("tEXt", bytes_of("a\0b")))), std::nullopt);
  // After the first IDAT it is not looked for.
  const Bytes late = png_file({ihdr(1, 1, 8, 6), png_chunk("IDAT", zlib_stored({0, 1, 2, 3, 4})), cicp(9, 16), iend()});
  EXPECT_EQ(png_find_cicp(late), std::nullopt);
  // A cICP whose two bytes run past the end of the file.
  Bytes cut = png_file({ihdr(1, 1, 8, 6), cicp(9, 16)});
  cut.resize(cut.size() - 7);
  EXPECT_EQ(png_find_cicp(cut), std::nullopt);
  // A length that runs the offset out of range ends the scan.
  Bytes huge = png_file({ihdr(1, 1, 8, 6)});
  huge.insert(huge.end(), {0xFF, 0xFF, 0xFF, 0xFF, 't', 'E', 'X', 't'});
  EXPECT_EQ(png_find_cicp(huge), std::nullopt);
}

TEST(PngScan, HasActl) {
  EXPECT_TRUE(png_has_actl(with_chunk_after_ihdr(actl(2))));
  EXPECT_FALSE(png_has_actl(with_chunk_after_ihdr(png_chunk("tEXt", bytes_of("a\0b")))));
  const Bytes late = png_file({ihdr(1, 1, 8, 6), png_chunk("IDAT", zlib_stored({0, 1, 2, 3, 4})), actl(2), iend()});
  EXPECT_FALSE(png_has_actl(late));
  EXPECT_FALSE(png_has_actl(bytes_of("\x89PNG\r\n\x1a\n\0\0\0\0acT")));
}

TEST(PngScan, ProbeSize) {
  const auto size = probe_png_size(png_file({ihdr(300, 7, 8, 2)}));
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 300u);
  EXPECT_EQ(size->height, 7u);
  const std::string missing = text_of(ImageMsg::DecodePngIhdrMissing);
  Bytes short_file = png_file({ihdr(300, 7, 8, 2)});
  short_file.resize(23);
  EXPECT_EQ(probe_png_size(short_file).error().id, ImageMsg::DecodePngIhdrMissing);
  Bytes renamed = png_file({ihdr(300, 7, 8, 2)});
  renamed[12] = 'i';
  EXPECT_EQ(probe_png_size(renamed).error().id, ImageMsg::DecodePngIhdrMissing);
  // The probe row keeps to the declared-size limits.
  EXPECT_FALSE(probe_png(png_file({ihdr(0, 7, 8, 2)}), 0));
}

TEST(PngRows, EachColourType) {
  struct Case {
    PngColorType type;
    Bytes in;
    Bytes want;  // B G R A
  };
  const Case cases[] = {
      {PngColorType::Grey, {7, 200}, {7, 7, 7, 255, 200, 200, 200, 255}},
      {PngColorType::Rgb, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 255, 6, 5, 4, 255}},
      {PngColorType::GreyAlpha, {200, 255, 200, 128, 9, 0}, {200, 200, 200, 255, 100, 100, 100, 128, 0, 0, 0, 0}},
      // (c x a + 127) / 255: 255 x 1 gives 1, 100 x 128 gives 50, 3 x 128 gives 2.
      {PngColorType::Rgba, {255, 100, 3, 1, 10, 20, 30, 255}, {0, 0, 1, 1, 30, 20, 10, 255}},
      {PngColorType::Rgba, {3, 100, 255, 128}, {128, 50, 2, 128}},
  };
  for (const Case& c : cases) {
    Bytes out(c.want.size(), 0xEE);
    ASSERT_TRUE(png_rows_to_bgra8(c.in, c.type, out));
    EXPECT_EQ(out, c.want) << int(c.type);
  }
  // Only as many pixels as both sides hold: the rest of the output stays.
  Bytes out(12, 0xEE);
  ASSERT_TRUE(png_rows_to_bgra8(Bytes{1, 2, 3, 4, 5, 6}, PngColorType::Rgb, out));
  EXPECT_EQ(out, (Bytes{3, 2, 1, 255, 6, 5, 4, 255, 0xEE, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(png_rows_to_bgra8(Bytes{1}, PngColorType::Indexed, out).error().text,
            text_of(ImageMsg::DecodePngPaletteWasNot));
}

// Decodes NAME and compares it with NAME.rgba (8-bit) or NAME.rgba16, whose
// high bytes are what the decoder keeps of 16-bit samples.
void expect_same_as_imagemagick(const std::string& name, bool sixteen = false) {
  SCOPED_TRACE(name);
  const Bytes file = png_gif_fixture(name);
  Bytes want = png_gif_fixture(name + (sixteen ? ".rgba16" : ".rgba"));
  if (sixteen) {
    Bytes high;
    for (size_t i = 0; i < want.size(); i += 2) high.push_back(want[i]);
    want = high;
  }
  const DecodedImage img = decoded(decode_png, file);
  const auto size = probe_png(file, 0);
  ASSERT_TRUE(size);
  ASSERT_EQ(img.full_width, size->width);
  ASSERT_EQ(img.stored_height, size->height);
  ASSERT_EQ(img.pixels.size(), want.size());
  EXPECT_FALSE(img.half_plane);
  bool all_opaque = true;
  size_t mismatches = 0;
  for (size_t i = 0; i < want.size(); i += 4) {
    uint8_t expect[4];
    detail::store_rgba(expect, want[i], want[i + 1], want[i + 2], want[i + 3]);
    all_opaque = all_opaque && want[i + 3] == 255;
    for (int k = 0; k < 4; ++k)
      if (img.pixels[i + k] != expect[k] && mismatches++ < 5)
        ADD_FAILURE() << "pixel " << i / 4 << " byte " << k << ": " << int(img.pixels[i + k]) << " want "
                      << int(expect[k]);
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(img.opaque, all_opaque);
}

TEST(Png, SameAsImageMagick) {
  for (const char* name : {"rgb8.png", "rgba8.png", "grey8.png", "grey4.png", "grey1.png", "grey-alpha.png",
                           "palette-trns.png", "adam7.png", "crushed.png", "optipng.png", "optipng-adam7.png"})
    expect_same_as_imagemagick(name);
}

TEST(Png, SixteenBitKeepsTheHighByte) {
  expect_same_as_imagemagick("rgb16.png", true);
  expect_same_as_imagemagick("rgba16.png", true);
}

TEST(Png, Adam7EqualsItsTwin) {
  const DecodedImage interlaced = decoded(decode_png, png_gif_fixture("adam7.png"));
  const DecodedImage plain = decoded(decode_png, png_gif_fixture("rgba8.png"));
  EXPECT_EQ(interlaced.pixels, plain.pixels);
  EXPECT_EQ(decoded(decode_png, png_gif_fixture("optipng-adam7.png")).pixels,
            decoded(decode_png, png_gif_fixture("optipng.png")).pixels);
}

TEST(Png, PaletteWithPartialAlpha) {
  // Four entries: alpha 0, 128, 255 and (no tRNS entry) 255.
  const Bytes plte = {200, 100, 50, 200, 100, 50, 200, 100, 50, 1, 2, 3};
  const Bytes file = png_file({ihdr(4, 1, 8, 3), png_chunk("PLTE", plte), png_chunk("tRNS", {0, 128, 255}),
                               png_chunk("IDAT", zlib_stored({0, 0, 1, 2, 3})), iend()});
  const DecodedImage img = decoded(decode_png, file);
  EXPECT_EQ(pixel(img, 0, 0), bgra(0, 0, 0, 0));
  EXPECT_EQ(pixel(img, 1, 0), bgra(25, 50, 100, 128));
  EXPECT_EQ(pixel(img, 2, 0), bgra(50, 100, 200, 255));
  EXPECT_EQ(pixel(img, 3, 0), bgra(3, 2, 1, 255));
  EXPECT_FALSE(img.opaque);
}

TEST(Png, ApngStillIsTheDefaultImage) {
  const Bytes file = png_file({ihdr(2, 1, 8, 6), actl(2), fctl(0, 2, 1, 0, 0, 1, 10, 0, 0),
                               png_chunk("IDAT", solid_rgba_zdata(2, 1, 10, 20, 30, 255)),
                               fctl(1, 2, 1, 0, 0, 1, 10, 0, 0), fdat(2, solid_rgba_zdata(2, 1, 90, 90, 90, 255)),
                               iend()});
  const DecodedImage img = decoded(decode_png, file);
  EXPECT_EQ(pixel(img, 1, 0), bgra(30, 20, 10, 255));
  EXPECT_TRUE(img.opaque);
}

TEST(Png, DamagedFiles) {
  const Bytes good = rgba_png(3, 2, Bytes(24, 77));
  ASSERT_TRUE(decode_png(good, {}));
  struct Case {
    const char* what;
    Bytes file;
  };
  Bytes bad_crc = good;
  bad_crc[29] ^= 1;  // the IHDR CRC
  Bytes bad_signature = good;
  bad_signature[1] = 'Q';
  Bytes cut_idat = good;
  cut_idat.resize(good.size() - 12 - 10);
  Bytes bad_adler = good;
  bad_adler[good.size() - 12 - 5] ^= 0x40;  // the stream's checksum, CRC put right
  {
    const size_t idat = 8 + 25;
    const uint32_t len = load_u32be(bad_adler, idat);
    const uint32_t crc = crc32_of(bad_adler.data() + idat + 4, len + 4);
    for (int i = 0; i < 4; ++i) bad_adler[idat + 8 + len + i] = uint8_t(crc >> (24 - 8 * i));
  }
  const Case cases[] = {
      {"IHDR CRC", bad_crc},
      {"signature", bad_signature},
      {"cut inside IDAT", cut_idat},
      {"zlib checksum", bad_adler},
      {"no IDAT", png_file({ihdr(3, 2, 8, 6), iend()})},
      {"bad colour type", png_file({ihdr(3, 2, 8, 5), png_chunk("IDAT", zlib_stored(Bytes(8, 0))), iend()})},
      {"empty", Bytes{}},
  };
  for (const Case& c : cases) {
    auto r = decode_png(c.file, {});
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().text.rfind("PNG: ", 0), 0u) << c.what << ": " << r.error().text;
    EXPECT_GT(r.error().text.size(), 5u) << c.what;
  }
}

TEST(Png, HugeSizeWithLittleDataIsRefusedBeforeAllocating) {
  // 10000 x 10000 RGBA from a few bytes: refused at once, not after 400 MB.
  const Bytes file = png_file({ihdr(10000, 10000, 8, 6), png_chunk("IDAT", zlib_stored(Bytes(100, 0))), iend()});
  auto r = decode_png(file, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ImageErrorKind::Codec);
  EXPECT_EQ(r.error().text, "PNG: not enough image data");
  // 60000 x 60000 (14 GB) is too large for memory, whatever data follows:
  // the size is told first.
  const Bytes huge = png_file({ihdr(60000, 60000, 8, 6), png_chunk("IDAT", zlib_stored(Bytes(100, 0))), iend()});
  auto h = decode_png(huge, {});
  ASSERT_FALSE(h);
  EXPECT_TRUE(testing::same_message(
      h.error(), format_image_message(ImageMsg::DecodeImageTooLargeX, {{"width", 60000.0}, {"height", 60000.0}})));
}

TEST(Png, NoCicpOrOtherPrimariesTakeTheSdrRoute) {
  Bytes px = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};  // one 16-bit RGB pixel
  const Bytes idat = png_chunk("IDAT", zlib_stored(filtered_rows(px, 6)));
  for (const Bytes& file : {png_file({ihdr(1, 1, 16, 2), idat, iend()}),
                            png_file({ihdr(1, 1, 16, 2), cicp(5, 16), idat, iend()}),
                            png_file({ihdr(1, 1, 16, 2), cicp(9, 13), idat, iend()})}) {
    const DecodedImage img = decoded(decode_png, file);
    EXPECT_FALSE(img.half_plane);
    EXPECT_EQ(pixel(img, 0, 0), bgra(0x9A, 0x56, 0x12, 255));
  }
}

// The 16-bit PQ code of a luminance in cd/m2.
uint16_t pq_code(double nits) {
  const double m1 = 0.1593017578125, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
  const double y = std::pow(nits / 10000.0, m1);
  return uint16_t(std::lround(std::pow((c1 + c2 * y) / (1 + c3 * y), m2) * 65535.0));
}

// A 16-bit RGB PNG of one row of pixels with a cICP chunk.
Bytes hdr_png(uint8_t primaries, uint8_t transfer, const std::vector<std::array<uint16_t, 3>>& row) {
  Bytes px;
  for (const auto& p : row)
    for (uint16_t v : p) put_be16(px, v);
  return png_file({ihdr(uint32_t(row.size()), 1, 16, 2), cicp(primaries, transfer),
                   png_chunk("IDAT", zlib_stored(filtered_rows(px, row.size() * 6))), iend()});
}

std::array<float, 4> plane_at(const DecodedImage& img, uint32_t x) {
  const auto& h = *img.half_plane;
  return {half_to_float(h[x * 4]), half_to_float(h[x * 4 + 1]), half_to_float(h[x * 4 + 2]),
          half_to_float(h[x * 4 + 3])};
}

TEST(PngHdr, PqBt2020ReferenceWhiteIsOne) {
  const uint16_t white = pq_code(203), bright = pq_code(1000);
  const DecodedImage img = decoded(
      decode_png, hdr_png(9, 16, {{white, white, white}, {bright, bright, bright}, {0, 0, 0}, {white, 0, 0}}));
  ASSERT_TRUE(img.half_plane);
  ASSERT_EQ(img.half_plane->size(), 16u);
  const auto w = plane_at(img, 0);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(w[c], 1.0f, 0.003f);
  EXPECT_EQ(w[3], 1.0f);
  EXPECT_NEAR(plane_at(img, 1)[0], 1000.0f / 203.0f, 0.02f);
  EXPECT_EQ(plane_at(img, 2)[1], 0.0f);
  // BT.2020 red at the reference white, in BT.709 primaries: out of gamut.
  const auto red = plane_at(img, 3);
  EXPECT_NEAR(red[0], 1.6605f, 0.01f);
  EXPECT_NEAR(red[1], -0.1246f, 0.002f);
  EXPECT_NEAR(red[2], -0.0182f, 0.002f);
  // The 8-bit pixels are clipped at the reference white.
  EXPECT_EQ(pixel(img, 0, 0), bgra(255, 255, 255, 255));
  EXPECT_EQ(pixel(img, 1, 0), bgra(255, 255, 255, 255));
  EXPECT_EQ(pixel(img, 2, 0), bgra(0, 0, 0, 255));
  EXPECT_EQ(pixel(img, 3, 0), bgra(0, 0, 255, 255));
  EXPECT_TRUE(img.opaque);
}

TEST(PngHdr, HlgReferenceWhiteIsOne) {
  // HLG 0.75 is the reference white: scene light 0.265, displayed at
  // 0.265^1.2 x 1000 / 203.
  const uint16_t v = uint16_t(std::lround(0.75 * 65535));
  const DecodedImage img = decoded(decode_png, hdr_png(1, 18, {{v, v, v}}));
  ASSERT_TRUE(img.half_plane);
  EXPECT_NEAR(plane_at(img, 0)[0], 1.0f, 0.01f);
}

TEST(PngHdr, ImageMagickFileWithCicpInserted) {
  const Bytes plain = png_gif_fixture("rgba16.png");
  ASSERT_GT(plain.size(), 33u);
  Bytes file(plain.begin(), plain.begin() + 33);  // signature and IHDR
  const Bytes chunk = cicp(9, 16);
  file.insert(file.end(), chunk.begin(), chunk.end());
  file.insert(file.end(), plain.begin() + 33, plain.end());
  const DecodedImage img = decoded(decode_png, file);
  ASSERT_TRUE(img.half_plane);
  EXPECT_EQ(img.half_plane->size(), size_t(61) * 37 * 4);
  EXPECT_EQ(img.pixels.size(), size_t(61) * 37 * 4);
  // Premultiplied: the plane's alpha is the 16-bit alpha, and no colour
  // byte is above its alpha.
  const Bytes want = png_gif_fixture("rgba16.png.rgba16");
  for (size_t i = 0; i < img.pixels.size(); i += 4) {
    const float a = float(want[i * 2 + 6] << 8 | want[i * 2 + 7]) / 65535.0f;
    ASSERT_NEAR(half_to_float((*img.half_plane)[i + 3]), a, 0.001f) << i / 4;
    ASSERT_LE(img.pixels[i], img.pixels[i + 3]);
  }
  EXPECT_FALSE(img.opaque);
}

// The one chunk walk: whole chunks, then a chunk whose CRC is cut, then one
// whose data is cut; fewer than 8 bytes end the walk.
TEST(PngChunks, HandsOutWhatTheFileHolds) {
  const Bytes text = png_chunk("tEXt", bytes_of("ab"));
  Bytes file = png_file({text});
  const size_t second = file.size();
  file.insert(file.end(), text.begin(), text.end() - 2);  // CRC cut
  detail::PngChunks chunks(file);
  const auto a = chunks.next();
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->is("tEXt"));
  EXPECT_TRUE(a->whole());
  EXPECT_EQ(a->data.size(), 2u);
  EXPECT_EQ(a->end(), second);
  const auto b = chunks.next();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->data.size(), 2u);
  EXPECT_FALSE(b->whole());
  EXPECT_FALSE(chunks.next());
  chunks.unread(*b);
  EXPECT_EQ(chunks.next()->offset, second);

  Bytes cut_data = png_file({png_chunk("tEXt", bytes_of("abcdef"))});
  cut_data.resize(8 + 8 + 3);
  const auto c = detail::PngChunks(cut_data).next();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->length, 6u);
  EXPECT_EQ(c->data.size(), 3u);
  EXPECT_FALSE(c->whole());
  EXPECT_FALSE(detail::PngChunks(Bytes(15, 0)).next());
}

}  // namespace png_test
}  // namespace velk::image
