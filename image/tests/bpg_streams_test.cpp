// x265 streams packed into BPG files by a test-side packager: the decoder
// must hand its back end streams whose rebuilt SPS describes what x265
// coded, and turn the planes the ffmpeg tool decoded from the original
// stream into the reference's pixels.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "image/decode/bpg_ffmpeg.h"
#include "image/decode/bpg_picture.h"
#include "image/decode/ffmpeg.h"
#include "image/messages.h"
#include "image/tests/bpg_libavcodec.h"
#include "image/tests/bpg_packager.h"
#include "image/tests/bpg_test_support.h"
#include "image/tests/fixtures.h"

namespace velk::image {
namespace bpg_streams_test {

using namespace bpg_test;

constexpr const char* kDir = "VELK_FIXTURES_IMAGE_BPG";

// Splits a planar .yuv file into luma and, unless chroma is 0, two chroma planes; chroma is 1 for
// 4:2:0, 2 for 4:2:2 and 3 for 4:4:4. A file that is too short or has bytes left over records a
// test failure, so a wrong size, chroma format or depth shows up here and not as odd pixels later.
std::vector<PlaneData> raw_planes(const Bytes& raw, uint32_t w, uint32_t h, uint32_t chroma, uint32_t depth) {
  const size_t bytes = depth > 8 ? 2 : 1;
  // Halved sides round up: 37 x 29 in 4:2:0 would have chroma planes of 19 x 15. 4:2:2 halves only
  // the width.
  const uint32_t cw = chroma == 3 ? w : (w + 1) / 2, ch = chroma == 1 ? (h + 1) / 2 : h;
  std::vector<PlaneData> planes = {{w, h, {}}};
  if (chroma != 0) planes.push_back({cw, ch, {}}), planes.push_back({cw, ch, {}});
  size_t at = 0;
  for (PlaneData& p : planes)
    for (size_t i = 0; i < size_t{p.width} * p.height; ++i, at += bytes) {
      // Checked before the read because a two-byte sample also touches raw[at + 1].
      if (at + bytes > raw.size()) {
        ADD_FAILURE() << "raw planes too short";
        return planes;
      }
      // Samples over 8 bits are stored low byte first: 0x34 0x02 gives 0x0234, or 564.
      p.samples.push_back(bytes == 2 ? raw[at] | raw[at + 1] << 8 : raw[at]);
    }
  EXPECT_EQ(at, raw.size());
  return planes;
}

// One x265 fixture and the header it is packed under. colour and fourth are file names without
// extension: .hevc holds the stream, .yuv the planes decoded from it. A null fourth means a file
// without a fourth plane.
struct Case {
    const char* colour;
    const char* fourth;
    uint32_t width, height;
    // The table leaves its width and height at their defaults of 1; the case's size is copied over
    // them before packaging.
    FileSpec spec;
  };
// The depth given here must agree with the stream named, since the .yuv file is read by it. The
// last two cases reuse 4:4:4 streams from above under color_space 1 and 2, so only the conversion
// to RGB is new in them.
const Case kCases[] = {
      {"yuv420-8-full", nullptr, 70, 36, {.pixel_format = 1}},
      {"yuv420-10-limited", nullptr, 48, 40, {.pixel_format = 4, .depth = 10, .limited = true}},
      {"yuv422-8-limited", nullptr, 40, 24, {.pixel_format = 2, .color_space = 3, .limited = true}},
      {"yuv422-10-full", nullptr, 40, 24, {.pixel_format = 5, .depth = 10, .color_space = 4}},
      {"yuv444-8-full", nullptr, 37, 29, {.pixel_format = 3}},
      {"yuv444-10-limited", nullptr, 37, 29, {.pixel_format = 3, .depth = 10, .color_space = 3, .limited = true}},
      {"grey-8-full", nullptr, 70, 36, {.pixel_format = 0}},
      {"grey-10-limited", nullptr, 48, 40, {.pixel_format = 0, .depth = 10, .limited = true}},
      {"yuv420-8-full", "plane-8", 70, 36, {.pixel_format = 1, .alpha1 = true}},
      {"yuv444-8-full", "plane-8-odd", 37, 29, {.pixel_format = 3, .alpha1 = true, .alpha2 = true}},
      {"yuv420-10-limited", "plane-10", 48, 40, {.pixel_format = 1, .depth = 10, .alpha2 = true, .limited = true}},
      {"yuv444-8-full", nullptr, 37, 29, {.pixel_format = 3, .color_space = 1}},
      {"yuv444-10-limited", nullptr, 37, 29, {.pixel_format = 3, .depth = 10, .color_space = 2, .limited = true}},
  };

// The fake back end returns the .yuv planes, so no HEVC is decoded here. That leaves two things
// under test: the streams decode_bpg builds, and its conversion of known planes to pixels.
TEST(BpgStreams, X265PicturesThroughTheDecoder) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.colour) + (c.fourth ? std::string(" + ") + c.fourth : ""));
    const auto colour_units = split_annexb(fixtures::read_fixture(kDir, std::string(c.colour) + ".hevc"));
    ASSERT_FALSE(colour_units.empty());
    std::optional<std::vector<Bytes>> fourth_units;
    if (c.fourth) fourth_units = split_annexb(fixtures::read_fixture(kDir, std::string(c.fourth) + ".hevc"));
    ASSERT_NE(find_sps(colour_units), nullptr);
    const SpsFields sps = parse_sps(*find_sps(colour_units));
    ASSERT_TRUE(sps.supported);
    const Bytes raw = fixtures::read_fixture(kDir, std::string(c.colour) + ".yuv");
    FileSpec spec = c.spec;
    const uint32_t w = c.width, h = c.height;
    spec.width = w, spec.height = h;
    const Bytes file = package(spec, colour_units, fourth_units ? &*fourth_units : nullptr);
    const BpgHeader header = parse_bpg_header(file).value();
    // Chroma format and depth come from the parsed header, so a header that came out wrong also
    // makes the .yuv size check fail.
    const std::vector<PlaneData> colour = raw_planes(raw, w, h, header.chroma_format, header.bit_depth);
    std::optional<PlaneData> fourth;
    std::vector<BpgDecodedPicture> pictures;
    if (c.fourth) {
      // Chroma format 0 makes raw_planes read a single plane, whatever format the colour has. The
      // fourth plane's .yuv must therefore hold nothing else.
      fourth = raw_planes(fixtures::read_fixture(kDir, std::string(c.fourth) + ".yuv"), w, h, 0, header.bit_depth)[0];
      // Goes in first because the decoder passes the fourth plane's stream to the back end before
      // the colour one.
      pictures.push_back(make_picture({{*fourth}, 0, header.bit_depth, w, h}));
    }
    pictures.push_back(make_picture({colour, header.chroma_format, header.bit_depth, w, h}));
    // Must be alive while decode_bpg runs; its destructor takes the hook out again at the end of
    // each case.
    ScopedFakeBackend backend(std::move(pictures));

    auto decoded = decode_bpg(file);
    ASSERT_TRUE(decoded.ok()) << decoded.error().text;
    // The rebuilt parameter sets say what x265's did; the picture's own
    // units follow them unchanged.
    ASSERT_EQ(FakeBackend::streams.size(), c.fourth ? 2u : 1u);
    const BpgHevcStream& stream = FakeBackend::streams.back();
    // The SPS is compared as parsed fields and not as bytes, so another encoding of the same
    // values passes. The units after it must match byte for byte.
    EXPECT_EQ(parse_sps(stream.nal_units[1]), sps);
    const auto own = picture_units(colour_units, 0);
    EXPECT_EQ(std::vector<Bytes>(stream.nal_units.begin() + 2, stream.nal_units.end()), own);
    if (c.fourth) {
      const BpgHevcStream& plane = FakeBackend::streams.front();
      EXPECT_EQ(parse_sps(plane.nal_units[1]), parse_sps(*find_sps(*fourth_units)));
      EXPECT_EQ(std::vector<Bytes>(plane.nal_units.begin() + 2, plane.nal_units.end()),
                picture_units(*fourth_units, 0));
    }
    // Measured in 8-bit steps of a single channel. The reference leaves colour unrounded, so
    // correct rounding alone can account for a difference of 0.5.
    const double limit = header.premultiplied ? 2.0 : 1.0;
    EXPECT_LE(reference_distance(header, colour, fourth ? &*fourth : nullptr, decoded->pixels), limit);
    // Follows the header's alpha and not the presence of a fourth plane: a CMYK file has one and
    // is still opaque.
    EXPECT_EQ(decoded->opaque, !header.alpha);
  }
}

// The case's x265 streams packaged as a BPG file of the case's size.
Bytes case_file(const Case& c) {
  const auto colour_units = split_annexb(fixtures::read_fixture(kDir, std::string(c.colour) + ".hevc"));
  std::optional<std::vector<Bytes>> fourth_units;
  if (c.fourth) fourth_units = split_annexb(fixtures::read_fixture(kDir, std::string(c.fourth) + ".hevc"));
  FileSpec spec = c.spec;
  spec.width = c.width, spec.height = c.height;
  return package(spec, colour_units, fourth_units ? &*fourth_units : nullptr);
}

// The pictures libavcodec made in the last decode.
struct Recorded {
  static inline std::vector<BpgDecodedPicture> pictures;
  // Keeps a copy of the pictures before decode_bpg turns them into pixels. A failed decode leaves
  // the earlier copy in place.
  static Result<std::vector<BpgDecodedPicture>, ImageError> decode(const BpgHeader& h,
                                                                   std::span<const BpgHevcStream> s) {
    auto decoded = libavcodec_decode(h, s);
    if (decoded) pictures = *decoded;
    return decoded;
  }
};

// The rebuilt streams decoded by libavcodec give exactly the planes the
// ffmpeg tool decodes from x265's own stream.
TEST(BpgStreams, RebuiltStreamsDecodeLikeTheOriginals) {
  set_bpg_picture_decoder(&Recorded::decode);
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.colour) + (c.fourth ? std::string(" + ") + c.fourth : ""));
    const Bytes file = case_file(c);
    const BpgHeader header = parse_bpg_header(file).value();
    // Without this, a decode that never reached the hook would be compared with the last case's
    // pictures.
    Recorded::pictures.clear();
    auto decoded = decode_bpg(file);
    ASSERT_TRUE(decoded.ok()) << decoded.error().text;
    std::vector<std::vector<PlaneData>> expected;
    if (c.fourth)
      expected.push_back(raw_planes(fixtures::read_fixture(kDir, std::string(c.fourth) + ".yuv"), c.width,
                                    c.height, 0, header.bit_depth));
    expected.push_back(raw_planes(fixtures::read_fixture(kDir, std::string(c.colour) + ".yuv"), c.width, c.height,
                                  header.chroma_format, header.bit_depth));
    ASSERT_EQ(Recorded::pictures.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
      for (size_t k = 0; k < expected[i].size(); ++k) {
        const PlaneData& want = expected[i][k];
        const SamplePlane& got = Recorded::pictures[i].planes.planes[k];
        std::vector<int32_t> row(want.width);
        // Mismatches are counted, which gives one message per plane and not one per sample. There
        // is no tolerance because HEVC decoding is exact: two correct decoders agree bit for bit.
        size_t differ = 0;
        for (uint32_t y = 0; y < want.height; ++y) {
          read_plane_row(got, y, row.data(), want.width);
          for (uint32_t x = 0; x < want.width; ++x) differ += row[x] != want.samples[size_t{y} * want.width + x];
        }
        EXPECT_EQ(differ, 0u) << "picture " << i << " plane " << k;
      }
    Recorded::pictures.clear();
  }
  set_bpg_picture_decoder(nullptr);
}

// The program's FFmpeg route gives what libavcodec linked in gives, for
// every layout, with the fourth plane's picture copied out before the
// colour stream reuses the decoder's frame.
TEST(BpgStreams, TheFfmpegRouteDecodesAsLibavcodecDoes) {
  if (!ffmpeg_api()) GTEST_SKIP() << "no FFmpeg on this machine";
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.colour) + (c.fourth ? std::string(" + ") + c.fourth : ""));
    const Bytes file = case_file(c);
    // Both decodes get the same file and only the back end changes, so a difference in the pixels
    // comes from the decoding route.
    set_bpg_picture_decoder(&libavcodec_decode);
    auto expected = decode_bpg(file);
    set_bpg_picture_decoder(&decode_bpg_pictures_ffmpeg);
    auto decoded = decode_bpg(file);
    // Taken out before the assertions, since a failed ASSERT leaves the test at once and would
    // keep the hook set for later tests.
    set_bpg_picture_decoder(nullptr);
    ASSERT_TRUE(expected.ok()) << expected.error().text;
    ASSERT_TRUE(decoded.ok()) << decoded.error().text;
    EXPECT_EQ(decoded->pixels, expected->pixels);
    EXPECT_EQ(decoded->opaque, expected->opaque);
  }
}

// A 4:4:4 stream that keeps its own VPS and SPS in a file whose header says
// 4:2:0: the decoder follows the stream's SPS, and the picture is refused
// before the conversion reads its chroma planes as 4:2:0 ones.
TEST(BpgStreams, OwnParameterSetsWithAnotherChromaFormatAreRefused) {
  set_bpg_picture_decoder(&libavcodec_decode);
  const auto units = split_annexb(fixtures::read_fixture(kDir, "yuv444-10-limited.hevc"));
  // Size and depth agree with the stream, but pixel_format 1 does not. Read as 4:2:0, the chroma
  // planes would be taken as 19 x 15 where the stream has 37 x 29. The final true keeps the
  // stream's own parameter sets.
  const Bytes file = package({.pixel_format = 1, .depth = 10, .width = 37, .height = 29}, units, nullptr, true);
  auto decoded = decode_bpg(file);
  set_bpg_picture_decoder(nullptr);
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error().id, ImageMsg::DecodeBpgPictureNotAsHeaderSays);
  // The message must name what was really decoded, in FFmpeg's spelling of 10-bit 4:4:4.
  EXPECT_NE(decoded.error().text.find("yuv444p10le"), std::string::npos) << decoded.error().text;
}

}  // namespace bpg_streams_test
}  // namespace velk::image
