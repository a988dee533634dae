// BMP: ImageMagick-written files against ImageMagick's decode, and hand-built
// headers for the forms, masks, run-length and Huffman streams, the 64-bit
// pixels and the hostile headers.
#include "image/decode/bmp.h"

#include "image/decode/canvas.h"
#include "image/half_float.h"
#include "image/image_size.h"
#include "image/tests/bmp_fixtures.h"
#include "image/tests/error_checks.h"

namespace velk::image {
namespace bmp_test {

using namespace testing;

struct Info {
  uint32_t dib_size = 40;
  int32_t width = 1, height = 1;
  uint16_t bits = 24;
  uint32_t compression = 0;
  uint32_t image_size = 0;
  uint32_t colors_used = 0;
  std::vector<uint32_t> masks;  // from offset 54: inside the header, or after a 40-byte one
  Bytes palette;                // raw entries, after the header and masks
};

// A BMP file: the file header, the information header, masks, palette, pixels.
Bytes bmp(const Info& s, const Bytes& pixels) {
  Bytes b(14 + s.dib_size, 0);
  b[0] = 'B', b[1] = 'M';
  put32(b, 14, s.dib_size);
  put32(b, 18, uint32_t(s.width));
  put32(b, 22, uint32_t(s.height));
  put16(b, 26, 1);
  put16(b, 28, s.bits);
  if (s.dib_size >= 20) put32(b, 30, s.compression);
  if (s.dib_size >= 24) put32(b, 34, s.image_size);
  if (s.dib_size >= 36) put32(b, 46, s.colors_used);
  for (size_t i = 0; i < s.masks.size(); ++i) put32(b, 54 + 4 * i, s.masks[i]);
  b.insert(b.end(), s.palette.begin(), s.palette.end());
  put32(b, 10, uint32_t(b.size()));
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

// Four-byte palette entries from (red, green, blue) triples.
Bytes palette4(std::initializer_list<std::array<uint8_t, 3>> colours) {
  Bytes p;
  for (const auto& c : colours) p.insert(p.end(), {c[2], c[1], c[0], 0});
  return p;
}

// Bits written most significant first; blanks are ignored.
Bytes bits_of(std::string_view text) {
  Bytes out;
  size_t n = 0;
  for (const char c : text) {
    if (c == ' ') continue;
    if (n % 8 == 0) out.push_back(0);
    if (c == '1') out.back() |= uint8_t(0x80 >> (n % 8));
    ++n;
  }
  return out;
}

DecodedImage decode(const Bytes& file) { return decoded(decode_bmp, file); }
std::string error(const Bytes& file) { return error_of(decode_bmp, file); }
ImageError numbered(ImageMsg id, const char* name, double value) {
  return format_image_message(id, {kit::MessageArg{name, value}});
}
ImageError failure(const Bytes& file) { return testing::failure_of(decode_bmp(file, DecodeCall{})); }

TEST(Bmp, ToolFilesMatchImageMagick) {
  ASSERT_FALSE(bmp_fixture_dir().empty()) << "VELK_FIXTURES_IMAGE_BMP is not set";
  // ImageMagick widens 5- and 6-bit components by repeating their top bits;
  // this decoder scales them with rounding, which differs by at most 1.
  struct Case {
    const char* name;
    int tolerance;
  };
  for (const auto [name, tolerance] :
       {Case{"bmp24.bmp", 0}, Case{"bmp24-v5.bmp", 0}, Case{"bmp32-alpha.bmp", 0}, Case{"bmp8.bmp", 0},
        Case{"bmp8-rle.bmp", 0}, Case{"bmp4.bmp", 0}, Case{"bmp1.bmp", 0}, Case{"bmp24-core.bmp", 0},
        Case{"bmp8-core.bmp", 0}, Case{"bmp16-565.bmp", 1}, Case{"bmp24-topdown.bmp", 0}}) {
    SCOPED_TRACE(name);
    const Bytes file = bmp_fixture(name);
    expect_same_pixels(decode(file), bmp_fixture(std::string(name) + ".rgba"), 61, 37, tolerance);
    const auto size = probe_bmp(file, 0);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 61u);
    EXPECT_EQ(size->height, 37u);
  }
}

TEST(Bmp, HeaderForms) {
  struct Case {
    Info info;
    BmpCompression method;
    uint64_t table_offset;
    bool masks;
    uint32_t alpha_mask;
  };
  const std::vector<uint32_t> m4 = {0xF800, 0x07E0, 0x001F, 0xFF000000};
  const Case cases[] = {
      {{.dib_size = 16, .bits = 8}, BmpCompression::Uncompressed, 30, false, 0},
      {{.dib_size = 20, .bits = 1, .compression = 3}, BmpCompression::Huffman1D, 34, false, 0},
      {{.dib_size = 64, .bits = 1, .compression = 3}, BmpCompression::Huffman1D, 78, false, 0},
      {{.dib_size = 40, .bits = 1, .compression = 3, .masks = m4}, BmpCompression::Uncompressed, 66, true, 0},
      {{.dib_size = 52, .bits = 16, .compression = 3, .masks = m4}, BmpCompression::Uncompressed, 66, true, 0},
      {{.dib_size = 56, .bits = 16, .compression = 3, .masks = m4}, BmpCompression::Uncompressed, 70, true, 0xFF000000},
      {{.dib_size = 108, .bits = 32, .compression = 3, .masks = m4}, BmpCompression::Uncompressed, 122, true,
       0xFF000000},
      {{.dib_size = 40, .bits = 32, .compression = 6, .masks = m4}, BmpCompression::Uncompressed, 70, true, 0xFF000000},
      {{.dib_size = 40, .bits = 8, .compression = 1}, BmpCompression::Rle, 54, false, 0},
      {{.dib_size = 40, .bits = 4, .compression = 2}, BmpCompression::Rle, 54, false, 0},
      {{.dib_size = 64, .bits = 24, .compression = 4}, BmpCompression::Rle24, 78, false, 0},
      {{.dib_size = 40, .bits = 0, .compression = 4}, BmpCompression::Jpeg, 54, false, 0},
      {{.dib_size = 124, .bits = 0, .compression = 5}, BmpCompression::Png, 138, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "dib " << c.info.dib_size << " compression " << c.info.compression);
    const auto h = parse_bmp_header(bmp(c.info, Bytes(4)));
    ASSERT_TRUE(h) << h.error().text;
    EXPECT_EQ(h->compression, c.method);
    EXPECT_EQ(h->color_table_offset, c.table_offset);
    EXPECT_EQ(h->has_masks, c.masks);
    EXPECT_EQ(h->alpha_mask, c.alpha_mask);
    EXPECT_EQ(h->palette_entry_size, 4u);
  }
  // The core header: 16-bit sizes, 3-byte entries, bottom-up.
  Bytes core(26, 0);
  core[0] = 'B', core[1] = 'M';
  put32(core, 14, 12);
  put16(core, 18, 300);
  put16(core, 20, 200);
  put16(core, 24, 8);
  const auto h = parse_bmp_header(core);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->width, 300u);
  EXPECT_EQ(h->height, 200u);
  EXPECT_EQ(h->bit_count, 8);
  EXPECT_EQ(h->palette_entry_size, 3u);
  EXPECT_EQ(h->color_table_offset, 26u);
  EXPECT_FALSE(h->top_down);
  // A negative height runs from the top.
  const auto down = parse_bmp_header(bmp({.width = 3, .height = -7}, Bytes(12)));
  ASSERT_TRUE(down);
  EXPECT_EQ(down->height, 7u);
  EXPECT_TRUE(down->top_down);
}

TEST(Bmp, HeaderErrors) {
  const ImageError truncated = image_error(ImageMsg::DecodeBmpFileTruncated);
  const ImageError bad_size = image_error(ImageMsg::DecodeBmpInvalidSize);
  const ImageError rle_depth = image_error(ImageMsg::DecodeBmpInvalidColorDepth);
  Bytes short_header = bmp({.dib_size = 40}, {});
  short_header.resize(40);
  Bytes cut_masks = bmp({.dib_size = 108, .bits = 32, .compression = 3}, {});
  cut_masks.resize(56);
  Bytes core_short(24, 0);
  put32(core_short, 14, 12);
  struct Case {
    Bytes file;
    ImageError error;
  };
  const Case cases[] = {
      {Bytes(13, 0), truncated},
      {Bytes(17, 0), truncated},
      {core_short, truncated},
      {short_header, truncated},
      {bmp({.dib_size = 8}, {}), numbered(ImageMsg::DecodeBmpUnknownHeaderBytes, "dib_size", 8)},
      {bmp({.compression = 9}, Bytes(4)), numbered(ImageMsg::DecodeBmpCompressionMethodNot, "other", 9)},
      {bmp({.bits = 4, .compression = 1}, Bytes(4)), rle_depth},
      {bmp({.bits = 8, .compression = 2}, Bytes(4)), rle_depth},
      {bmp({.width = 0}, Bytes(4)), bad_size},
      {bmp({.width = -5}, Bytes(4)), bad_size},
      {bmp({.height = 0}, Bytes(4)), bad_size},
      {bmp({.height = INT32_MIN}, Bytes(4)), bad_size},
      // Masks announced by a 108-byte header in a file that ends before them.
      {cut_masks, truncated},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(testing::same_message(failure(c.file), c.error)) << "size " << c.file.size();
    EXPECT_FALSE(probe_bmp(c.file, 0));
  }
}

TEST(Bmp, HostileSizesAndOffsets) {
  // Sides beyond the declared-size limit, and a picture too large for memory,
  // are refused before any canvas is made.
  EXPECT_TRUE(testing::same_message(failure(bmp({.width = 2000000, .height = 1, .bits = 1}, Bytes(250000))),
                                    check_declared_size(2000000, 1).error()));
  EXPECT_TRUE(testing::same_message(failure(bmp({.width = 20000, .height = 20000, .bits = 1}, Bytes(2500))),
                                    check_image_size(20000, 20000).error()));
  // A core header of width 0.
  Bytes core(26 + 4, 0);
  core[0] = 'B', core[1] = 'M';
  put32(core, 10, 26);
  put32(core, 14, 12);
  put16(core, 20, 1);
  put16(core, 24, 24);
  EXPECT_TRUE(testing::same_message(failure(core), check_declared_size(0, 1).error()));
  EXPECT_FALSE(probe_bmp(core, 0));
  // Pixel data offset beyond the end; less than one row; a palette that runs
  // past the end of the file.
  Bytes far = bmp({.width = 1}, Bytes(4));
  put32(far, 10, 1000);
  EXPECT_EQ(error(far), text_of(ImageMsg::DecodeBmpFileTruncated));
  EXPECT_EQ(error(bmp({.width = 8}, Bytes(15))), text_of(ImageMsg::DecodeBmpFileTruncated));
  EXPECT_EQ(error(bmp({.bits = 8, .palette = palette4({{1, 2, 3}})}, Bytes(4))),
            text_of(ImageMsg::DecodeBmpFileTruncated));
  EXPECT_TRUE(testing::same_message(failure(bmp({.bits = 12}, Bytes(4))),
                                    numbered(ImageMsg::DecodeBmpColorDepthNot, "other", 12)));
}

TEST(Bmp, ThirtyTwoBitAlphaOnlyWithAnAlphaMask) {
  const Bytes px = {10, 20, 30, 0, 40, 50, 60, 128};
  const DecodedImage plain = decode(bmp({.width = 2, .bits = 32}, px));
  EXPECT_EQ(pixel(plain, 0, 0), bgra(10, 20, 30, 255));
  EXPECT_EQ(pixel(plain, 1, 0), bgra(40, 50, 60, 255));
  EXPECT_TRUE(plain.opaque);
  const std::vector<uint32_t> bgra_masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  const DecodedImage alpha = decode(bmp({.dib_size = 108, .width = 2, .bits = 32, .compression = 3, .masks = bgra_masks}, px));
  EXPECT_EQ(pixel(alpha, 0, 0), bgra(0, 0, 0, 0));
  EXPECT_EQ(pixel(alpha, 1, 0), bgra((40 * 128 + 127) / 255, (50 * 128 + 127) / 255, (60 * 128 + 127) / 255, 128));
  EXPECT_FALSE(alpha.opaque);
  // A 40-byte header with compression 3 has no alpha mask; compression 6 has.
  EXPECT_TRUE(decode(bmp({.width = 2, .bits = 32, .compression = 3, .masks = {0xFF0000, 0xFF00, 0xFF}}, px)).opaque);
  EXPECT_EQ(pixel(decode(bmp({.width = 2, .bits = 32, .compression = 6, .masks = bgra_masks}, px)), 1, 0),
            pixel(alpha, 1, 0));
}

TEST(Bmp, SixteenBitMasks) {
  // White and a mid red in 5-5-5 without masks, and in 5-6-5 with them.
  const DecodedImage d555 = decode(bmp({.width = 2, .bits = 16}, {0xFF, 0x7F, 0x00, 0x40}));
  EXPECT_EQ(pixel(d555, 0, 0), bgra(255, 255, 255, 255));
  EXPECT_EQ(pixel(d555, 1, 0), bgra(0, 0, (16 * 255 + 15) / 31, 255));
  const std::vector<uint32_t> m565 = {0xF800, 0x07E0, 0x001F};
  const DecodedImage d565 = decode(bmp({.width = 3, .bits = 16, .compression = 3, .masks = m565},
                                       {0xFF, 0xFF, 0xE0, 0x07, 0x01, 0x08, 0, 0}));
  EXPECT_EQ(pixel(d565, 0, 0), bgra(255, 255, 255, 255));
  EXPECT_EQ(pixel(d565, 1, 0), bgra(0, 255, 0, 255));                                  // 63 -> 255
  EXPECT_EQ(pixel(d565, 2, 0), bgra((1 * 255 + 15) / 31, 0, (1 * 255 + 15) / 31, 255));  // 1 of 31
  // Masks of zero: no colour, and no alpha mask means opaque.
  const DecodedImage zero = decode(bmp({.width = 1, .bits = 16, .compression = 6, .masks = {0, 0, 0, 0}}, {0xFF, 0xFF, 0, 0}));
  EXPECT_EQ(pixel(zero, 0, 0), bgra(0, 0, 0, 255));
}

TEST(Bmp, PalettesAndIndexes) {
  // Colours used 3: three entries read, index 5 is opaque black.
  const Bytes pal = palette4({{200, 0, 0}, {0, 200, 0}, {0, 0, 200}});
  const DecodedImage img = decode(bmp({.width = 4, .bits = 4, .colors_used = 3, .palette = pal}, {0x01, 0x25, 0, 0}));
  EXPECT_EQ(pixel(img, 0, 0), bgra(0, 0, 200, 255));
  EXPECT_EQ(pixel(img, 1, 0), bgra(0, 200, 0, 255));
  EXPECT_EQ(pixel(img, 2, 0), bgra(200, 0, 0, 255));
  EXPECT_EQ(pixel(img, 3, 0), bgra(0, 0, 0, 255));
  const auto read = read_bmp_palette(bmp({.width = 4, .bits = 4, .colors_used = 3, .palette = pal}, Bytes(4)),
                                     *parse_bmp_header(bmp({.width = 4, .bits = 4, .colors_used = 3, .palette = pal}, Bytes(4))));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->size(), 3u);
  // 2 bits per pixel, most significant first.
  const DecodedImage two = decode(bmp({.width = 4, .bits = 2, .palette = palette4({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}})},
                                      {0b00011011, 0, 0, 0}));
  for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(pixel(two, x, 0)[0], x);
}

TEST(Bmp, RowOrderAndMissingRows) {
  // Three rows of one pixel, stored bottom-up and top-down.
  const Bytes rows = {1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0};
  const DecodedImage up = decode(bmp({.height = 3}, rows));
  const DecodedImage down = decode(bmp({.height = -3}, {3, 3, 3, 0, 2, 2, 2, 0, 1, 1, 1, 0}));
  EXPECT_EQ(up.pixels, down.pixels);
  EXPECT_EQ(pixel(up, 0, 0), bgra(3, 3, 3, 255));
  // The file ends inside the second row: the bottom row stays, the rest is transparent.
  const DecodedImage cut = decode(bmp({.height = 3}, {1, 1, 1, 0, 2, 2}));
  EXPECT_EQ(pixel(cut, 0, 2), bgra(1, 1, 1, 255));
  EXPECT_EQ(pixel(cut, 0, 1), bgra(0, 0, 0, 0));
  EXPECT_EQ(pixel(cut, 0, 0), bgra(0, 0, 0, 0));
  EXPECT_FALSE(cut.opaque);
}

// Palette entries 0..2 for the run-length tests.
const Bytes kRlePalette = palette4({{10, 0, 0}, {0, 20, 0}, {0, 0, 30}});
const std::array<uint8_t, 4> kC0 = {0, 0, 10, 255}, kC1 = {0, 20, 0, 255}, kC2 = {30, 0, 0, 255}, kNone = {0, 0, 0, 0};

std::vector<std::array<uint8_t, 4>> row_of(const DecodedImage& img, uint32_t y) {
  std::vector<std::array<uint8_t, 4>> out;
  for (uint32_t x = 0; x < img.stored_width; ++x) out.push_back(pixel(img, x, y));
  return out;
}

TEST(Bmp, Rle8) {
  const Info info{.width = 4, .height = 2, .bits = 8, .compression = 1, .colors_used = 3, .palette = kRlePalette};
  // A run, end of line, an absolute run of three with its padding, end.
  const DecodedImage img = decode(bmp(info, {3, 1, 0, 0, 0, 3, 2, 0, 1, 0, 0, 1}));
  EXPECT_EQ(row_of(img, 1), (std::vector{kC1, kC1, kC1, kNone}));
  EXPECT_EQ(row_of(img, 0), (std::vector{kC2, kC0, kC1, kNone}));
  EXPECT_FALSE(img.opaque);
  // A run across the right edge loses its extra pixels; an index outside the
  // palette is opaque black; the stream ends without the end code.
  const DecodedImage wide = decode(bmp(info, {6, 2, 0, 0, 1, 9}));
  EXPECT_EQ(row_of(wide, 1), (std::vector{kC2, kC2, kC2, kC2}));
  EXPECT_EQ(row_of(wide, 0), (std::vector{std::array<uint8_t, 4>{0, 0, 0, 255}, kNone, kNone, kNone}));
  // An absolute run cut short by the end of the file is dropped whole.
  EXPECT_EQ(row_of(decode(bmp(info, {1, 0, 0, 4, 1, 1})), 1), (std::vector{kC0, kNone, kNone, kNone}));
  // A delta moves right and up; one moving below the last row ends decoding.
  const DecodedImage moved = decode(bmp(info, {0, 2, 2, 1, 1, 2, 0, 1}));
  EXPECT_EQ(row_of(moved, 0), (std::vector{kNone, kNone, kC2, kNone}));
  const DecodedImage gone = decode(bmp(info, {0, 2, 0, 5, 2, 1}));
  EXPECT_EQ(row_of(gone, 0), (std::vector{kNone, kNone, kNone, kNone}));
  EXPECT_EQ(row_of(gone, 1), (std::vector{kNone, kNone, kNone, kNone}));
  // Top-down run-length data starts at the top row.
  Info down = info;
  down.height = -2;
  EXPECT_EQ(row_of(decode(bmp(down, {1, 2, 0, 1})), 0), (std::vector{kC2, kNone, kNone, kNone}));
}

// Canvases are filled only when their memory is reused: a cut or sparse file
// decoded into a recycled canvas full of old pixels shows transparency where
// it has no pixels, not the old ones.
TEST(Bmp, CutFilesIntoARecycledCanvasAreTransparentWhereNothingWasDecoded) {
  constexpr int32_t kSide = 512;  // a 1 MiB canvas, large enough to be recycled
  const size_t canvas_bytes = size_t(kSide) * kSide * 4;
  ASSERT_GE(canvas_bytes, kRecycleFromBytes);
  Bytes one_and_a_half_rows(size_t(kSide) * 3 * 3 / 2, 7);
  struct Case {
    const char* what;
    Bytes file;
    uint32_t x, y;  // one decoded pixel; the rest stays transparent
    std::array<uint8_t, 4> colour;
  };
  const Case cases[] = {
      {"24-bit, cut inside the second row", bmp({.width = kSide, .height = kSide}, one_and_a_half_rows), 0, kSide - 1,
       bgra(7, 7, 7, 255)},
      {"run-length, a delta then a run",
       bmp({.width = kSide, .height = kSide, .bits = 8, .compression = 1, .colors_used = 3, .palette = kRlePalette},
           {0, 2, 10, 5, 3, 1, 0, 1}),
       10, kSide - 1 - 5, kC1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drop_recycled_canvases();
    PixelBytes old(canvas_bytes, uint8_t(0xEE));
    const uint8_t* memory = old.data();
    recycle_canvas(std::move(old));
    const DecodedImage img = decode(c.file);
    ASSERT_EQ(img.pixels.size(), canvas_bytes);
    EXPECT_EQ(img.pixels.data(), memory) << "the recycled canvas was not used";
    EXPECT_EQ(pixel(img, c.x, c.y), c.colour);
    size_t stale = 0, coloured = 0;
    for (size_t i = 0; i < img.pixels.size(); i += 4) {
      const bool transparent =
          img.pixels[i] == 0 && img.pixels[i + 1] == 0 && img.pixels[i + 2] == 0 && img.pixels[i + 3] == 0;
      stale += img.pixels[i] == 0xEE || img.pixels[i + 3] == 0xEE;
      coloured += !transparent;
    }
    EXPECT_EQ(stale, 0u);
    EXPECT_LT(coloured, size_t(kSide) * 2);
    EXPECT_FALSE(img.opaque);
  }
  drop_recycled_canvases();
}

TEST(Bmp, Rle4) {
  const Info info{.width = 5, .height = 1, .bits = 4, .compression = 2, .colors_used = 3, .palette = kRlePalette};
  // Alternating nibbles, then an absolute run of three (two bytes, no padding).
  EXPECT_EQ(row_of(decode(bmp(info, {5, 0x12, 0, 1})), 0), (std::vector{kC1, kC2, kC1, kC2, kC1}));
  EXPECT_EQ(row_of(decode(bmp(info, {0, 3, 0x20, 0x10, 2, 0x11, 0, 1})), 0), (std::vector{kC2, kC0, kC1, kC1, kC1}));
  // Five nibbles take three bytes and a padding byte.
  EXPECT_EQ(row_of(decode(bmp(info, {0, 5, 0x01, 0x22, 0x10, 0, 0, 1})), 0), (std::vector{kC0, kC1, kC2, kC2, kC1}));
}

TEST(Bmp, Rle24) {
  const Info info{.width = 4, .height = 1, .bits = 24, .compression = 4};
  // A run of two, an absolute run of three triples with a padding byte.
  const DecodedImage img = decode(bmp(info, {2, 1, 2, 3, 0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 1}));
  EXPECT_EQ(row_of(img, 0), (std::vector{bgra(1, 2, 3, 255), bgra(1, 2, 3, 255), bgra(4, 5, 6, 255),
                                          bgra(7, 8, 9, 255)}));
  EXPECT_TRUE(img.opaque);
  // A run whose colour is cut off by the end of the file stops decoding.
  EXPECT_EQ(row_of(decode(bmp(info, {1, 1, 2, 3, 2, 9, 9})), 0), (std::vector{bgra(1, 2, 3, 255), kNone, kNone, kNone}));
}

constexpr std::string_view kEol = "000000000001";

TEST(Bmp, ModifiedHuffman) {
  const Info info{.dib_size = 20, .width = 8, .height = 2, .bits = 1, .compression = 3,
                  .palette = palette4({{200, 100, 50}, {1, 2, 3}})};
  const auto a = bgra(50, 100, 200, 255), b = bgra(3, 2, 1, 255);
  // Row 0: white 3, black 5; row 1: white 8; then the return to control.
  const std::string stream = std::string(kEol) + "1000 0011" + std::string(kEol) + "10011" + std::string(kEol) +
                             std::string(kEol);
  const DecodedImage img = decode(bmp(info, bits_of(stream)));
  EXPECT_EQ(row_of(img, 1), (std::vector{a, a, a, b, b, b, b, b}));
  EXPECT_EQ(row_of(img, 0), (std::vector{a, a, a, a, a, a, a, a}));
  EXPECT_TRUE(img.opaque);
  // With a third row, the return to control ends decoding before it.
  Info three = info;
  three.height = 3;
  const DecodedImage rtc = decode(bmp(three, bits_of(stream)));
  EXPECT_EQ(row_of(rtc, 0)[0], kNone);
  EXPECT_EQ(row_of(rtc, 1)[0], a);
  // Without end-of-line codes: a make-up code (white 64) and its terminating white 0.
  Info wide = info;
  wide.width = 64;
  wide.height = 1;
  const DecodedImage makeup = decode(bmp(wide, bits_of("11011 00110101")));
  EXPECT_EQ(pixel(makeup, 0, 0), a);
  EXPECT_EQ(pixel(makeup, 63, 0), a);
  // A one-entry palette (colours used 1, read from a 64-byte header): B is black.
  Info one = info;
  one.dib_size = 64;
  one.height = 1;
  one.colors_used = 1;
  one.palette = palette4({{200, 100, 50}});
  EXPECT_EQ(row_of(decode(bmp(one, bits_of("1000 0011"))), 0), (std::vector{a, a, a, bgra(0, 0, 0, 255), bgra(0, 0, 0, 255),
                                                                           bgra(0, 0, 0, 255), bgra(0, 0, 0, 255),
                                                                           bgra(0, 0, 0, 255)}));
}

TEST(Bmp, ModifiedHuffmanErrors) {
  const Info info{.dib_size = 20, .width = 8, .height = 2, .bits = 1, .compression = 3,
                  .palette = palette4({{255, 255, 255}, {0, 0, 0}})};
  EXPECT_EQ(error(bmp(info, {})), text_of(ImageMsg::DecodeBmpFileTruncated));
  EXPECT_EQ(error(bmp(info, {0x00, 0x00})), text_of(ImageMsg::DecodeBmpFileTruncated));
  // A bad code on a later row keeps the rows before.
  const DecodedImage kept = decode(bmp(info, bits_of(std::string(kEol) + "10011" + "0000 0000 0000 0000")));
  EXPECT_EQ(pixel(kept, 0, 1), bgra(255, 255, 255, 255));
  EXPECT_EQ(pixel(kept, 0, 0), bgra(0, 0, 0, 0));
}

TEST(Bmp, SixtyFourBitLinear) {
  // Blue 1.0, green 2.0, red below zero, alpha 0.5, in 2.13 fixed point.
  auto le = [](int16_t v) { return std::array<uint8_t, 2>{uint8_t(v), uint8_t(uint16_t(v) >> 8)}; };
  Bytes px;
  for (const int16_t v : {int16_t(8192), int16_t(16384), int16_t(-100), int16_t(4096)}) {
    const auto b = le(v);
    px.insert(px.end(), b.begin(), b.end());
  }
  const DecodedImage img = decode(bmp({.bits = 64}, px));
  EXPECT_EQ(pixel(img, 0, 0), bgra(128, 128, 0, 128));
  ASSERT_TRUE(img.half_plane);
  ASSERT_EQ(img.half_plane->size(), 4u);
  EXPECT_EQ(half_to_float((*img.half_plane)[0]), 0.0f);
  EXPECT_EQ(half_to_float((*img.half_plane)[1]), 1.0f);
  EXPECT_EQ(half_to_float((*img.half_plane)[2]), 0.5f);
  EXPECT_EQ(half_to_float((*img.half_plane)[3]), 0.5f);
  EXPECT_FALSE(img.opaque);
  // Opaque white; a missing second row stays transparent.
  const Bytes white = {0, 0x20, 0, 0x20, 0, 0x20, 0, 0x20};
  EXPECT_TRUE(decode(bmp({.bits = 64}, white)).opaque);
  const DecodedImage half_file = decode(bmp({.height = 2, .bits = 64}, white));
  EXPECT_EQ(pixel(half_file, 0, 1), bgra(255, 255, 255, 255));
  EXPECT_EQ(pixel(half_file, 0, 0), bgra(0, 0, 0, 0));
  EXPECT_EQ(error(bmp({.width = 2, .bits = 64}, white)), text_of(ImageMsg::DecodeBmpFileTruncated));
}

TEST(Bmp, Os2Headers) {
  // A 12-byte core header with a 3-byte palette, and a 16-byte short OS/2 header.
  Bytes core(26, 0);
  core[0] = 'B', core[1] = 'M';
  put32(core, 14, 12);
  put16(core, 18, 2);
  put16(core, 20, 1);
  put16(core, 22, 1);
  put16(core, 24, 1);
  core.insert(core.end(), {9, 8, 7, 1, 2, 3});
  put32(core, 10, uint32_t(core.size()));
  core.insert(core.end(), {0x40, 0, 0, 0});
  const DecodedImage img = decode(core);
  EXPECT_EQ(row_of(img, 0), (std::vector{bgra(9, 8, 7, 255), bgra(1, 2, 3, 255)}));
  const DecodedImage short_os2 = decode(bmp({.dib_size = 16, .width = 2, .bits = 24}, {1, 2, 3, 4, 5, 6, 0, 0}));
  EXPECT_EQ(row_of(short_os2, 0), (std::vector{bgra(1, 2, 3, 255), bgra(4, 5, 6, 255)}));
}

TEST(Bmp, EmbeddedStreams) {
  // Compression 5 carries a PNG and compression 4 without 24 bits a JPEG: the
  // header's own size is ignored, the stream is decoded whole.
  const Bytes png = bmp_fixture("embedded.png");
  const Bytes jpeg = bmp_fixture("embedded.jpg");
  struct Case {
    Bytes file;
    Bytes stream;
    uint32_t width, height;
  };
  const Case cases[] = {
      {bmp({.width = 1, .height = 1, .bits = 0, .compression = 5}, png), png, 7, 5},
      {bmp({.width = 1, .height = -1, .bits = 32, .compression = 5}, png), png, 7, 5},
      {bmp({.width = 1, .height = 1, .bits = 0, .compression = 4}, jpeg), jpeg, 9, 6},
  };
  for (const Case& c : cases) {
    const auto size = probe_bmp(c.file, 0);
    ASSERT_TRUE(size) << size.error().text;
    EXPECT_EQ(size->width, c.width);
    EXPECT_EQ(size->height, c.height);
    const DecodedImage img = decode(c.file);
    EXPECT_EQ(img.stored_width, c.width);
    EXPECT_EQ(img.stored_height, c.height);
    const auto alone = run_format_decoder(c.stream == png ? ImageFormat::Png : ImageFormat::Jpeg, c.stream, DecodeCall{});
    ASSERT_TRUE(alone);
    EXPECT_EQ(img.pixels, alone->pixels);
    EXPECT_EQ(img.opaque, alone->opaque);
  }
  // The image data size cuts the stream; errors of the codec pass through.
  Bytes cut = bmp({.bits = 0, .compression = 5, .image_size = 20}, png);
  const auto h = parse_bmp_header(cut);
  ASSERT_TRUE(h);
  EXPECT_EQ(bmp_embedded_stream(cut, *h)->size(), 20u);
  EXPECT_EQ(error(cut), run_format_decoder(ImageFormat::Png, Bytes(png.begin(), png.begin() + 20), DecodeCall{}).error().text);
  const Bytes junk = bytes_of("not a png stream at all");
  EXPECT_EQ(error(bmp({.bits = 0, .compression = 5}, junk)),
            run_format_decoder(ImageFormat::Png, junk, DecodeCall{}).error().text);
  // A pixel data offset beyond the end is a truncated file; the probe then
  // reports the header's size.
  Bytes far = bmp({.width = 3, .height = 2, .bits = 0, .compression = 5}, png);
  put32(far, 10, 50000);
  EXPECT_FALSE(bmp_embedded_stream(far, *parse_bmp_header(far)));
  EXPECT_EQ(error(far), text_of(ImageMsg::DecodeBmpFileTruncated));
  EXPECT_EQ(probe_bmp(far, 0)->width, 3u);
}

}  // namespace bmp_test
}  // namespace velk::image
