// The coded PQ/HLG conversion: transfer tables, the HLG display gain, the
// primaries matrix, alpha, sample layouts, and the row bands of the workers.
#include "image/decode/coded.h"

#include <gtest/gtest.h>

#include <cmath>

#include "image/half_float.h"

namespace velk::image {
namespace coded_test {

using Bytes = std::vector<uint8_t>;

// One row of 16-bit little-endian samples.
Bytes le16(std::initializer_list<uint16_t> values) {
  // Low byte first: 0x1234 becomes 0x34, 0x12.
  Bytes b;
  for (uint16_t v : values) b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8));
  return b;
}

CodedHdrImage convert(const Bytes& row, uint32_t channels, const HdrSignal& signal, uint32_t bits = 16,
                      bool big_endian = false) {
  // The width follows from the byte count: four 16-bit samples in 4 channels are 8 / (4 x 16 / 8)
  // = 1 pixel. With a single row, the stride is the size of the whole buffer.
  const uint32_t width = uint32_t(row.size() / (channels * bits / 8));
  return convert_coded_hdr({row, width, 1, row.size(), channels, bits, big_endian}, signal);
}

// BT.709 primaries need no matrix, so tests with these two signals see the transfer and alpha
// steps alone.
HdrSignal pq() { return cicp_color_transform(CicpPrimaries::Bt709, HdrTransfer::Pq); }
HdrSignal hlg() { return cicp_color_transform(CicpPrimaries::Bt709, HdrTransfer::Hlg); }

TEST(Coded, PqTable) {
  // The table has one entry per code value, scaled so that 1.0 is 203 cd/m2; the PQ peak of 10000
  // cd/m2 is therefore about 49.26. The 8-bit table reaches the same peak at 255.
  const auto table = coded_transfer_table(HdrTransfer::Pq, 16);
  ASSERT_EQ(table.size(), 65536u);
  EXPECT_EQ(table[0], 0.0f);
  EXPECT_NEAR(table[65535], 10000.0f / 203.0f, 1e-3);
  // The code value of 203 cd/m2 (0.58069) is the reference white.
  EXPECT_NEAR(table[uint32_t(std::lround(0.580690 * 65535))], 1.0f, 2e-3);
  EXPECT_EQ(coded_transfer_table(HdrTransfer::Pq, 8).size(), 256u);
  EXPECT_NEAR(coded_transfer_table(HdrTransfer::Pq, 8)[255], 10000.0f / 203.0f, 1e-3);
}

TEST(Coded, HlgTableBranches) {
  const auto table = coded_transfer_table(HdrTransfer::Hlg, 16);
  // 65535 is odd, so no code is exactly one half: 32767 is the last on the square branch and 32768
  // the first on the exponential one. The table holds scene light from 0 to 1; the display gain
  // comes later.
  const double below = 32767 / 65535.0, above = 32768 / 65535.0;
  EXPECT_NEAR(table[32767], below * below / 3, 1e-6);
  EXPECT_NEAR(table[32768], (std::exp((above - 0.55991073) / 0.17883277) + 0.28466892) / 12, 1e-6);
  EXPECT_NEAR(table[65535], 1.0, 1e-5);
}

TEST(Coded, GreyPqPeak) {
  // Two channels are grey and alpha. The half plane keeps the 49.26 while the 8-bit pixels clip to
  // 255. Near 49 half floats are 1/32 apart, so the tolerance of 0.02 just covers their rounding.
  const CodedHdrImage out = convert(le16({65535, 65535}), 2, pq());
  ASSERT_EQ(out.half_plane.size(), 4u);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(half_to_float(out.half_plane[c]), 49.26f, 0.02f);
  EXPECT_EQ(half_to_float(out.half_plane[3]), 1.0f);
  EXPECT_EQ(out.pixels, (Bytes{255, 255, 255, 255}));
  EXPECT_TRUE(out.opaque);
}

TEST(Coded, HlgDisplayGain) {
  // Grey: the luminance is the channel itself, the gain Y^0.2 x 1000 / 203.
  const uint16_t code = 50000;
  // Code 50000 gives a scene value of about 0.283 and a gain of about 3.83, so roughly 1.08 is
  // expected. The tolerance is relative because half-float rounding grows with the value.
  const float scene = coded_transfer_table(HdrTransfer::Hlg, 16)[code];
  const CodedHdrImage out = convert(le16({code, code, code, 65535}), 4, hlg());
  const float want = scene * std::pow(scene, 0.2f) * 4.9261084f;
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(half_to_float(out.half_plane[c]), want, want * 1e-3);
}

TEST(Coded, PrimariesMatrix) {
  // Pure BT.2020 red goes outside BT.709: green and blue turn negative.
  const HdrSignal s = cicp_color_transform(CicpPrimaries::Bt2020, HdrTransfer::Pq);
  // With green and blue at 0, the outputs are the first matrix column times red. The half plane is
  // R G B A and keeps the negative values; the pixels are B G R A.
  const CodedHdrImage out = convert(le16({40000, 0, 0, 65535}), 4, s);
  const float red = coded_transfer_table(HdrTransfer::Pq, 16)[40000];
  EXPECT_NEAR(half_to_float(out.half_plane[0]), s.matrix[0] * red, 0.01f);
  EXPECT_LT(half_to_float(out.half_plane[1]), 0.0f);
  EXPECT_LT(half_to_float(out.half_plane[2]), 0.0f);
  EXPECT_EQ(out.pixels[0], 0);  // negative blue clips to 0
  EXPECT_EQ(out.pixels[1], 0);
}

TEST(Coded, Alpha) {
  // Transparent: zeros everywhere. Half-transparent: alpha 128, colour premultiplied.
  const CodedHdrImage clear = convert(le16({65535, 65535, 65535, 0}), 4, pq());
  EXPECT_EQ(clear.pixels, (Bytes{0, 0, 0, 0}));
  for (uint16_t h : clear.half_plane) EXPECT_EQ(half_to_float(h), 0.0f);
  EXPECT_FALSE(clear.opaque);

  // This is code 38056, reference white, so the colour is 1.0 before alpha. Alpha 32768 of 65535
  // is 127.502 of 255, which rounds to 128, and the premultiplied byte is 32767 / 255 = 128 as
  // well.
  const uint16_t white = uint16_t(std::lround(0.580690 * 65535));
  const CodedHdrImage half = convert(le16({white, white, white, 32768}), 4, pq());
  EXPECT_EQ(half.pixels[3], 128);
  EXPECT_EQ(half.pixels[0], (255 * 128 + 127) / 255);
  EXPECT_NEAR(half_to_float(half.half_plane[3]), 0.5f, 1e-3);
  EXPECT_NEAR(half_to_float(half.half_plane[0]), 0.5f, 3e-3);
}

TEST(Coded, SampleLayouts) {
  // The same colour as 8-bit samples, big-endian and little-endian 16-bit.
  const CodedHdrImage eight = convert(Bytes{255, 0, 0}, 3, pq(), 8);
  const CodedHdrImage big = convert(Bytes{0xFF, 0xFF, 0, 0, 0, 0}, 3, pq(), 16, true);
  const CodedHdrImage little = convert(le16({65535, 0, 0}), 3, pq());
  EXPECT_EQ(eight.half_plane, little.half_plane);
  EXPECT_EQ(big.half_plane, little.half_plane);
  EXPECT_EQ(little.pixels, (Bytes{0, 0, 255, 255}));
}

TEST(Coded, BandsGiveTheSameRowsAsOnePass) {
  const uint32_t width = 5, height = 37;
  Bytes samples(size_t(width) * height * 8);
  // The i / 7 term keeps rows from repeating. A row is 40 bytes, so with i * 37 alone row 32,
  // which starts at byte 1280 = 5 x 256, would equal row 0 and a band written to the wrong place
  // could go unseen.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 37 + i / 7);
  const CodedSamples s{samples, width, height, width * 8, 4, 16, false};
  const CodedHdrImage bands = convert_coded_hdr(s, hlg());
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  std::vector<uint16_t> plane(pixels.size());
  // One call over rows 0 to 37 is the reference; the split into bands must match it bit for bit,
  // so no tolerance is used.
  expand_u16_rows_to_hdr(s, hlg(), 0, height, pixels, plane);
  EXPECT_EQ(bands.pixels, pixels);
  EXPECT_EQ(bands.half_plane, plane);
}

}  // namespace coded_test
}  // namespace velk::image
