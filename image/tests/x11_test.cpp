// XBM and XPM: ImageMagick-written files against ImageMagick's decode, and
// hand-written sources for the corners of both formats.
#include "image/decode/x11.h"

#include "image/decode/x11_colors.h"
#include "image/tests/raster_fixtures.h"

namespace velk::image {
namespace x11_test {

using namespace testing;

// Channels are in B, G, R, A order, as in the other expected pixels here. In XBM a set bit is
// black and a clear one white.
constexpr std::array<uint8_t, 4> kBlack = {0, 0, 0, 255};
constexpr std::array<uint8_t, 4> kWhite = {255, 255, 255, 255};

TEST(X11, ToolFilesMatchImageMagick) {
  ASSERT_FALSE(raster_fixture_dir().empty()) << "VELK_FIXTURES_IMAGE_RASTER is not set";
  expect_same_as_imagemagick(decode_xbm, "xbm.xbm", 61, 37);
  for (const char* name : {"xpm-1cpp.xpm", "xpm-2cpp.xpm", "xpm-none.xpm"})
    expect_same_as_imagemagick(decode_xpm, name, 61, 37);
}

TEST(Xbm, BitsRunLeastSignificantFirstAndRowsArePadded) {
  // Width 10: two bytes a row, the top six bits of the second ignored.
  const DecodedImage img = decoded(decode_xbm, bytes_of("#define t_width 10\n#define t_height 2\n"
                                                        "static char t_bits[] = { 0x01, 0xFE, 0X80, 0x02 };\n"));
  // 0xFE has bit 0 clear and bit 1 set, so pixel 8 is white and pixel 9 black; its other set bits
  // lie beyond the width. The 0X80 item also shows that an upper-case prefix is read.
  ASSERT_EQ(img.stored_width, 10u);
  EXPECT_EQ(pixel(img, 0, 0), kBlack);
  EXPECT_EQ(pixel(img, 1, 0), kWhite);
  EXPECT_EQ(pixel(img, 8, 0), kWhite);  // bit 0 of 0xFE
  EXPECT_EQ(pixel(img, 9, 0), kBlack);
  EXPECT_EQ(pixel(img, 7, 1), kBlack);
  EXPECT_EQ(pixel(img, 9, 1), kBlack);  // bit 1 of 0x02
  EXPECT_EQ(pixel(img, 8, 1), kWhite);
}

TEST(Xbm, ShortArraysHoldSixteenPixelsAnItem) {
  const DecodedImage img = decoded(
      decode_xbm, bytes_of("#define x_width 16\n#define x_height 1\nstatic short x_bits[] = {\n  0x8001 };\n"));
  // Bits 0 and 15 of 0x8001 are the two ends of the row. With a char array the same row would take
  // two items.
  EXPECT_EQ(pixel(img, 0, 0), kBlack);
  EXPECT_EQ(pixel(img, 1, 0), kWhite);
  EXPECT_EQ(pixel(img, 15, 0), kBlack);
}

TEST(Xbm, ExtraNumbersAreIgnoredMissingOnesAndBadItemsFail) {
  // Eight pixels by two rows need exactly two items, which decides what counts as extra or missing
  // below.
  const std::string head = "#define a_width 8\n#define a_height 2\nchar a_bits[] = {";
  // Reading stops once two items are in, so the unreadable zz does no harm. An unreadable item
  // among the first two, like 0xG below, fails the file.
  EXPECT_TRUE(decode_xbm(bytes_of(head + "1, 2, 3, 4, zz }"), {}));
  EXPECT_TRUE(decode_xbm(bytes_of(head + " 255 ,, 0 "), {}));  // decimal, blank item, no closing brace
  const std::string err = msg_decode_cannot_read_file("XBM").text;
  EXPECT_EQ(error_of(decode_xbm, bytes_of(head + "1 }")), err);
  EXPECT_EQ(error_of(decode_xbm, bytes_of(head + "1, 0xG }")), err);
  EXPECT_EQ(error_of(decode_xbm, bytes_of("#define a_width 8\n")), err);
  EXPECT_EQ(error_of(decode_xbm, bytes_of("#define a_width 8\n#define a_height 2\n")), err);  // no data
  EXPECT_EQ(error_of(decode_xbm, bytes_of("#define a_width 0\n#define a_height 2\n{0}")), err);
}

// Each line becomes one quoted C string. Nothing is escaped, so lines must not contain quotes or
// backslashes.
std::string xpm3(std::initializer_list<std::string_view> lines) {
  std::string s = "/* XPM */\nstatic char *x[] = {\n";
  for (std::string_view l : lines) s += "\"" + std::string(l) + "\",\n";
  return s + "};\n";
}

std::array<uint8_t, 4> only_pixel(std::string_view color_value) {
  const std::string line = std::string("a c ") + std::string(color_value);
  const auto r = decode_xpm(bytes_of(xpm3({"1 1 1 1", line, "a"})), {});
  // This value equals none of the expected colours, so a failed decode shows up as a mismatch.
  if (!r) return {1, 2, 3, 4};
  return pixel(*r, 0, 0);
}

TEST(Xpm, ColourValues) {
  struct Case {
    std::string_view value;
    std::array<uint8_t, 4> bgra;
  };
  // Each hex channel keeps its top two digits: #123456789 splits into 123, 456, 789 and gives 12,
  // 45, 78. A single digit becomes the high half, so F is F0, not FF. Names match whatever their
  // case or spacing, and "gray" differs from "web gray".
  const Case cases[] = {
      {"None", {0, 0, 0, 0}},          {"NONE", {0, 0, 0, 0}},        {"none", {0, 0, 0, 0}},
      {"#F00", {0, 0, 0xF0, 255}},     {"#FF0000", {0, 0, 0xFF, 255}}, {"#FFFF00000000", {0, 0, 0xFF, 255}},
      {"#123456789", {0x78, 0x45, 0x12, 255}},
      {"Light Blue", {0xE6, 0xD8, 0xAD, 255}}, {"lightblue", {0xE6, 0xD8, 0xAD, 255}},
      {"light  blue", {0xE6, 0xD8, 0xAD, 255}}, {"gray", {0xBE, 0xBE, 0xBE, 255}},
      {"web gray", {0x80, 0x80, 0x80, 255}},
  };
  for (const Case& c : cases) EXPECT_EQ(only_pixel(c.value), c.bgra) << c.value;
}

TEST(Xpm, UnreadableColoursAreBlackAndFlagged) {
  // In turn: too few hex digits, an unknown name, an unknown key letter and a key without a value.
  // None of them fails the file; the pixel turns black and other_flags becomes 1.
  for (std::string_view line : {"a c #12", "a c nosuchcolour", "a q red", "a c"}) {
    const auto r = decode_xpm(bytes_of(xpm3({"1 1 1 1", line, "a"})), {});
    ASSERT_TRUE(r) << line;
    EXPECT_EQ(pixel(*r, 0, 0), kBlack) << line;
    EXPECT_EQ(r->other_flags, 1) << line;
  }
  const auto fine = decode_xpm(bytes_of(xpm3({"1 1 1 1", "a c red", "a"})), {});
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->other_flags, 0);
}

TEST(Xpm, KeyPreferenceSpaceKeysAndTransparency) {
  // c wins over m; g is used when there is no c; a space is a key.
  const auto r = decode_xpm(bytes_of(xpm3({"3 1 3 1", "  m white c blue", "g g #808080 m red", "t s x c None",
                                           " gt"})),
                            {});
  // The key is the first character of each colour line, even a blank, so lines must not be
  // trimmed. The row " gt" then uses the three colours in order, and the s entry of the last is
  // passed over.
  ASSERT_TRUE(r);
  EXPECT_EQ(pixel(*r, 0, 0), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(*r, 1, 0), (std::array<uint8_t, 4>{0x80, 0x80, 0x80, 255}));
  EXPECT_EQ(pixel(*r, 2, 0), (std::array<uint8_t, 4>{0, 0, 0, 0}));
  // One None pixel is enough to clear the flag.
  EXPECT_FALSE(r->opaque);
}

TEST(Xpm, Xpm2AndCommentsAndRefusals) {
  const auto two = decode_xpm(bytes_of("  ! XPM2\r\n2 1 2 2\r\nab c #00FF00\r\ncd c red\r\ncdab\r\n"), {});
  ASSERT_TRUE(two);
  // Two characters make a pixel here, so the row cdab is cd (red) followed by ab (green). The XPM2
  // form has no quotes, and its CRLF line ends must not become part of a value.
  EXPECT_EQ(pixel(*two, 0, 0), (std::array<uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(*two, 1, 0), (std::array<uint8_t, 4>{0, 255, 0, 255}));
  // A quote inside a comment starts no string.
  const auto commented =
      decode_xpm(bytes_of("/* XPM \"not a string\" */ {\"1 1 1 1\", /* \" */ \"a c red\", \"a\"};"), {});
  ASSERT_TRUE(commented);
  EXPECT_EQ(pixel(*commented, 0, 0), (std::array<uint8_t, 4>{0, 0, 255, 255}));

  const std::string err = msg_decode_cannot_read_file("XPM").text;
  // The numbers are width, height, colours and characters per pixel. Refused are 0 and 9
  // characters, a zero width, a missing number and one that is not a number.
  for (std::string_view values : {"1 1 1 0", "1 1 1 9", "0 1 1 1", "1 1 1", "1 x 1 1"})
    EXPECT_EQ(error_of(decode_xpm, bytes_of(xpm3({values, "a c red", "a"}))), err) << values;
  EXPECT_EQ(error_of(decode_xpm, bytes_of(xpm3({"2 1 1 1", "a c red", "a"}))), err);       // short row
  EXPECT_EQ(error_of(decode_xpm, bytes_of(xpm3({"1 1 1 1", "a c red", "b"}))), err);       // unknown key
  EXPECT_EQ(error_of(decode_xpm, bytes_of(xpm3({"1 2 1 1", "a c red", "a"}))), err);       // rows missing
  EXPECT_EQ(error_of(decode_xpm, bytes_of(xpm3({"1 1 1 2", "a", "aa"}))), err);            // colour line short
  EXPECT_EQ(error_of(decode_xpm, bytes_of("no strings here")), err);
  // The probe needs only the first string: there are no colours or rows here. A plus sign, a
  // hotspot and the XPMEXT word are all accepted.
  EXPECT_EQ(probe_xpm(bytes_of(xpm3({"+7 5 1 1 0 0 XPMEXT"})), 0)->width, 7u);
}

TEST(X11Colors, TableIsSortedLowerCaseAndComplete) {
  EXPECT_EQ(kX11Colors.size(), 782u);
  // Strictly less, so a duplicate name fails as well as a misplaced one.
  for (size_t i = 1; i < kX11Colors.size(); ++i) EXPECT_LT(kX11Colors[i - 1].name, kX11Colors[i].name);
  for (const X11Color& c : kX11Colors)
    for (char ch : c.name) EXPECT_FALSE(ch >= 'A' && ch <= 'Z') << c.name;
}

}  // namespace x11_test
}  // namespace velk::image
