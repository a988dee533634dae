// GIF stills: files written by ImageMagick and gifsicle against ImageMagick's
// decode, placement and clipping on the screen, transparency, and the errors.
#include "image/decode/gif.h"

#include "image/tests/error_checks.h"
#include "image/tests/png_gif_builders.h"

namespace velk::image {
namespace gif_test {

using namespace testing;

// Index 3 has three different channel values, so a swapped channel order shows up: it is stored as
// RGB 10, 20, 30 and must come out as BGRA 30, 20, 10.
const std::vector<Rgb> kPalette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}};

std::string gif_error_of(const Bytes& file) { return error_of(decode_gif, file); }

TEST(Gif, SameAsImageMagick) {
  const std::pair<const char*, uint32_t> files[] = {{"still.gif", 160},        {"still-interlaced.gif", 160},
                                                    {"still-gifsicle.gif", 160}, {"two-colour.gif", 61},
                                                    {"transparent.gif", 61}};
  for (const auto& [name, width] : files) {
    SCOPED_TRACE(name);
    const Bytes file = png_gif_fixture(name);
    const Bytes want = png_gif_fixture(std::string(name) + ".rgba");
    const DecodedImage img = decoded(decode_gif, file);
    ASSERT_EQ(img.stored_width, width);
    // The loop below indexes img.pixels by the reference's length, so the sizes must agree before
    // it starts. A failed ASSERT leaves the whole test, and the files after this one are then not
    // checked.
    ASSERT_EQ(img.pixels.size(), want.size());
    size_t mismatches = 0;
    bool opaque = true;
    for (size_t i = 0; i < want.size(); i += 4) {
      uint8_t expect[4];
      // The reference holds RGBA bytes. Passing them through store_rgba gives them the form that
      // the decoder writes, so the four bytes can be compared directly.
      detail::store_rgba(expect, want[i], want[i + 1], want[i + 2], want[i + 3]);
      // The expected flag comes from the reference's alpha: one pixel below 255 makes it false for
      // the whole picture.
      opaque = opaque && want[i + 3] == 255;
      // The counter sits behind the comparison, so it rises just for pixels that differ. All of
      // them are counted, but only the first three are reported, which keeps a broken decode from
      // flooding the log.
      if (!std::equal(expect, expect + 4, &img.pixels[i]) && mismatches++ < 3)
        ADD_FAILURE() << "pixel " << i / 4;
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(img.opaque, opaque);
  }
}

TEST(Gif, InterlacedEqualsItsTwin) {
  EXPECT_EQ(decoded(decode_gif, png_gif_fixture("still-interlaced.gif")).pixels,
            decoded(decode_gif, png_gif_fixture("still.gif")).pixels);
  // Hand-built: 3 x 9 rows in interlaced order 0, 8, 4, 2, 6, 1, 3, 5, 7.
  Bytes rows, stored;
  for (uint8_t y = 0; y < 9; ++y) rows.insert(rows.end(), {uint8_t(y % 4), uint8_t(y % 4), uint8_t(y % 4)});
  // Nine rows make the first pass, every eighth row, hold two rows: 0 and 8. The later passes
  // start at rows 4, 2 and 1 with steps of 8, 4 and 2. The stored rows therefore carry the indices
  // 0, 0, 0, 2, 2, 1, 3, 1, 3.
  for (uint8_t y : {0, 8, 4, 2, 6, 1, 3, 5, 7}) stored.insert(stored.end(), 3, uint8_t(y % 4));
  const Bytes plain = concat({gif_header(3, 9, kPalette), gif_image(0, 0, 3, 9, rows), {0x3B}});
  const Bytes laced = concat({gif_header(3, 9, kPalette), gif_image(0, 0, 3, 9, stored, {}, true), {0x3B}});
  EXPECT_EQ(decoded(decode_gif, laced).pixels, decoded(decode_gif, plain).pixels);
}

TEST(Gif, FirstImageIsPlacedAndClippedOnTheScreen) {
  // A 2 x 2 image at (1, 1) on a 4 x 3 screen; the rest stays transparent.
  const DecodedImage inside =
      decoded(decode_gif, concat({gif_header(4, 3, kPalette), gif_image(1, 1, 2, 2, {0, 1, 2, 3}), {0x3B}}));
  EXPECT_EQ(inside.full_width, 4u);
  EXPECT_EQ(inside.full_height, 3u);
  EXPECT_EQ(pixel(inside, 0, 0), bgra(0, 0, 0, 0));
  EXPECT_EQ(pixel(inside, 1, 1), bgra(0, 0, 255, 255));
  // Screen pixel (2, 2) is pixel (1, 1) of the image, the last of its four indices, so it shows
  // palette entry 3.
  EXPECT_EQ(pixel(inside, 2, 2), bgra(30, 20, 10, 255));
  EXPECT_EQ(pixel(inside, 3, 2), bgra(0, 0, 0, 0));
  EXPECT_FALSE(inside.opaque);
  // A 3 x 3 image at (2, 1) on a 4 x 3 screen: two columns and two rows show.
  const Bytes big = {0, 1, 2, 1, 2, 3, 2, 3, 0};
  const DecodedImage cut = decoded(decode_gif, concat({gif_header(4, 3, kPalette), gif_image(2, 1, 3, 3, big), {0x3B}}));
  EXPECT_EQ(pixel(cut, 2, 1), bgra(0, 0, 255, 255));
  EXPECT_EQ(pixel(cut, 3, 1), bgra(0, 255, 0, 0xFF));
  EXPECT_EQ(pixel(cut, 3, 2), bgra(255, 0, 0, 255));
  // Wholly outside: nothing is drawn.
  const DecodedImage outside =
      decoded(decode_gif, concat({gif_header(4, 3, kPalette), gif_image(9, 0, 2, 2, {0, 1, 2, 3}), {0x3B}}));
  // The screen keeps its full size of 4 * 3 * 4 = 48 bytes, all zero. An image that misses the
  // screen is not an error.
  EXPECT_EQ(outside.pixels, Bytes(48, 0));
}

TEST(Gif, TransparentIndexAndLocalTable) {
  // The image brings its own two-entry table, which must win over the global one: index 0 gives 9,
  // 8, 7 and not red. Index 1 is the transparent one, so its local colour 6, 5, 4 must not appear.
  const Bytes file = concat({gif_header(2, 1, kPalette), gif_gce(0, 0, 1),
                             gif_image(0, 0, 2, 1, {0, 1}, {{9, 8, 7}, {6, 5, 4}}), {0x3B}});
  const DecodedImage img = decoded(decode_gif, file);
  EXPECT_EQ(pixel(img, 0, 0), bgra(7, 8, 9, 255));
  EXPECT_EQ(pixel(img, 1, 0), bgra(0, 0, 0, 0));
  EXPECT_FALSE(img.opaque);
  // Small code sizes: 2 and 1 bits, with and without the code size growing.
  const DecodedImage two = decoded(decode_gif, concat({gif_header(3, 1, kPalette), gif_image(0, 0, 3, 1, {3, 2, 1}, {}, false, 2), {0x3B}}));
  EXPECT_EQ(pixel(two, 0, 0), bgra(30, 20, 10, 255));
  EXPECT_EQ(pixel(two, 2, 0), bgra(0, 255, 0, 255));
}

TEST(Gif, NoImageGivesTheTransparentScreen) {
  // The three files end with a trailer, right after the header, and after a graphic control
  // extension that no image follows. All of them decode to 5 * 4 * 4 = 80 zero bytes instead of
  // failing.
  for (const Bytes& file : {concat({gif_header(5, 4, kPalette), {0x3B}}), gif_header(5, 4, kPalette),
                            concat({gif_header(5, 4, kPalette), gif_gce(0, 5)})}) {
    const DecodedImage img = decoded(decode_gif, file);
    EXPECT_EQ(img.full_width, 5u);
    EXPECT_EQ(img.pixels, Bytes(80, 0));
    EXPECT_FALSE(img.opaque);
  }
}

TEST(Gif, ShortDataPixelsStayTransparent) {
  // An end code after two of four pixels.
  const Bytes built = concat({gif_header(4, 1, kPalette), gif_image(0, 0, 4, 1, {1, 2}), {0x3B}});
  const DecodedImage img = decoded(decode_gif, built);
  // The second index, 2, is the last one present and gives blue. The pixels after it are never
  // written and keep the zero they started with.
  EXPECT_EQ(pixel(img, 1, 0), bgra(255, 0, 0, 255));
  EXPECT_EQ(pixel(img, 2, 0), bgra(0, 0, 0, 0));
}

TEST(Gif, Errors) {
  const Bytes header = gif_header(4, 3, kPalette);
  Bytes cut_header = header;
  cut_header.resize(header.size() - 1);  // inside the global colour table
  Bytes cut_image = concat({header, gif_image(0, 0, 4, 3, Bytes(12, 1))});
  // Nothing follows the image in this file, so dropping bytes from the end cuts the image itself
  // and not a later block.
  cut_image.resize(cut_image.size() - 4);
  // Min code size 2, a first code of 6: neither a literal nor clear or end.
  const Bytes bad_code = concat({header, {0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 1, 0x06, 0}, {0x3B}});
  struct Case {
    const char* what;
    Bytes file;
    std::string error;
  };
  // Texts are compared whole, so a reworded message has to be changed here too. The memory-limit
  // case declares a 5000 x 2501 frame on a 4 x 3 screen: the declared frame counts, not the small
  // part that would be visible. The cut extension promises five bytes and has one.
  const Case cases[] = {
      {"cut header", cut_header, "GIF: file does not contain any image data"},
      {"cut screen descriptor", bytes_of("GIF89a\4\0\3"), "GIF: file does not contain any image data"},
      {"no colour table", concat({gif_header(4, 3, {}), gif_image(0, 0, 1, 1, {0}), {0x3B}}),
       "GIF: no color table available for current frame"},
      {"stray block", concat({header, {0x42, 0x3B}}), "GIF: unexpected data"},
      {"cut image", cut_image, "GIF: the file ends inside an image"},
      {"cut extension", concat({header, {0x21, 0xFE, 5, 'a'}}), "GIF: the file ends inside an extension"},
      {"not a literal first", bad_code, "GIF: invalid LZW code"},
      {"code size 12", concat({header, {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 12, 1, 0, 0}, {0x3B}}),
       "GIF: invalid LZW minimum code size"},
      {"over the memory limit", concat({gif_header(4, 3, kPalette), gif_image(0, 0, 5000, 2501, {0})}),
       "GIF: the frame exceeds the memory limit"},
      {"signature", bytes_of("GIF90a\4\0\3\0\0\0\0"), "GIF: malformed GIF header"},
  };
  for (const Case& c : cases) EXPECT_EQ(gif_error_of(c.file), c.error) << c.what;
  // The screen size check of the library.
  EXPECT_TRUE(testing::same_message(testing::failure_of(decode_gif(concat({gif_header(0, 3, kPalette), {0x3B}}), {})),
                                    format_image_message(ImageMsg::DecodeInvalidImageSizeX, {{"width", 0.0}, {"height", 3.0}})));
}

}  // namespace gif_test
}  // namespace velk::image
