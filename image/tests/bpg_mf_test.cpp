// The system-decoder route of BPG files over a fake decoder: x265 streams
// decoded by libavcodec and handed over packed in the system decoder's
// buffer layouts (NV12, P010, YUY2, Y210, AYUV, Y410, L8) at the coded
// size, so that the route's plane table, cropping and refusals are checked
// against the libavcodec route's pixels.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <optional>
#include <string>
#include <variant>

#include "image/decode/bpg_ffmpeg.h"
#include "image/decode/bpg_mf.h"
#include "image/decode/ffmpeg.h"
#include "image/messages.h"
#include "image/tests/bpg_libavcodec.h"
#include "image/tests/bpg_packager.h"
#include "image/tests/bpg_test_support.h"
#include "image/tests/fixtures.h"

namespace velk::image {
namespace bpg_mf_test {

using namespace bpg_test;
using L = MfPixelLayout;

constexpr const char* kDir = "VELK_FIXTURES_IMAGE_BPG";

// The system decoder's buffer for one decoded frame, rows without gaps.
MfPicture pack_frame(const AVFrame& f) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f.format));
  const bool wide = desc->comp[0].depth > 8;
  const bool grey = desc->nb_components == 1;
  const uint32_t cx = desc->log2_chroma_w, cy = desc->log2_chroma_h;
  MfPicture mf;
  mf.width = uint64_t(f.width);
  mf.height = uint64_t(f.height);
  const size_t w = size_t(f.width), h = size_t(f.height), cw = (w + 1) / 2, ch = (h + 1) / 2;
  // Component c at (x, y) in the frame's own sampling; grey pictures have a
  // neutral chroma, as a 4:2:0 decoder would give for them.
  const auto at = [&](int c, size_t x, size_t y) -> uint32_t {
    if (grey && c > 0) return wide ? 512 : 128;
    const uint8_t* row = f.data[c] + y * size_t(f.linesize[c]);
    return wide ? uint32_t(row[2 * x] | row[2 * x + 1] << 8) : row[x];
  };
  const auto put8 = [&](size_t i, uint32_t v) { mf.bytes[i] = uint8_t(v); };
  const auto put16 = [&](size_t i, uint32_t v) {
    mf.bytes[i] = uint8_t(v);
    mf.bytes[i + 1] = uint8_t(v >> 8);
  };
  if (grey && !wide) {
    mf.layout = L::L8;
    mf.bytes.resize(w * h);
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x) put8(y * w + x, at(0, x, y));
  } else if (grey || (cx == 1 && cy == 1)) {
    mf.layout = wide ? L::P010 : L::Nv12;
    const size_t s = wide ? 2 : 1;
    mf.bytes.resize(s * (w * h + 2 * cw * ch));
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x) wide ? put16(2 * (y * w + x), at(0, x, y) << 6) : put8(y * w + x, at(0, x, y));
    for (size_t y = 0; y < ch; ++y)
      for (size_t k = 0; k < cw; ++k)
        for (int c = 1; c < 3; ++c) {
          const size_t i = s * (w * h + y * 2 * cw + 2 * k + size_t(c - 1));
          wide ? put16(i, at(c, k, y) << 6) : put8(i, at(c, k, y));
        }
  } else if (cx == 1) {
    mf.layout = wide ? L::Y210 : L::Yuy2;
    const size_t s = wide ? 2 : 1;
    mf.bytes.resize(s * 4 * cw * h);
    for (size_t y = 0; y < h; ++y)
      for (size_t k = 0; k < cw; ++k) {
        const uint32_t group[4] = {at(0, 2 * k, y), at(1, k, y), at(0, std::min(2 * k + 1, w - 1), y), at(2, k, y)};
        for (size_t j = 0; j < 4; ++j) {
          const size_t i = s * ((y * cw + k) * 4 + j);
          wide ? put16(i, group[j] << 6) : put8(i, group[j]);
        }
      }
  } else {
    mf.layout = wide ? L::Y410 : L::Ayuv;
    mf.bytes.resize(4 * w * h);
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x) {
        const size_t i = 4 * (y * w + x);
        if (wide) {
          const uint32_t word = at(1, x, y) | at(0, x, y) << 10 | at(2, x, y) << 20 | 3u << 30;
          put16(i, word & 0xFFFF);
          put16(i + 2, word >> 16);
        } else {
          put8(i, at(2, x, y)), put8(i + 1, at(1, x, y)), put8(i + 2, at(0, x, y)), put8(i + 3, 255);
        }
      }
  }
  return mf;
}

// A system decoder over libavcodec that records what it was given.
struct FakeMf {
  struct Call {
    std::vector<uint8_t> access_unit;
    uint32_t width, height;
    uint8_t codec;
  };
  static inline std::vector<Call> calls;
  static inline size_t cut = 0;  // bytes taken off the end of each buffer

  static MfDecodeResult decode(std::span<const uint8_t> access_unit, uint32_t width, uint32_t height, uint8_t codec) {
    calls.push_back({{access_unit.begin(), access_unit.end()}, width, height, codec});
    LibavcodecHevc hevc;
    const std::shared_ptr<AVFrame> frame = hevc.decode(access_unit);
    if (!frame) return ImageError(ImageErrorKind::Codec, ImageMsg{}, "no frame");
    MfPicture picture = pack_frame(*frame);
    picture.bytes.resize(picture.bytes.size() - std::min(cut, picture.bytes.size()));
    return picture;
  }
  static MfDecodeResult unavailable(std::span<const uint8_t>, uint32_t, uint32_t, uint8_t) { return MfUnavailable{}; }
  static MfDecodeResult failing(std::span<const uint8_t>, uint32_t, uint32_t, uint8_t) {
    return ImageError(ImageErrorKind::Codec, ImageMsg{}, "The data is invalid.");
  }
};

// Installs the fake as the route's decoder for one test.
struct ScopedMfRoute {
  static inline MfPictureDecoder decoder = nullptr;
  static Result<std::vector<BpgDecodedPicture>, ImageError> route(const BpgHeader& h,
                                                                  std::span<const BpgHevcStream> s) {
    return decode_bpg_pictures_mf(decoder, h, s);
  }
  explicit ScopedMfRoute(MfPictureDecoder d) {
    decoder = d;
    FakeMf::calls.clear();
    FakeMf::cut = 0;
    set_bpg_picture_decoder(&route);
  }
  ~ScopedMfRoute() {
    set_bpg_picture_decoder(nullptr);
    FakeMf::calls.clear();
    FakeMf::cut = 0;
  }
};

Bytes packaged(const char* colour, const char* fourth, FileSpec spec, bool keep_parameter_sets = false) {
  const auto colour_units = split_annexb(fixtures::read_fixture(kDir, std::string(colour) + ".hevc"));
  std::optional<std::vector<Bytes>> fourth_units;
  if (fourth) fourth_units = split_annexb(fixtures::read_fixture(kDir, std::string(fourth) + ".hevc"));
  return package(spec, colour_units, fourth_units ? &*fourth_units : nullptr, keep_parameter_sets);
}

TEST(BpgMf, EveryLayoutDecodesAsTheLibavcodecRouteDoes) {
  struct Case {
    const char* colour;
    const char* fourth;
    FileSpec spec;
    const char* refused;  // the layout named by a refusal
  };
  const Case cases[] = {
      {"yuv420-8-full", nullptr, {.pixel_format = 1, .width = 70, .height = 36}, nullptr},
      {"yuv420-10-limited", nullptr, {.pixel_format = 4, .depth = 10, .limited = true, .width = 48, .height = 40}, nullptr},
      {"yuv422-8-limited", nullptr, {.pixel_format = 2, .color_space = 3, .limited = true, .width = 40, .height = 24}, nullptr},
      {"yuv422-10-full", nullptr, {.pixel_format = 5, .depth = 10, .color_space = 4, .width = 39, .height = 24}, nullptr},
      {"yuv444-8-full", nullptr, {.pixel_format = 3, .width = 37, .height = 29}, nullptr},
      {"yuv444-10-limited", nullptr, {.pixel_format = 3, .depth = 10, .color_space = 3, .limited = true, .width = 37, .height = 29}, nullptr},
      {"yuv444-8-full", nullptr, {.pixel_format = 3, .color_space = 1, .width = 37, .height = 29}, nullptr},
      {"yuv444-10-limited", nullptr, {.pixel_format = 3, .depth = 10, .color_space = 2, .limited = true, .width = 37, .height = 29}, nullptr},
      {"grey-8-full", nullptr, {.pixel_format = 0, .width = 70, .height = 36}, nullptr},
      {"yuv420-8-full", "plane-8", {.pixel_format = 1, .alpha1 = true, .width = 70, .height = 36}, nullptr},
      {"yuv444-8-full", "plane-8-odd", {.pixel_format = 3, .alpha1 = true, .alpha2 = true, .width = 37, .height = 29}, nullptr},
      // The system decoder has no deeper grey layout: grey and fourth planes above 8 bits are refused.
      {"grey-10-limited", nullptr, {.pixel_format = 0, .depth = 10, .limited = true, .width = 48, .height = 40}, "P010"},
      {"yuv420-10-limited", "plane-10", {.pixel_format = 1, .depth = 10, .alpha2 = true, .limited = true, .width = 48, .height = 40}, "P010"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.colour) + (c.fourth ? std::string(" + ") + c.fourth : ""));
    const Bytes file = packaged(c.colour, c.fourth, c.spec);
    set_bpg_picture_decoder(&libavcodec_decode);
    auto expected = decode_bpg(file);
    ASSERT_TRUE(expected.ok()) << expected.error().text;
    ScopedMfRoute route(&FakeMf::decode);
    auto decoded = decode_bpg(file);
    if (c.refused) {
      ASSERT_FALSE(decoded.ok());
      EXPECT_EQ(decoded.error().id, ImageMsg::DecodeBpgPictureNotAsHeaderSays);
      EXPECT_NE(decoded.error().text.find(std::string("(") + c.refused + ")"), std::string::npos)
          << decoded.error().text;
      continue;
    }
    ASSERT_TRUE(decoded.ok()) << decoded.error().text;
    EXPECT_EQ(decoded->pixels, expected->pixels);
    EXPECT_EQ(decoded->opaque, expected->opaque);
    EXPECT_EQ(decoded->stored_width, c.spec.width);
    // One HEVC access unit per picture, the fourth plane first, at the coded size.
    ASSERT_EQ(FakeMf::calls.size(), c.fourth ? 2u : 1u);
    for (const FakeMf::Call& call : FakeMf::calls) {
      EXPECT_EQ(call.codec, 0);
      EXPECT_EQ(call.width, (c.spec.width + 7) / 8 * 8);
      EXPECT_EQ(call.height, (c.spec.height + 7) / 8 * 8);
      EXPECT_EQ(std::vector<uint8_t>(call.access_unit.begin(), call.access_unit.begin() + 6),
                (std::vector<uint8_t>{0, 0, 0, 1, 0x40, 0x01}));  // the rebuilt VPS leads
    }
    if (c.fourth) {
      EXPECT_NE(FakeMf::calls[0].access_unit, FakeMf::calls[1].access_unit);
    }
  }
}

// A buffer shorter than its layout at the coded size: refused before a
// plane is read past its end, whichever plane the cut reaches.
TEST(BpgMf, ShortBuffersAreRefused) {
  const Bytes file = packaged("yuv420-8-full", nullptr, {.pixel_format = 1, .width = 70, .height = 36});
  // 72 x 40 coded: 2880 luma bytes, then 1440 of chroma of which the crop
  // reads the first 1294.
  for (size_t cut : {size_t{147}, size_t{72 * 4}, size_t{1440}, size_t{72 * 40 + 100}}) {
    ScopedMfRoute route(&FakeMf::decode);
    FakeMf::cut = cut;
    auto decoded = decode_bpg(file);
    ASSERT_FALSE(decoded.ok()) << cut;
    EXPECT_EQ(decoded.error().id, ImageMsg::DecodeBpgPictureNotAsHeaderSays) << cut;
    EXPECT_NE(decoded.error().text.find("(Nv12)"), std::string::npos) << decoded.error().text;
  }
  // Cropping needs only the header's 70 x 36: the last coded rows may be missing.
  ScopedMfRoute route(&FakeMf::decode);
  FakeMf::cut = 146;
  EXPECT_TRUE(decode_bpg(file).ok());
}

// A stream that keeps its own 4:4:4 parameter sets in a file whose header
// says 4:2:0: the decoder hands 4:4:4 pictures back, and they are refused.
TEST(BpgMf, OwnParameterSetsWithAnotherChromaFormatAreRefused) {
  ScopedMfRoute route(&FakeMf::decode);
  const Bytes file = packaged("yuv444-8-full", nullptr, {.pixel_format = 1, .width = 37, .height = 29}, true);
  auto decoded = decode_bpg(file);
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error().id, ImageMsg::DecodeBpgPictureNotAsHeaderSays);
  EXPECT_NE(decoded.error().text.find("(Ayuv)"), std::string::npos) << decoded.error().text;
}

TEST(BpgMf, DecoderOutcomesAsMessages) {
  struct Case {
    const char* name;
    MfPictureDecoder decoder;
    ImageMsg error;
    const char* text;
  };
  const Case cases[] = {
      {"none installed", nullptr, ImageMsg::DecodeBpgInstallHevc, "HEVC Video Extensions"},
      {"no HEVC decoder", &FakeMf::unavailable, ImageMsg::DecodeBpgInstallHevc, "HEVC Video Extensions"},
      {"decoder failed", &FakeMf::failing, ImageMsg::DecodeBpgWindowsDecoderFailed, "(The data is invalid.)"},
  };
  const Bytes file = bpg_file({.pixel_format = 1, .alpha1 = true, .width = 9, .height = 5}, one_picture(true));
  for (const Case& c : cases) {
    ScopedMfRoute route(c.decoder);
    auto decoded = decode_bpg(file);
    ASSERT_FALSE(decoded.ok()) << c.name;
    EXPECT_EQ(decoded.error().id, c.error) << c.name;
    EXPECT_NE(decoded.error().text.find(c.text), std::string::npos) << c.name << ": " << decoded.error().text;
    EXPECT_EQ(decoded.error().text.find("{"), std::string::npos) << decoded.error().text;  // $app filled in
  }
}

// The installed back end: FFmpeg when it is bound, else the system decoder.
TEST(BpgMf, TheBackEndIsFfmpegWhenBoundElseTheSystemDecoder) {
  const Bytes file = packaged("yuv420-8-full", nullptr, {.pixel_format = 1, .width = 70, .height = 36});
  const MfPictureDecoder before = mf_picture_decoder();
  set_mf_picture_decoder(&FakeMf::decode);
  FakeMf::calls.clear();
  set_bpg_picture_decoder(&decode_bpg_pictures);
  auto decoded = decode_bpg(file);
  set_bpg_picture_decoder(&libavcodec_decode);
  auto expected = decode_bpg(file);
  set_bpg_picture_decoder(nullptr);
  set_mf_picture_decoder(before);
  ASSERT_TRUE(decoded.ok()) << decoded.error().text;
  ASSERT_TRUE(expected.ok()) << expected.error().text;
  EXPECT_EQ(decoded->pixels, expected->pixels);
  EXPECT_EQ(FakeMf::calls.size(), ffmpeg_api() ? 0u : 1u);
  FakeMf::calls.clear();
}

}  // namespace bpg_mf_test
}  // namespace velk::image
