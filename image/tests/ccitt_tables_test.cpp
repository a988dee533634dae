/*
 * Checks the fax code tables and the bit reader, first on hand-written codes and then on a page
 * coded by libtiff. ccitt_read_run takes codes from the white or black table, moves the reader's
 * position past them and adds make-up lengths until a terminating code ends the run.
 * Two-dimensional codes are looked up directly by peeked bits. The page test walks the TIFF's
 * strips and compares each run with a PBM of the same picture.
 */
#include "image/decode/ccitt_tables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "image/decode/tiff_ifd.h"
#include "image/tests/bit_strings.h"
#include "kit/core/os.h"

namespace velk::image {
namespace ccitt_tables_test {

using test::bits;

const FaxRunTable& white() { return fax_code_tables().white; }
const FaxRunTable& black() { return fax_code_tables().black; }

TEST(FaxRuns, StandardCodesOfBothColours) {
  struct Case {
    std::string_view code;
    bool is_white;
    uint32_t run;
    uint64_t consumed;
  };
  // Spaces only set the codes apart and count for no bits: 11011 00110101 takes 5 + 8 = 13.
  // Make-up codes add up until a terminating code comes, so 2560 + 2560 + 2 gives 5122 from 12 +
  // 12 + 4 = 28 bits.
  const Case cases[] = {
      {"00110101", true, 0, 8},
      {"0111", true, 2, 4},
      {"00110100", true, 63, 8},
      {"11011 00110101", true, 64, 13},           // make-up 64, terminating 0
      {"010011011 00110100", true, 1791, 17},     // 1728 + 63
      {"000000011111 00110101", true, 2560, 20},  // the extended make-up code
      {"000000011111 000000011111 0111", true, 5122, 28},
      {"0000110111", false, 0, 10},
      {"11", false, 2, 2},
      {"000001100111", false, 63, 12},
      {"0000001111 0000110111", false, 64, 20},
      {"0000001100101 010", false, 1729, 16},     // 1728 + 1
      {"000000011111 0000110111", false, 2560, 22},
      {"00000001000 11", false, 1794, 13},        // 1792 + 2
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code));
    const auto data = bits(c.code);
    FaxBitReader r{data};
    const FaxRun run = ccitt_read_run(r, c.is_white ? white() : black());
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.run, c.run);
    EXPECT_EQ(r.position, c.consumed);
  }
}

TEST(FaxRuns, FailuresAtInvalidCodesAndTheEnd) {
  {
    const std::vector<uint8_t> zeros(4, 0);  // the zeros of an end-of-line code are no run
    FaxBitReader r{zeros};
    EXPECT_FALSE(ccitt_read_run(r, white()).ok);
    EXPECT_EQ(r.position, 0u);
  }
  {
    // 0110101 followed by the zeros past the end reads as the 9-bit code of
    // 960, longer than the 7 bits left.
    const std::vector<uint8_t> one = {0x35};
    FaxBitReader r{one, 1};
    EXPECT_FALSE(ccitt_read_run(r, white()).ok);
    // Read from bit 0, the same byte is the white code for a run of 0. A code may use the last bit
    // of the data but not go beyond it.
    FaxBitReader whole{one};
    const auto run = ccitt_read_run(whole, white());
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.run, 0u);
    EXPECT_EQ(whole.position, 8u);
  }
  {
    // A make-up code needs its terminating code.
    const auto data = bits("11011");
    FaxBitReader r{data};
    const auto run = ccitt_read_run(r, white());
    // The failure is not rolled back: run keeps the 64 and the position stays after the five bits
    // of the make-up code, so ok must be checked before run is used.
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.run, 64u);
    EXPECT_EQ(r.position, 5u);
  }
  {
    FaxBitReader r{{}, 0};
    EXPECT_FALSE(ccitt_read_run(r, black()).ok);
  }
}

TEST(FaxModes, TwoDimensionalCodes) {
  struct Case {
    std::string_view code;
    FaxMode kind;
    int offset;
    int length;
  };
  const Case cases[] = {
      {"1", FaxMode::Vertical, 0, 1},        {"011", FaxMode::Vertical, 1, 3},
      {"000011", FaxMode::Vertical, 2, 6},   {"0000011", FaxMode::Vertical, 3, 7},
      {"010", FaxMode::Vertical, -1, 3},     {"000010", FaxMode::Vertical, -2, 6},
      {"0000010", FaxMode::Vertical, -3, 7}, {"0001", FaxMode::Pass, 0, 4},
      {"001", FaxMode::Horizontal, 0, 3},    {"0000001", FaxMode::ExtensionOrEol, 0, 7},
      {"000000000001", FaxMode::ExtensionOrEol, 0, 12},
  };
  for (const auto& c : cases) {
    const auto data = bits(c.code);
    const FaxBitReader r{data};
    // A short code is followed by other bits in the index, here zeros, and still has to find its
    // own entry; length tells how many of the peeked bits belong to it.
    const auto& e = fax_code_tables().modes[r.peek(kFaxPeekBits)];
    EXPECT_EQ(e.kind, c.kind) << c.code;
    EXPECT_EQ(e.offset, c.offset) << c.code;
    EXPECT_EQ(e.length, c.length) << c.code;
  }
  EXPECT_EQ(fax_code_tables().modes[0].kind, FaxMode::Invalid);  // thirteen zeros
}

TEST(FaxBitReader, PeeksAcrossBytesAndPastTheEnd) {
  const std::vector<uint8_t> data = {0xA5, 0x3C};
  // From bit 3 the peek joins 00101 of 0xA5 with 001 of 0x3C. At bit 12 only 1100 is left, and
  // four zeros fill it up.
  FaxBitReader r{data, 3};
  EXPECT_EQ(r.peek(8), 0b00101001u);
  EXPECT_EQ(r.bits_left(), 13u);
  r.position = 12;
  EXPECT_EQ(r.peek(8), 0b11000000u);
  r.position = 100;
  EXPECT_EQ(r.peek(13), 0u);
  EXPECT_EQ(r.bits_left(), 0u);
}

// libtiff's T.4 one-dimensional coding of a bilevel page: every row decodes,
// run by run, to the page's own pixels.
TEST(FaxRuns, RowsCodedByLibtiffDecodeToThePage) {
  const char* dir = std::getenv("VELK_FIXTURES_IMAGE_FORMATS");
  ASSERT_NE(dir, nullptr);
  auto tiff = os::read_file(std::string(dir) + "/fax-g3-1d.tif");
  auto pbm = os::read_file(std::string(dir) + "/fax.pbm");
  ASSERT_TRUE(tiff.ok() && pbm.ok());

  auto page = tiff_open_page(*tiff, 0);
  ASSERT_TRUE(page.ok());
  const auto& layout = page->layout;
  const uint32_t width = uint32_t(*tiff_first_value(layout, *page->find(256)));
  const uint32_t height = uint32_t(*tiff_first_value(layout, *page->find(257)));
  ASSERT_EQ(*tiff_first_value(layout, *page->find(259)), 3u);
  const bool min_is_black = *tiff_first_value(layout, *page->find(262)) == 1;
  const auto offsets = tiff_entry_values(layout, *page->find(273));
  const auto counts = tiff_entry_values(layout, *page->find(279));
  const uint64_t rows_per_strip = *tiff_first_value(layout, *page->find(278));
  ASSERT_EQ(offsets.size(), counts.size());

  // The PBM's raster: "P4\n3000 14\n" then rows of ceil(width / 8) bytes, 1 black.
  const std::string header = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
  ASSERT_EQ(std::string(pbm->begin(), pbm->begin() + long(header.size())), header);
  const size_t stride = (width + 7) / 8;
  // Tells whether the TIFF stores this pixel as 0, which is what a white run stands for whatever
  // the real colour: where 0 means black, black pixels come in white runs. PBM bits start at the
  // high end, so x = 10 is byte 1 shifted right by 5.
  auto pixel_is_zero_bit = [&](uint32_t x, uint32_t y) {
    const bool black = ((*pbm)[header.size() + y * stride + x / 8] >> (7 - x % 8)) & 1;
    return min_is_black ? black : !black;  // white runs code 0 bits
  };

  uint32_t y = 0;
  uint64_t long_runs = 0;
  for (size_t s = 0; s < offsets.size(); ++s) {
    // Each strip gets a reader bounded by its own byte count, while y carries on across strips and
    // ends the last one early if it holds fewer rows.
    FaxBitReader r{std::span<const uint8_t>(*tiff).subspan(offsets[s], counts[s])};
    for (uint64_t row = 0; row < rows_per_strip && y < height; ++row, ++y) {
      // Skip fill zeros and the end-of-line code that begin the row.
      if (r.peek(11) == 0) {
        while (r.bits_left() > 0 && r.peek(1) == 0) ++r.position;
        ++r.position;
      }
      uint32_t x = 0;
      // A row starts with a white run, of length 0 when its first pixel is black; that run leaves
      // x alone but still switches the colour.
      bool is_white = true;
      while (x < width) {
        const FaxRun run = ccitt_read_run(r, is_white ? white() : black());
        ASSERT_TRUE(run.ok) << "row " << y << " at " << x;
        // Added in 64 bits so that a huge run cannot wrap around and pass, and checked before the
        // pixels are compared.
        ASSERT_LE(uint64_t(x) + run.run, width) << "row " << y;
        for (uint32_t i = x; i < x + run.run; ++i) ASSERT_EQ(pixel_is_zero_bit(i, y), is_white) << i << "," << y;
        if (run.run > 2560) ++long_runs;
        x += run.run;
        is_white = !is_white;
      }
    }
  }
  EXPECT_EQ(y, height);
  EXPECT_GT(long_runs, 0u);  // the solid rows used the extended make-up codes
}

}  // namespace ccitt_tables_test
}  // namespace velk::image
