// ICO and CUR: ImageMagick-written icons against ImageMagick's decode, the
// entry choice, and hand-built bitmap entries with their AND masks.
#include "image/decode/ico.h"

#include "image/tests/bmp_fixtures.h"
#include "image/tests/error_checks.h"

namespace velk::image {
namespace ico_test {

using namespace testing;
using testing::Bytes;

// An icon directory of `type` around the entries' data, in order.
Bytes ico(uint16_t type, const std::vector<Bytes>& entries) {
  Bytes b(6 + 16 * entries.size(), 0);
  put16(b, 2, type);
  put16(b, 4, uint16_t(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    put32(b, 6 + 16 * i + 8, uint32_t(entries[i].size()));
    put32(b, 6 + 16 * i + 12, uint32_t(b.size()));
    b.insert(b.end(), entries[i].begin(), entries[i].end());
  }
  return b;
}

struct Dib {
  uint32_t header = 40;
  int32_t width = 1;
  int32_t rows = 1;
  uint16_t bits = 32;
  uint32_t compression = 0;
  uint32_t colors_used = 0;
  std::vector<uint32_t> masks;  // at 40 on
  Bytes palette, colour, mask;
};

// A bitmap entry: the header (height twice the rows), palette, colour and AND bitmaps.
Bytes dib(const Dib& d) {
  Bytes b(d.header, 0);
  put32(b, 0, d.header);
  put32(b, 4, uint32_t(d.width));
  put32(b, 8, uint32_t(d.rows * 2));
  put16(b, 12, 1);
  put16(b, 14, d.bits);
  put32(b, 16, d.compression);
  put32(b, 32, d.colors_used);
  for (size_t i = 0; i < d.masks.size(); ++i) put32(b, 40 + 4 * i, d.masks[i]);
  for (const Bytes* part : {&d.palette, &d.colour, &d.mask}) b.insert(b.end(), part->begin(), part->end());
  return b;
}

DecodedImage decode(const Bytes& file) { return decoded(decode_ico, file); }
std::string error(const Bytes& file) { return error_of(decode_ico, file); }

std::vector<std::array<uint8_t, 4>> row_of(const DecodedImage& img, uint32_t y) {
  std::vector<std::array<uint8_t, 4>> out;
  for (uint32_t x = 0; x < img.stored_width; ++x) out.push_back(pixel(img, x, y));
  return out;
}

TEST(Ico, ToolFilesMatchImageMagick) {
  ASSERT_FALSE(bmp_fixture_dir().empty()) << "VELK_FIXTURES_IMAGE_BMP is not set";
  struct Case {
    const char* name;
    uint32_t size;
  };
  // Three sizes (the 48x48 is chosen), the same as a cursor, and 8-bit and
  // 4-bit entries whose transparency is their AND mask.
  for (const Case c : {Case{"three.ico", 48}, Case{"three.cur", 48}, Case{"palette8.ico", 32}, Case{"palette4.ico", 16}}) {
    SCOPED_TRACE(c.name);
    const Bytes file = bmp_fixture(c.name);
    expect_same_pixels(decode(file), bmp_fixture(std::string(c.name) + ".rgba"), c.size, c.size);
    const auto size = probe_ico_size(file, 0);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, c.size);
    EXPECT_EQ(size->height, c.size);
  }
}

TEST(Ico, PngEntryChosenOverSmallerBitmap) {
  // A 256x256 PNG entry beside a 48x48 bitmap: the PNG decoder's image, with
  // the PNG's own transparency.
  const Bytes file = bmp_fixture("with-png.ico");
  const auto choice = probe_ico(file);
  ASSERT_TRUE(choice) << choice.error().text;
  EXPECT_TRUE(ico_entry_is_png(choice->data));
  EXPECT_EQ(choice->width, 256u);
  EXPECT_EQ(choice->bit_count, 32);
  const DecodedImage img = decode(file);
  const auto alone = run_format_decoder(ImageFormat::Png, choice->data, DecodeCall{});
  ASSERT_TRUE(alone);
  EXPECT_EQ(img.stored_width, 256u);
  EXPECT_EQ(img.pixels, alone->pixels);
  EXPECT_EQ(pixel(img, 0, 255), bgra(0, 0, 0, 0));
  EXPECT_FALSE(img.opaque);
}

TEST(Ico, EntryChoice) {
  const auto entry = [](int32_t side, uint16_t bits) { return dib({.width = side, .rows = side, .bits = bits}); };
  struct Case {
    std::vector<Bytes> entries;
    size_t chosen;
  };
  // A PNG signature without an IHDR chunk behind it: skipped.
  Bytes bad_png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  bad_png.resize(64, 0);
  const Case cases[] = {
      {{entry(16, 32), entry(48, 8), entry(48, 32)}, 2},  // largest, then deepest
      {{entry(48, 32), entry(48, 32)}, 1},                // equal: the later
      {{entry(48, 32), entry(48, 8)}, 0},                 // equal size: the deeper
      {{entry(64, 4), entry(48, 32)}, 0},                 // size before depth
      {{Bytes(7, 1), Bytes(30, 1), entry(16, 8)}, 2},     // too short to be an image
      {{entry(16, 8), bad_png}, 0},
  };
  for (const Case& c : cases) {
    const Bytes file = ico(1, c.entries);
    const auto choice = probe_ico(file);
    ASSERT_TRUE(choice) << choice.error().text;
    size_t offset = 6 + 16 * c.entries.size();
    for (size_t i = 0; i < c.chosen; ++i) offset += c.entries[i].size();
    EXPECT_EQ(choice->data.data(), file.data() + offset);
    EXPECT_EQ(choice->data.size(), c.entries[c.chosen].size());
  }
  EXPECT_EQ(probe_ico(ico(1, {Bytes(7, 1), Bytes(39, 1)})).error().id, ImageMsg::DecodeIcoNoImageOpened);
  EXPECT_EQ(error(ico(1, {bad_png})), text_of(ImageMsg::DecodeIcoNoImageOpened));
  // A bitmap entry's size: |width| and |height| / 2.
  const auto size = ico_entry_size(dib({.width = -20, .rows = 10, .bits = 4}));
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 20u);
  EXPECT_EQ(size->height, 10u);
  EXPECT_EQ(size->bit_count, 4);
}

TEST(Ico, DirectoryErrors) {
  const Bytes good = dib({.width = 2, .rows = 1, .colour = Bytes(8, 0xFF)});
  Bytes past = ico(1, {good, good});
  put32(past, 6 + 16 + 12, uint32_t(past.size()));  // the second entry starts at the end
  EXPECT_EQ(error(past), text_of(ImageMsg::DecodeIcoFileTruncated));
  Bytes reserved = ico(1, {good});
  reserved[0] = 1;
  EXPECT_EQ(error(reserved), text_of(ImageMsg::DecodeIcoFileTruncated));
  EXPECT_EQ(error(ico(3, {good})), text_of(ImageMsg::DecodeIcoFileTruncated));
  EXPECT_EQ(error(ico(1, {})), text_of(ImageMsg::DecodeIcoFileTruncated));
  EXPECT_EQ(error(Bytes(5, 0)), text_of(ImageMsg::DecodeIcoFileTruncated));
  EXPECT_TRUE(decode_ico(ico(2, {good}), DecodeCall{}));
}

TEST(Ico, AndMaskOnThirtyTwoBitEntries) {
  // 4 x 2, every fourth byte zero; the mask's left half set on both rows.
  Bytes colour;
  for (int i = 0; i < 8; ++i) colour.insert(colour.end(), {uint8_t(10 + i), 20, 30, 0});
  const Bytes mask = {0xC0, 0, 0, 0, 0xC0, 0, 0, 0};
  const DecodedImage masked = decode(ico(1, {dib({.width = 4, .rows = 2, .colour = colour, .mask = mask})}));
  EXPECT_EQ(row_of(masked, 0), (std::vector{bgra(0, 0, 0, 0), bgra(0, 0, 0, 0), bgra(16, 20, 30, 255),
                                             bgra(17, 20, 30, 255)}));
  EXPECT_EQ(row_of(masked, 1)[3], bgra(13, 20, 30, 255));
  EXPECT_FALSE(masked.opaque);
  // One non-zero fourth byte: the alpha channel counts and the mask is ignored.
  colour[3] = 255;
  const DecodedImage alpha = decode(ico(1, {dib({.width = 4, .rows = 2, .colour = colour, .mask = mask})}));
  EXPECT_EQ(row_of(alpha, 1), (std::vector{bgra(10, 20, 30, 255), bgra(0, 0, 0, 0), bgra(0, 0, 0, 0), bgra(0, 0, 0, 0)}));
  // Without a mask in the file the entry is opaque.
  colour[3] = 0;
  EXPECT_TRUE(decode(ico(1, {dib({.width = 4, .rows = 2, .colour = colour})})).opaque);
}

TEST(Ico, AndMaskOnPaletteAndTrueColourEntries) {
  // 1 bit, 8 x 2: colour bits alternate; the mask clears the last column of
  // the bottom row and the first of the top row.
  const Bytes pal = {0, 0, 0, 0, 255, 255, 255, 0};
  const DecodedImage one = decode(ico(1, {dib({.width = 8, .rows = 2, .bits = 1, .palette = pal,
                                               .colour = {0xAA, 0, 0, 0, 0x55, 0, 0, 0},
                                               .mask = {0x01, 0, 0, 0, 0x80, 0, 0, 0}})}));
  const auto w = bgra(255, 255, 255, 255), k = bgra(0, 0, 0, 255), none = bgra(0, 0, 0, 0);
  EXPECT_EQ(row_of(one, 1), (std::vector{w, k, w, k, w, k, w, none}));
  EXPECT_EQ(row_of(one, 0), (std::vector{none, w, k, w, k, w, k, w}));
  // 24 bits, 2 x 1: the first pixel masked.
  const DecodedImage rgb = decode(ico(1, {dib({.width = 2, .rows = 1, .bits = 24, .colour = {1, 2, 3, 4, 5, 6, 0, 0},
                                               .mask = {0x80, 0, 0, 0}})}));
  EXPECT_EQ(row_of(rgb, 0), (std::vector{none, bgra(4, 5, 6, 255)}));
  // 8 bits, the file ending right after the colour bitmap: no mask, opaque.
  const DecodedImage eight = decode(ico(1, {dib({.width = 4, .rows = 1, .bits = 8, .colors_used = 2, .palette = pal,
                                                 .colour = {0, 1, 0, 1}})}));
  EXPECT_EQ(row_of(eight, 0), (std::vector{k, w, k, w}));
  EXPECT_TRUE(eight.opaque);
}

TEST(Ico, LongerHeaders) {
  // A 108-byte header with 8 bits per pixel: the palette follows the header.
  const Bytes pal = {10, 20, 30, 0, 40, 50, 60, 0};
  const DecodedImage v4 = decode(ico(1, {dib({.header = 108, .width = 2, .rows = 1, .bits = 8, .colors_used = 2,
                                              .palette = pal, .colour = {1, 0, 0, 0}, .mask = {0, 0, 0, 0}})}));
  EXPECT_EQ(row_of(v4, 0), (std::vector{bgra(40, 50, 60, 255), bgra(10, 20, 30, 255)}));
  // Bit fields inside a 108-byte header, and after a 40-byte one: 5-6-5.
  const std::vector<uint32_t> m565 = {0xF800, 0x07E0, 0x001F};
  const Bytes px = {0xE0, 0x07, 0x1F, 0x00};  // green, blue
  const Bytes mask = {0x40, 0, 0, 0};         // the second pixel masked
  for (const uint32_t header : {108u, 40u}) {
    SCOPED_TRACE(header);
    Bytes entry = dib({.header = header, .width = 2, .rows = 1, .bits = 16, .compression = 3, .masks = m565});
    if (header == 40) {
      entry.resize(40);
      for (const uint32_t m : m565) put32(entry, entry.size(), m);
    }
    entry.insert(entry.end(), px.begin(), px.end());
    entry.insert(entry.end(), mask.begin(), mask.end());
    const DecodedImage img = decode(ico(1, {entry}));
    EXPECT_EQ(row_of(img, 0), (std::vector{bgra(0, 255, 0, 255), bgra(0, 0, 0, 0)}));
  }
}

TEST(Ico, BitmapEntryErrors) {
  const std::string truncated = text_of(ImageMsg::DecodeIcoFileTruncated);
  // A colour bitmap shorter than its rows; a header longer than the entry;
  // bit fields announced by a 44-byte header; a 40-byte header whose masks are cut.
  EXPECT_EQ(error(ico(1, {dib({.width = 4, .rows = 2, .colour = Bytes(20, 1)})})), truncated);
  Bytes long_header = dib({.width = 1, .rows = 1, .colour = Bytes(4, 1)});
  put32(long_header, 0, 4000);
  EXPECT_EQ(error(ico(1, {long_header})), truncated);
  EXPECT_EQ(error(ico(1, {dib({.header = 44, .width = 1, .rows = 1, .bits = 16, .compression = 3, .colour = Bytes(8, 1)})})),
            truncated);
  EXPECT_EQ(error(ico(1, {dib({.width = 1, .rows = 1, .bits = 16, .compression = 3, .colour = Bytes(8, 1)})})), truncated);
  // An unsupported depth fails with the BMP decoder's message.
  EXPECT_TRUE(testing::same_message(
      testing::failure_of(decode_ico(ico(1, {dib({.width = 1, .rows = 1, .bits = 12, .colour = Bytes(4, 1)})}), {})),
      format_image_message(ImageMsg::DecodeBmpColorDepthNot, {kit::MessageArg{"other", 12.0}})));
  // Huge declared sizes are refused, not allocated.
  EXPECT_FALSE(probe_ico_size(ico(1, {dib({.width = 2000000, .rows = 4, .colour = Bytes(4, 1)})}), 0));
  EXPECT_EQ(error(ico(1, {dib({.width = 2000000, .rows = 4, .colour = Bytes(4, 1)})})), truncated);
}

}  // namespace ico_test
}  // namespace velk::image
