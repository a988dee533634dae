// DPX and Cineon: unpacking of every depth and packing, the log transfer and
// its half plane, row strides, and the files ImageMagick writes.
#include "image/decode/film_scan.h"

#include <cmath>

#include "image/half_float.h"
#include "image/tests/error_checks.h"
#include "image/tests/raster_fixtures.h"

namespace velk::image {
namespace film_scan_test {

using namespace testing;

// Overwrites bytes in place, high byte first, so the buffer must already reach `at + 1`; neither
// this nor put_u32 grows it.
void put_u16(Bytes& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}
void put_u32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

// The defaults describe one linear 8-bit RGB pixel, so a test names just the fields it is about.
// `low` and `high` are the log black and white codes; left at 0 they make the decoder fall back on
// its own pair.
struct DpxSpec {
  uint32_t width = 1, height = 1;
  uint8_t descriptor = 50, transfer = 2, bits = 8;
  uint16_t packing = 1, encoding = 0;
  uint32_t low = 0, high = 0;
  std::string_view creator = "";
};

// A big-endian DPX header with the data at 2048, followed by `data`.
Bytes dpx(const DpxSpec& s, const Bytes& data) {
  // Zero filling matters: fields the spec doesn't cover read as 0, and the creator text below ends
  // in zeros without a terminator being written.
  Bytes b(2048, 0);
  std::copy_n("SDPX", 4, b.begin());
  put_u32(b, 4, 2048);
  std::copy(s.creator.begin(), s.creator.end(), b.begin() + 160);
  put_u32(b, 772, s.width);
  put_u32(b, 776, s.height);
  put_u32(b, 784, s.low);
  put_u32(b, 792, s.high);
  b[800] = s.descriptor;
  b[801] = s.transfer;
  b[803] = s.bits;
  put_u16(b, 804, s.packing);
  put_u16(b, 806, s.encoding);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// Each value is stored high byte first, matching the big-endian "SDPX" header, so bit 31 of a
// literal becomes the top bit of the first data byte.
Bytes words(std::initializer_list<uint32_t> ws) {
  Bytes b;
  for (uint32_t w : ws)
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(w >> (24 - 8 * i)));
  return b;
}

// A big-endian Cineon header with the data at 1024. It sets no black or white code, so log files
// built here depend on the decoder's defaults.
Bytes cineon(uint8_t channels, uint8_t bits, uint8_t packing, uint32_t width, uint32_t height, const Bytes& data) {
  Bytes b(1024, 0);
  const uint8_t magic[] = {0x80, 0x2A, 0x5F, 0xD7};
  std::copy(std::begin(magic), std::end(magic), b.begin());
  put_u32(b, 4, 1024);
  b[193] = channels;
  b[198] = bits;
  put_u32(b, 200, width);
  put_u32(b, 204, height);
  b[681] = packing;
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// Takes the header from a whole file but unpacks `data` alone, so `count` isn't tied to the 1 x 1
// size of the default spec. If the header fails to parse, the samples stay 0 and the comparison in
// the caller fails as well.
std::vector<uint16_t> unpacked(const DpxSpec& s, const Bytes& data, size_t count) {
  auto h = parse_dpx_header(dpx(s, data));
  EXPECT_TRUE(bool(h));
  std::vector<uint16_t> out(count);
  if (h) unpack_film_scan_samples(*h, data, out.data(), count);
  return out;
}

ImageError scan_error(const Bytes& file) { return testing::failure_of(decode_film_scan(file, DecodeCall{})); }

// The half plane holds four values per pixel in the order red, green, blue, alpha, while `pixels`
// is BGRA. Channel 0 here is therefore byte 2 there. The image must have a half plane.
float half_at(const DecodedImage& img, size_t pixel, int channel) {
  return half_to_float((*img.half_plane)[pixel * 4 + channel]);
}

TEST(FilmScan, TenBitWordsByPackingAndLayout) {
  const Bytes top = words({0xFFC00000});
  using V = std::vector<uint16_t>;
  // Packing 1 keeps its two spare bits at the bottom, with slots at bits 22, 12 and 2. The ten set
  // bits fill the first slot exactly.
  EXPECT_EQ(unpacked({.bits = 10, .packing = 1}, top, 3), (V{1023, 0, 0}));
  // Packing 2 has its spare bits at the top, with slots at bits 20, 10 and 0. Two of the ten set
  // bits fall into the padding, leaving 0x3FC, which is 1020.
  EXPECT_EQ(unpacked({.bits = 10, .packing = 2}, top, 3), (V{1020, 0, 0}));
  // One channel starts at the low end of the word.
  EXPECT_EQ(unpacked({.descriptor = 6, .bits = 10, .packing = 2}, top, 3), (V{0, 0, 1020}));
  // The slot at bit 2 is the lowest one of packing 1, and a single channel reads it first.
  EXPECT_EQ(unpacked({.descriptor = 6, .bits = 10, .packing = 1}, words({0x3FF << 2}), 3), (V{1023, 0, 0}));
}

TEST(FilmScan, TwelveAndSixteenBitSamples) {
  using V = std::vector<uint16_t>;
  // Packing 0: a little-end-first bit stream of 32-bit words.
  const uint32_t a = 0xABC, b = 0x123, c = 0x456;
  // The third sample straddles two words: the first word is 0x56123ABC with its low eight bits on
  // top, and the second holds the remaining 0x4.
  EXPECT_EQ(unpacked({.bits = 12, .packing = 0}, words({a | b << 12 | (c & 0xFF) << 24, c >> 8}), 3), (V{a, b, c}));
  const Bytes units = {0xAB, 0xCD, 0x01, 0x23};
  // With packing 1 the sample is the upper twelve bits of its 16-bit unit, so 0xABCD gives 0xABC.
  // Packing 2 takes the lower twelve, 0xBCD.
  EXPECT_EQ(unpacked({.bits = 12, .packing = 1}, units, 2), (V{0xABC, 0x012}));
  EXPECT_EQ(unpacked({.bits = 12, .packing = 2}, units, 2), (V{0xBCD, 0x123}));
  EXPECT_EQ(unpacked({.bits = 16}, units, 2), (V{0xABCD, 0x0123}));
}

TEST(FilmScan, RowBytesByDepth) {
  struct Case { uint8_t bits; uint16_t packing; uint64_t samples, bytes; };
  // Packed rows end on a whole 32-bit word: three 12-bit samples are 36 bits and need two words,
  // eight are 96 bits and fill three. Ten-bit rows hold three samples per word, so a fourth opens
  // another. The 303 bytes of the 8-bit case show that no padding is counted here; the decoder
  // deals with that separately.
  for (const Case c : {Case{8, 0, 303, 303}, Case{16, 0, 3, 6}, Case{12, 1, 3, 6}, Case{12, 0, 3, 8},
                       Case{12, 0, 8, 12}, Case{10, 1, 4, 8}, Case{10, 2, 3, 4}}) {
    FilmScanHeader h;
    h.bit_depth = c.bits;
    h.packing = c.packing;
    auto r = film_scan_row_bytes(h, c.samples);
    ASSERT_TRUE(bool(r));
    EXPECT_EQ(*r, c.bytes) << int(c.bits) << " bits, packing " << c.packing;
  }
}

TEST(FilmScan, LogTransferAndHalfPlane) {
  // Red sits at the white code, green at the black code and blue at the top of the range. The
  // usual Cineon curve, 0.002 density per code and a gamma of 0.6, gives blue (10^(338/300) -
  // 10^(-590/300)) / (1 - 10^(-590/300)), about 13.5 times white.
  const DpxSpec s{.width = 1, .height = 1, .transfer = 1, .bits = 10, .low = 95, .high = 685};
  DecodedImage img = decoded(decode_film_scan, dpx(s, words({685u << 22 | 95u << 12 | 1023u << 2})));
  ASSERT_TRUE(img.half_plane.has_value());
  // The 8-bit pixels clip at white, so blue at 13.5 and red at 1.0 both read 255. Just the half
  // plane tells them apart.
  EXPECT_EQ(pixel(img, 0, 0), bgra(255, 0, 255, 255));
  EXPECT_FLOAT_EQ(half_at(img, 0, 0), 1.0f);
  EXPECT_EQ(half_at(img, 0, 1), 0.0f);
  EXPECT_NEAR(half_at(img, 0, 2), 13.5f, 0.1f);
  EXPECT_EQ(half_at(img, 0, 3), 1.0f);
  EXPECT_TRUE(img.opaque);
  // Nothing above white: an ordinary 8-bit image.
  img = decoded(decode_film_scan, dpx(s, words({685u << 22 | 95u << 12 | 600u << 2})));
  EXPECT_FALSE(img.half_plane.has_value());
  EXPECT_EQ(pixel(img, 0, 0)[2], 255);
}

TEST(FilmScan, SixteenBitLogDefaultsBlackAndWhite) {
  Bytes data;
  // These are the 10-bit codes 95, 685 and 1023 stretched to 16 bits: 95 * 65535 / 1023 is 6086
  // and 685 * 65535 / 1023 is 43882. The header leaves low and high at 0, so the defaults must
  // scale with the depth.
  for (uint16_t code : {uint16_t(6086), uint16_t(43882), uint16_t(65535)}) {
    data.push_back(uint8_t(code >> 8));
    data.push_back(uint8_t(code));
  }
  const DecodedImage img = decoded(decode_film_scan, dpx({.transfer = 1, .bits = 16}, data));
  ASSERT_TRUE(img.half_plane.has_value());
  EXPECT_NEAR(half_at(img, 0, 0), 0.0f, 1e-3);
  EXPECT_NEAR(half_at(img, 0, 1), 1.0f, 1e-3);
  EXPECT_GT(half_at(img, 0, 2), 13.0f);
}

TEST(FilmScan, LinearRgbaIsPremultiplied) {
  const DecodedImage img = decoded(decode_film_scan, dpx({.descriptor = 51}, {200, 100, 50, 128}));
  // Colours are multiplied by alpha and rounded: 200 * 128 / 255 is 100, 100 gives 50 and 50 gives
  // 25.
  EXPECT_EQ(pixel(img, 0, 0), bgra(25, 50, 100, 128));
  EXPECT_FALSE(img.opaque);
  EXPECT_FALSE(img.half_plane.has_value());
  // ABGR: alpha first, red last.
  EXPECT_EQ(pixel(decoded(decode_film_scan, dpx({.descriptor = 52}, {255, 10, 20, 30})), 0, 0),
            bgra(10, 20, 30, 255));
}

TEST(FilmScan, RowsPaddedToWordsOrNot) {
  // 101 RGB pixels take 303 bytes, read with a stride of 304.
  Bytes padded(608, 0), unpadded(606, 0);
  // Both files mark the red sample of the first pixel in row 1, at the offset where that row
  // starts in each layout. A wrong stride would read a neighbouring 0 instead of 77.
  padded[304] = 77;
  unpadded[303] = 77;
  const DpxSpec s{.width = 101, .height = 2};
  EXPECT_EQ(pixel(decoded(decode_film_scan, dpx(s, padded)), 0, 1)[2], 77);
  EXPECT_EQ(pixel(decoded(decode_film_scan, dpx(s, unpadded)), 0, 1)[2], 77);
  // 606 bytes are exactly two rows of 303, so one byte less satisfies neither layout.
  EXPECT_TRUE(testing::same_message(scan_error(dpx(s, Bytes(605, 0))), msg_decode_film_scan_truncated("DPX")));
}

TEST(FilmScan, ContinuousRowsOfNamedScanners) {
  // 100 x 2 single-channel 10-bit samples: 67 words as one run, or rows of 34.
  Bytes data(68 * 4, 0);
  // The marks differ per reading. For rows, word 33 holds sample 99 and then padding, so its 1023
  // goes unseen; for one run, word 34 begins with sample 102, outside the pixel checked.
  const auto set_word = [&](size_t w, uint32_t v) { for (int i = 0; i < 4; ++i) data[4 * w + i] = uint8_t(v >> (24 - 8 * i)); };
  set_word(33, 1023u << 12);  // run: sample 100 is word 33, second slot
  set_word(34, 512u << 2);    // rows: sample 100 starts row 1 at word 34
  DpxSpec s{.width = 100, .height = 2, .descriptor = 6, .bits = 10, .creator = "Lasergraphics Inc."};
  // With this creator the samples run on across the row end: sample 100 is 3 * 33 + 1, and its
  // 1023 becomes 255.
  EXPECT_EQ(pixel(decoded(decode_film_scan, dpx(s, data)), 0, 1)[2], 255);
  // 200 samples at three per word need 67 words, so 66 are one too few.
  EXPECT_TRUE(testing::same_message(scan_error(dpx(s, Bytes(data.begin(), data.begin() + 66 * 4))),
                                    msg_decode_film_scan_truncated("DPX")));
  s.creator = "Another scanner";
  // Row by row, the same bytes give 512, and 512 * 255 / 1023 rounds to 128.
  EXPECT_EQ(pixel(decoded(decode_film_scan, dpx(s, data)), 0, 1)[2], 128);
  // Two rows of 34 words need 68. The 67 that suffice for a continuous run are too short here.
  EXPECT_TRUE(testing::same_message(scan_error(dpx(s, Bytes(data.begin(), data.begin() + 67 * 4))),
                                    msg_decode_film_scan_truncated("DPX")));
}

TEST(FilmScan, RefusedHeaders) {
  EXPECT_EQ(error_of(decode_film_scan, dpx({.descriptor = 100}, {0})), "DPX: descriptor 100 isn't supported yet");
  EXPECT_TRUE(testing::same_message(scan_error(dpx({.encoding = 1}, {0})),
                                    msg_decode_film_scan_not_supported("DPX", "encoding 1")));
  EXPECT_TRUE(testing::same_message(scan_error(dpx({.bits = 10, .packing = 0}, {0})),
                                    msg_decode_film_scan_not_supported("DPX", "10 bits with packing 0")));
  EXPECT_TRUE(testing::same_message(scan_error(cineon(4, 8, 0, 1, 1, {0, 0, 0, 0})),
                                    msg_decode_film_scan_not_supported("Cineon", "4 channels")));
  // The packing byte is 0 but the message reports 256, a number that one header byte can't hold.
  EXPECT_TRUE(testing::same_message(scan_error(cineon(3, 10, 0, 1, 1, {0, 0, 0, 0})),
                                    msg_decode_film_scan_not_supported("Cineon", "10 bits with packing 256")));
  // The file still begins with "SDPX", yet at 1000 bytes, shorter than either header, the error
  // speaks of Cineon.
  Bytes short_dpx = dpx({}, {});
  short_dpx.resize(1000);
  EXPECT_TRUE(testing::same_message(scan_error(short_dpx), msg_decode_film_scan_invalid_header("Cineon")));
  // There is no pixel data either, so the expected message also shows that the zero width is
  // noticed before the length.
  EXPECT_TRUE(testing::same_message(scan_error(dpx({.width = 0}, {})), msg_decode_film_scan_invalid_header("DPX")));
  // Data offset beyond the file.
  Bytes beyond = dpx({}, {});
  put_u32(beyond, 4, 5000);
  EXPECT_TRUE(testing::same_message(scan_error(beyond), msg_decode_film_scan_truncated("DPX")));
}

TEST(FilmScan, CineonTenBitLog) {
  // Packing 5 reads as DPX packing 1; white 685 of 1023.
  const DecodedImage img = decoded(decode_film_scan, cineon(3, 10, 5, 1, 1, words({685u << 22 | 685u << 12 | 685u << 2})));
  // A code equal to white gives full 255 but isn't above white, so no half plane is made.
  EXPECT_EQ(pixel(img, 0, 0), bgra(255, 255, 255, 255));
  EXPECT_FALSE(img.half_plane.has_value());
}

// Every sample within 1 of ImageMagick's own 8-bit decode.
void expect_near_imagemagick(const std::string& name) {
  SCOPED_TRACE(name);
  const Bytes file = fixtures::read_fixture("VELK_FIXTURES_IMAGE_FILM_SCAN", name);
  const Bytes want = fixtures::read_fixture("VELK_FIXTURES_IMAGE_FILM_SCAN", name + ".rgba");
  const DecodedImage img = decoded(decode_film_scan, file);
  // These are assertions because the loop below indexes both buffers by the size of `want`. They
  // leave just this helper, so the remaining names are still compared.
  ASSERT_EQ(img.stored_width, 61u);
  ASSERT_EQ(img.stored_height, 37u);
  ASSERT_EQ(want.size(), img.pixels.size());
  size_t far = 0;
  for (size_t i = 0; i < want.size(); i += 4) {
    // The reference file is RGBA and the decoded pixels are BGRA, so red and blue trade places
    // before comparing.
    const int expect[4] = {want[i + 2], want[i + 1], want[i], want[i + 3]};
    for (int k = 0; k < 4; ++k)
      if (std::abs(int(img.pixels[i + k]) - expect[k]) > 1 && far++ < 5)
        ADD_FAILURE() << "byte " << i + k << ": " << int(img.pixels[i + k]) << " vs " << expect[k];
  }
  // `far` counts every byte that is off by more than 1, though only the first five are printed.
  EXPECT_EQ(far, 0u);
}

TEST(FilmScan, SameAsImageMagick) {
  for (const char* name : {"rgb8.dpx", "rgb10.dpx", "rgb12.dpx", "rgb16.dpx", "grey10.dpx", "grey16.dpx"})
    expect_near_imagemagick(name);
}

TEST(FilmScan, CineonSameAsImageMagick) { expect_near_imagemagick("scan.cin"); }

}  // namespace film_scan_test
}  // namespace velk::image
