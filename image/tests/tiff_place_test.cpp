// TIFF samples to canvas pixels, case by case: the direct 8-bit layouts and
// their alpha kinds, every integer and float width through the float
// intermediate, the colour interpretations and subsampled YCbCr blocks.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "image/decode/tiff_place.h"
#include "image/half_float.h"

namespace velk::image {
namespace tiff_place_test {

using Bytes = std::vector<uint8_t>;
using Pixel = std::array<uint8_t, 4>;  // B G R A
namespace ph = tiff_photometric;

TiffPageInfo one_row(uint64_t width, uint64_t samples, uint64_t bits, uint64_t photometric,
                     TiffSampleFormat format = TiffSampleFormat::Unsigned) {
  TiffPageInfo info;
  info.width = info.chunk_width = width;
  info.height = info.chunk_height = 1;
  info.samples = info.decoded_samples = samples;
  info.bits = info.decoded_bits = bits;
  info.photometric = info.decoded_photometric = photometric;
  info.sample_format = format;
  return info;
}

// The page's pixels after placing one Packed band of `data` over the whole page.
std::vector<Pixel> place(const TiffPageInfo& info, Bytes data, std::vector<uint16_t>* half = nullptr,
                         TiffBandForm form = TiffBandForm::Packed) {
  std::vector<uint8_t> canvas(info.width * info.height * 4, 0);
  TiffTarget target{canvas, {}, info.cmyk_transform, 0, 0, info.width, info.height};
  if (half) {
    half->assign(info.width * info.height * 4, 0);
    target.half_plane = *half;
  }
  const TiffBand band{0, 0, info.width, info.height, form, std::move(data)};
  EXPECT_TRUE(place_tiff_band(info, target, band));
  std::vector<Pixel> out(info.width * info.height);
  std::memcpy(out.data(), canvas.data(), canvas.size());
  return out;
}

Bytes floats(std::initializer_list<float> values) {
  Bytes out;
  for (float f : values) {
    const uint32_t v = std::bit_cast<uint32_t>(f);
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  }
  return out;
}

TEST(TiffPlace, EightBitRgbaAlphaKinds) {
  auto info = one_row(1, 4, 8, ph::kRgb);
  info.alpha_sample = 3;
  info.alpha = TiffAlpha::Unassociated;
  EXPECT_EQ(place(info, {200, 100, 50, 128})[0], (Pixel{25, 50, 100, 128}));
  info.alpha = TiffAlpha::Associated;
  EXPECT_EQ(place(info, {200, 100, 50, 128})[0], (Pixel{50, 100, 128, 128}));
  // The float path (a 16-bit page) premultiplies the same way.
  auto wide = one_row(1, 4, 16, ph::kRgb);
  wide.alpha_sample = 3;
  wide.alpha = TiffAlpha::Unassociated;
  EXPECT_EQ(place(wide, {0xC8, 0xC8, 0x64, 0x64, 0x32, 0x32, 0x80, 0x80})[0], (Pixel{25, 50, 100, 128}));
}

// Every 16-bit value, in both byte orders: the table of the direct layouts
// (no alpha, or unassociated alpha) gives the bytes of the float route
// (associated alpha, here opaque so that it divides by one).
TEST(TiffPlace, SixteenBitDirectLayoutsAsTheFloatRoute) {
  constexpr uint64_t kValues = 65536;
  const auto put = [](Bytes& b, uint32_t v, bool big) {
    b.push_back(uint8_t(big ? v >> 8 : v));
    b.push_back(uint8_t(big ? v : v >> 8));
  };
  for (const bool big : {false, true}) {
    for (const uint64_t photometric : {ph::kBlackIsZero, ph::kWhiteIsZero, ph::kRgb}) {
      const bool grey = photometric != ph::kRgb;
      const uint64_t colours = grey ? 1 : 3;
      Bytes plain, opaque;
      for (uint32_t v = 0; v < kValues; ++v) {
        const uint32_t samples[3] = {v, 65535 - v, v ^ 0x5A5A};
        for (uint64_t c = 0; c < colours; ++c) put(plain, samples[c], big), put(opaque, samples[c], big);
        put(opaque, 65535, big);
      }
      auto direct = one_row(kValues, colours, 16, photometric);
      direct.big_endian = big;
      auto route = one_row(kValues, colours + 1, 16, photometric);
      route.big_endian = big;
      route.alpha_sample = colours;
      route.alpha = TiffAlpha::Associated;
      const auto want = place(route, opaque);
      EXPECT_EQ(place(direct, plain), want) << photometric << (big ? " big-endian" : "");
      auto unassociated = route;
      unassociated.alpha = TiffAlpha::Unassociated;
      EXPECT_EQ(place(unassociated, opaque), want) << photometric << " with alpha" << (big ? " big-endian" : "");
    }
  }
}

TEST(TiffPlace, GreyInterpretationsAndBitDepths) {
  EXPECT_EQ(place(one_row(1, 1, 8, ph::kWhiteIsZero), {0})[0], (Pixel{255, 255, 255, 255}));
  const auto bilevel = place(one_row(2, 1, 1, ph::kBlackIsZero), {0x80});
  EXPECT_EQ(bilevel[0], (Pixel{255, 255, 255, 255}));
  EXPECT_EQ(bilevel[1], (Pixel{0, 0, 0, 255}));
  auto be = one_row(2, 1, 16, ph::kBlackIsZero);
  be.big_endian = true;
  const auto b16 = place(be, {0xFF, 0xFF, 0x80, 0x00});
  EXPECT_EQ(b16[0][0], 255);
  EXPECT_EQ(b16[1][0], 128);
  const auto l16 = place(one_row(2, 1, 16, ph::kBlackIsZero), {0xFF, 0xFF, 0x00, 0x80});
  EXPECT_EQ(l16[0][0], 255);
  EXPECT_EQ(l16[1][0], 128);
  // 12 bits read as a bit stream whatever the byte order: 0xFFF, 0x800.
  for (bool big : {false, true}) {
    auto twelve = one_row(2, 1, 12, ph::kBlackIsZero);
    twelve.big_endian = big;
    const auto px = place(twelve, {0xFF, 0xF8, 0x00});
    EXPECT_EQ(px[0][0], 255);
    EXPECT_EQ(px[1][0], 128);
  }
}

TEST(TiffPlace, SignedAndFloatSamples) {
  const auto s16 = place(one_row(3, 1, 16, ph::kBlackIsZero, TiffSampleFormat::Signed),
                         {0x00, 0x80, 0x00, 0x00, 0xFF, 0x7F});
  EXPECT_EQ(s16[0][0], 0);
  EXPECT_EQ(s16[1][0], 128);
  EXPECT_EQ(s16[2][0], 255);
  EXPECT_EQ(place(one_row(1, 3, 32, ph::kRgb, TiffSampleFormat::Float), floats({2.0f, 0.5f, -1.0f}))[0],
            (Pixel{0, 128, 255, 255}));
  // Half and double floats; 24-bit floats read as 0.
  const uint16_t h = float_to_half(0.5f);
  EXPECT_EQ(place(one_row(1, 1, 16, ph::kBlackIsZero, TiffSampleFormat::Float), {uint8_t(h), uint8_t(h >> 8)})[0][0],
            128);
  Bytes d(8);
  const uint64_t bits = std::bit_cast<uint64_t>(1.0);
  for (int i = 0; i < 8; ++i) d[i] = uint8_t(bits >> (8 * i));
  EXPECT_EQ(place(one_row(1, 1, 64, ph::kBlackIsZero, TiffSampleFormat::Float), d)[0][0], 255);
  EXPECT_EQ(place(one_row(1, 1, 24, ph::kBlackIsZero, TiffSampleFormat::Float), {0xFF, 0xFF, 0x7F})[0][0], 0);
}

TEST(TiffPlace, PaletteCmykAndShortLayouts) {
  auto palette = one_row(1, 1, 4, ph::kPalette);
  for (uint64_t i = 0; i < 48; ++i) palette.color_map.push_back(i * 1000);
  // Index 15 takes map[15], map[31], map[47].
  EXPECT_EQ(place(palette, {0xF0})[0], (Pixel{uint8_t(47000.0 / 65535 * 255 + 0.5), uint8_t(31000.0 / 65535 * 255 + 0.5),
                                              uint8_t(15000.0 / 65535 * 255 + 0.5), 255}));
  auto cmyk = one_row(2, 4, 8, ph::kSeparated);
  const auto px = place(cmyk, {0, 0, 0, 0, 0, 0, 0, 255});
  EXPECT_EQ(px[0], (Pixel{255, 255, 255, 255}));
  EXPECT_EQ(px[1], (Pixel{0, 0, 0, 255}));
  // (255 - 51)(255 - 102) / 255 = 122 for cyan ink 51 and black 102.
  EXPECT_EQ(place(one_row(1, 4, 8, ph::kSeparated), {51, 0, 0, 102})[0], (Pixel{153, 153, 122, 255}));
  // RGB with two samples: the first as grey.
  EXPECT_EQ(place(one_row(1, 2, 8, ph::kRgb), {70, 200})[0], (Pixel{70, 70, 70, 255}));
}

TEST(TiffPlace, SubsampledYcbcrBlocks) {
  TiffPageInfo info = one_row(2, 3, 8, ph::kYcbcr);
  info.height = info.chunk_height = 2;
  info.subsampling_h = info.subsampling_v = 2;
  const auto px = place(info, {16, 235, 16, 235, 128, 128});
  EXPECT_EQ(px[0], (Pixel{16, 16, 16, 255}));
  EXPECT_EQ(px[1], (Pixel{235, 235, 235, 255}));
  EXPECT_EQ(px[2], (Pixel{16, 16, 16, 255}));
  EXPECT_EQ(px[3], (Pixel{235, 235, 235, 255}));
  // Other depths are refused.
  info.bits = info.decoded_bits = 16;
  std::vector<uint8_t> canvas(16, 0);
  TiffTarget target{canvas, {}, {}, 0, 0, 2, 2};
  EXPECT_FALSE(place_tiff_band(info, target, TiffBand{0, 0, 2, 2, TiffBandForm::Packed, Bytes(12, 0)}));
}

TEST(TiffPlace, LabInterpretations) {
  // White and mid grey: L* 100 and 50 with a* = b* = 0 (signed storage and ICC's offset storage).
  EXPECT_EQ(place(one_row(1, 3, 8, 8), {255, 0, 0})[0], (Pixel{255, 255, 255, 255}));
  const auto mid = place(one_row(1, 3, 8, 9), {128, 128, 128})[0];
  EXPECT_NEAR(mid[0], 119, 1);
  EXPECT_EQ(mid[0], mid[1]);
  EXPECT_EQ(mid[1], mid[2]);
}

TEST(TiffPlace, LogLuvKeepsBothPlanes) {
  TiffPageInfo info = one_row(1, 3, 32, ph::kLogLuv, TiffSampleFormat::Float);
  info.alpha = TiffAlpha::Unassociated;  // ignored with a half plane
  info.alpha_sample = 2;
  info.log_luv = true;
  // D65 white at Y = 2: the 8-bit plane clamps, the half plane keeps 2.
  std::vector<uint16_t> half;
  const auto px = place(info, floats({0.95047f * 2, 2.0f, 1.08883f * 2}), &half, TiffBandForm::Floats);
  EXPECT_EQ(px[0], (Pixel{255, 255, 255, 255}));
  EXPECT_NEAR(half_to_float(half[0]), 2.0f, 0.01f);
  EXPECT_NEAR(half_to_float(half[1]), 2.0f, 0.01f);
  EXPECT_NEAR(half_to_float(half[2]), 2.0f, 0.01f);
  EXPECT_EQ(half_to_float(half[3]), 1.0f);
}

TEST(TiffPlace, OnlyTheWindowIsWritten) {
  // A 4-pixel tile whose last two columns lie outside a 3-wide page, placed
  // into a window of columns 1..2.
  TiffPageInfo info = one_row(3, 1, 8, ph::kBlackIsZero);
  info.chunk_width = 4;
  std::vector<uint8_t> canvas(2 * 4, 0);
  TiffTarget target{canvas, {}, {}, 1, 0, 2, 1};
  ASSERT_TRUE(place_tiff_band(info, target, TiffBand{0, 0, 3, 1, TiffBandForm::Packed, {10, 20, 30, 40}}));
  EXPECT_EQ(canvas, (Bytes{20, 20, 20, 255, 30, 30, 30, 255}));
  // A band below the window is not placed.
  EXPECT_FALSE(place_tiff_band(info, target, TiffBand{0, 1, 3, 1, TiffBandForm::Packed, {10, 20, 30, 40}}));
}

}  // namespace tiff_place_test
}  // namespace velk::image
