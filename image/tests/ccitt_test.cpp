/*
 * Checks the CCITT fax decoder against bit strings written by hand. The chunk tests turn a string
 * into bytes, decode it at a given width and compare the packed result, one bit per pixel with 1
 * for black; rows missing at the end come back white, and a chunk whose first row fails gives no
 * result. The last test goes one level lower and feeds the two-dimensional row decoder a reference
 * row as a list of change positions.
 */
#include "image/decode/ccitt.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "image/tests/bit_strings.h"

namespace velk::image {
namespace ccitt_test {

using test::bits;

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Rows of width 8: white 3, black 2, white 3 (0x18); all white; all black.
constexpr std::string_view kRowA = "1000 11 1000";
constexpr std::string_view kRowWhite = "10011";
constexpr std::string_view kRowBlack = "00110101 000101";
constexpr std::string_view kEol = "000000000001";
// Two-dimensional: row A against an empty reference, a row like the one above, all white below row A.
constexpr std::string_view kRowA2d = "001 1000 11 1";
// Three V0 codes: the changes at 3 and 5 are taken over from the row above, and the third reaches
// the width, 8.
constexpr std::string_view kSame2d = "1 1 1";
// The pass code moves a0 to b2 = 5 without making a change, then V0 reaches 8, so no black is
// drawn.
constexpr std::string_view kWhiteBelowA2d = "0001 1";

struct Case {
  const char* name;
  std::string data;
  FaxCoding coding;
  bool two_dimensional;
  uint32_t rows;
  std::optional<std::vector<uint8_t>> expected;
};

TEST(FaxChunks, Cases) {
  using V = std::vector<uint8_t>;
  const std::string eol(kEol);
  // A row that breaks off is dropped whole. In the tenth T.6 row the lone "1" gives one change and
  // then the data ends, so nine rows of 0x18 are followed by three of 0. In the vertical case V0
  // sets a change at 3, then 0000010 asks for b1 - 3 = 5 - 3 = 2, which lies behind it, and
  // decoding stops there.
  const Case cases[] = {
      {"Modified Huffman rows start on byte boundaries",
       std::string(kRowA) + "|" + std::string(kRowWhite) + "|" + std::string(kRowBlack), FaxCoding::ModifiedHuffman,
       false, 4, V{0x18, 0x00, 0xFF, 0x00}},
      {"T.4 rows after end-of-line codes, ending in return-to-control",
       eol + std::string(kRowA) + eol + std::string(kRowWhite) + eol + std::string(kRowBlack) + repeat(kEol, 6),
       FaxCoding::T4, false, 5, V{0x18, 0x00, 0xFF, 0x00, 0x00}},
      {"T.4 fill bits before each end-of-line code",
       "0000" + eol + std::string(kRowA) + "0000000" + eol + std::string(kRowBlack), FaxCoding::T4, false, 2,
       V{0x18, 0xFF}},
      {"T.4 two-dimensional: a tagged one-dimensional row, then two-dimensional rows",
       eol + "1" + std::string(kRowA) + eol + "0" + std::string(kSame2d) + eol + "0" + std::string(kWhiteBelowA2d) +
           repeat(eol + "1", 6),
       FaxCoding::T4, true, 3, V{0x18, 0x18, 0x00}},
      {"T.6 ending early with end-of-facsimile-block",
       std::string(kRowA2d) + repeat(kSame2d, 2) + eol + eol, FaxCoding::T6, false, 6,
       V{0x18, 0x18, 0x18, 0, 0, 0}},
      {"T.6 cut off in its tenth row", std::string(kRowA2d) + repeat(kSame2d, 8) + "1", FaxCoding::T6, false, 12,
       V{0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0, 0, 0}},
      {"A vertical change before the previous one stops at the previous row",
       std::string(kRowA2d) + "1 0000010", FaxCoding::T6, false, 3, V{0x18, 0, 0}},
      {"A first row that cannot be decoded yields nothing", "0000000000000000", FaxCoding::T6, false, 2,
       std::nullopt},
      {"A first Modified Huffman row that cannot be decoded yields nothing", "00000000 00000000",
       FaxCoding::ModifiedHuffman, false, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // At width 8 a row is one byte, so the expected vectors have one entry per row.
    EXPECT_EQ(decode_fax_chunk(bits(c.data), c.coding, c.two_dimensional, 8, c.rows), c.expected);
  }
}

TEST(FaxChunks, ExtendedMakeUpCodeServesBothColours) {
  // 2600 white (2560 + 40), then white 0 and 2600 black (2560 + 40).
  const auto data = bits("000000011111 00101001 | 00110101 000000011111 000001101100");
  // 2600 pixels make 325 bytes a row. The first row uses 12 + 8 = 20 bits, so 4 bits are skipped
  // before the second starts on its byte.
  const auto rows = decode_fax_chunk(data, FaxCoding::ModifiedHuffman, false, 2600, 2);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 650u);
  EXPECT_EQ(std::count(rows->begin(), rows->begin() + 325, 0), 325);
  EXPECT_EQ(std::count(rows->begin() + 325, rows->end(), 0xFF), 325);
}

TEST(FaxChunks, TwoDimensionalRowFindsB1AfterA0) {
  // Reference changes at 2, 4, 6: white 2, black 2, white 2, black 2 (width 8).
  const std::vector<uint32_t> reference = {2, 4, 6};
  struct Row {
    std::string_view code;
    std::vector<uint32_t> changes;
  };
  // b1 depends on the colour at a0 as well as on its position. In the VR1 case the changes land on
  // 2 + 1 = 3 and 4 + 1 = 5; from 5, on white, b1 is 6. The end of the row at 8 is not stored as a
  // change.
  const Row rows[] = {
      {"1 1 1 1", {2, 4, 6}},          // V0 throughout, the last one at the width
      {"011 011 1 1", {3, 5, 6}},      // VR1 twice, then V0
      {"0001 0001", {}},               // pass twice: a0 = 4, then 8
      {"001 0111 11 1 1", {2, 4, 6}},  // horizontal 2 + 2 from the row start, then V0
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.code));
    const auto data = bits(r.code);
    FaxBitReader reader{data};
    std::vector<uint32_t> out;
    EXPECT_TRUE(ccitt_decode_2d_row(reader, 8, reference, out));
    EXPECT_EQ(out, r.changes);
  }
}

}  // namespace ccitt_test
}  // namespace velk::image
