/*
 * Checks the way from a BPG file to pixels in stages: splitting the data into NAL units, dividing
 * rows into bands, handing rebuilt streams to the picture decoder, checking the planes it returns
 * and converting them. The decode tests build a file with bpg_file, parse its header, make planes
 * that fit it and give them to a ScopedFakeBackend before calling decode_bpg, so no HEVC decoding
 * is needed. Where there is a fourth plane, its picture is queued ahead of the colour. Results are
 * compared with a floating-point reference, fixed values or the expected message id. The last
 * tests feed FFmpeg and Media Foundation buffers directly to the plane functions.
 */
#include "image/decode/bpg_picture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "image/messages.h"
#include "image/tests/bpg_test_support.h"

namespace velk::image {
namespace bpg_picture_test {

using namespace bpg_test;

// A random plane of samples below 2^depth.
PlaneData random_plane(uint32_t w, uint32_t h, uint32_t depth, uint32_t seed) {
  // The seed is fixed, so a failing case fails again with the same samples. A depth of 10 gives
  // values from 0 to 1023.
  std::mt19937 rng(seed);
  PlaneData p{w, h, {}};
  p.samples.resize(size_t{w} * h);
  for (auto& v : p.samples) v = static_cast<int32_t>(rng() % (1u << depth));
  return p;
}

PlaneData flat_plane(uint32_t w, uint32_t h, int32_t value) { return {w, h, std::vector<int32_t>(size_t{w} * h, value)}; }

// The colour planes of a picture of the header's layout.
std::vector<PlaneData> colour_planes(const BpgHeader& h, uint32_t seed) {
  // The three planes get consecutive seeds, so that a mix-up of the two chroma planes shows in the
  // pixels.
  std::vector<PlaneData> planes = {random_plane(h.width, h.height, h.bit_depth, seed)};
  if (h.chroma_format == 0) return planes;
  // Chroma sizes round up, so that an odd last column or row still has a sample: 9 x 5 in 4:2:0
  // has chroma planes of 5 x 3. 4:2:2 halves only the width.
  const uint32_t cw = h.chroma_format == 3 ? h.width : (h.width + 1) / 2;
  const uint32_t ch = h.chroma_format == 1 ? (h.height + 1) / 2 : h.height;
  planes.push_back(random_plane(cw, ch, h.bit_depth, seed + 1));
  planes.push_back(random_plane(cw, ch, h.bit_depth, seed + 2));
  return planes;
}

// With grey set the picture claims chroma format 0 whatever the header says, as a fourth plane
// does; depth and size still come from the header.
FakePicture fake(const BpgHeader& h, std::vector<PlaneData> planes, bool grey = false) {
  return {std::move(planes), grey ? 0u : h.chroma_format, h.bit_depth, h.width, h.height};
}

BpgHeader header_of(const Bytes& file) { return parse_bpg_header(file).value(); }

TEST(BpgNalSplit, FirstPictureAndLayers) {
  // The last two numbers are the units expected in each list. In the animation case the second
  // slice that starts a picture ends the split, leaving one PPS and one slice. An SEI unit ahead
  // of the picture is kept and counted, while a closing VPS is not.
  struct Case {
    const char* name;
    bool fourth;
    std::vector<Bytes> units;
    size_t colour, fourth_units;
  };
  const Case cases[] = {
      {"one picture", false, {pps(), idr_slice()}, 2, 0},
      {"an animation: second picture ignored", false, {pps(), idr_slice(), idr_slice(), pps(), idr_slice()}, 2, 0},
      {"later slices of the first picture", false, {pps(), idr_slice(), idr_slice(0, false)}, 3, 0},
      {"layer 1 without fourth plane stays colour", false, {pps(1), idr_slice(1)}, 2, 0},
      {"fourth plane first", true, {pps(1), idr_slice(1), pps(), idr_slice()}, 2, 2},
      {"VPS after both pictures ends them", true, {idr_slice(1), idr_slice(), {0x40, 0x01, 0x0C}}, 1, 1},
      {"SEI before both", false, {{0x4E, 0x01, 0x05}, pps(), idr_slice()}, 3, 0},
  };
  for (const Case& c : cases) {
    auto split = split_bpg_nal_units(nal_data(c.units), c.fourth);
    ASSERT_TRUE(split.ok()) << c.name << ": " << split.error().text;
    EXPECT_EQ(split->colour.size(), c.colour) << c.name;
    EXPECT_EQ(split->fourth.size(), c.fourth_units) << c.name;
    // The second header byte holds the layer id above the temporal id, so 0x01 means layer 0. A
    // fourth plane's units must be renumbered because they are decoded as a stream of their own.
    for (const Bytes& unit : split->fourth) EXPECT_EQ(unit[1], 0x01) << c.name;  // layer 0 now
  }
  // Without a fourth plane nothing is renumbered: the slice keeps its layer 1 header.
  auto kept = split_bpg_nal_units(nal_data({pps(1), idr_slice(1)}), false);
  EXPECT_EQ(kept->colour[1], idr_slice(1));
}

TEST(BpgNalSplit, ThreeByteStartCodesAndUnitBounds) {
  // A picture of three slices; a zero byte ends no unit by itself.
  const Bytes data = {0x26, 0x01, 0xAF, 0x00, 0x00, 0x01, 0x26, 0x01, 0x2F, 0x00, 0x00, 0x00, 0x01, 0x26, 0x01, 0x00, 0x02};
  // The data opens with a unit that has no start code before it. The second unit ends at 0x2F, as
  // the next zero is part of a four-byte start code, and the last one keeps its inner 0x00. Only
  // the first slice has the top bit set after its header, the mark of a new picture, so all three
  // stay together.
  auto split = split_bpg_nal_units(data, false);
  ASSERT_TRUE(split.ok());
  ASSERT_EQ(split->colour.size(), 3u);
  EXPECT_EQ(split->colour[0], (Bytes{0x26, 0x01, 0xAF}));
  EXPECT_EQ(split->colour[1], (Bytes{0x26, 0x01, 0x2F}));
  EXPECT_EQ(split->colour[2], (Bytes{0x26, 0x01, 0x00, 0x02}));
}

TEST(BpgNalSplit, Refusals) {
  // Two bytes are a NAL header with nothing behind it. Such a unit is refused even when a usable
  // slice came before it, as the last case shows.
  struct Case {
    const char* name;
    Bytes data;
    bool fourth;
    ImageMsg error;
  };
  const Case cases[] = {
      {"no picture", nal_data({pps()}), false, ImageMsg::DecodeBpgFileTruncated},
      {"no fourth plane picture", nal_data({pps(), idr_slice()}), true, ImageMsg::DecodeBpgFileTruncated},
      {"unit of two bytes", Bytes{0x26, 0x01}, false, ImageMsg::DecodeBpgFileTruncated},
      {"short unit after a start code", Bytes{0x26, 0x01, 0xAF, 0, 0, 1, 0x44, 0x01}, false,
       ImageMsg::DecodeBpgFileTruncated},
  };
  for (const Case& c : cases) {
    auto split = split_bpg_nal_units(c.data, c.fourth);
    ASSERT_FALSE(split.ok()) << c.name;
    EXPECT_EQ(split.error().id, c.error) << c.name;
  }
}

TEST(BpgBands, RowsPerBand) {
  // The expected counts fit min(processors, height / 16 rounded up) bands of height / bands rows,
  // also rounded up, with the remainder in the last one. 100 rows on 3 processors give 34, 34 and
  // 32; 160 rows on 16 give only 10 bands.
  struct Case {
    uint32_t height, processors;
    std::vector<uint32_t> counts;
  };
  const Case cases[] = {{16, 8, {16}}, {17, 8, {9, 8}}, {1, 8, {1}}, {100, 1, {100}},
                        {100, 3, {34, 34, 32}}, {160, 16, {16, 16, 16, 16, 16, 16, 16, 16, 16, 16}}};
  for (const Case& c : cases) {
    std::vector<uint32_t> counts;
    uint32_t next = 0;
    for (const BpgBand& b : bpg_bands(c.height, c.processors)) {
      // Each band has to start where the previous one ended, so no row is skipped or converted
      // twice.
      EXPECT_EQ(b.first, next);
      next += b.count;
      counts.push_back(b.count);
    }
    EXPECT_EQ(counts, c.counts) << c.height << " rows on " << c.processors;
  }
}

TEST(BpgDecode, WithoutBackEndAsksForTheHevcDecoder) {
  // The decoder is a global setting, so it is cleared here rather than assumed to be unset.
  set_bpg_picture_decoder(nullptr);
  auto decoded = decode_bpg(bpg_file({}, one_picture(false)));
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error().id, ImageMsg::DecodeBpgInstallHevc);
  EXPECT_NE(decoded.error().text.find("HEVC Video Extensions"), std::string::npos);
}

TEST(BpgDecode, HandsTheBackEndRebuiltStreams) {
  const Bytes file = bpg_file({.pixel_format = 1, .alpha1 = true, .width = 9, .height = 5}, one_picture(true));
  const BpgHeader h = header_of(file);
  // The pictures are listed in the order in which the streams are decoded, with alpha first. It is
  // a grey picture although the header says 4:2:0.
  ScopedFakeBackend backend({make_picture(fake(h, {flat_plane(9, 5, 200)}, true)),
                             make_picture(fake(h, colour_planes(h, 1)))});
  auto decoded = decode_bpg(file);
  ASSERT_TRUE(decoded.ok()) << decoded.error().text;
  ASSERT_EQ(FakeBackend::streams.size(), 2u);
  const BpgHevcStream& alpha = FakeBackend::streams[0];
  const BpgHevcStream& colour = FakeBackend::streams[1];
  EXPECT_EQ(alpha.chroma_format, 0u);
  EXPECT_EQ(colour.chroma_format, 1u);
  // The coded size is the header's size rounded up to a multiple of 8: 9 x 5 becomes 16 x 8.
  EXPECT_EQ(colour.coded_width, 16u);
  EXPECT_EQ(colour.coded_height, 8u);
  // A rebuilt VPS (0x40) and SPS (0x42) precede the file's own PPS and slice, which makes four
  // units.
  ASSERT_EQ(alpha.nal_units.size(), 4u);
  EXPECT_EQ(alpha.nal_units[0][0], 0x40);
  EXPECT_EQ(alpha.nal_units[1][0], 0x42);
  EXPECT_EQ(alpha.nal_units[3], idr_slice(0));  // moved to layer 0
  EXPECT_EQ(colour.nal_units[2], pps());
  EXPECT_FALSE(decoded->opaque);
  EXPECT_EQ(decoded->stored_width, 9u);
  EXPECT_EQ(decoded->pixels.size(), 9u * 5 * 4);
}

// Layouts and modes against the floating-point reference.
TEST(BpgDecode, PixelsFollowTheReference) {
  struct Case {
    const char* name;
    FileSpec spec;
  };
  const Case cases[] = {
      {"1x1 4:2:0", {.pixel_format = 1, .width = 1, .height = 1}},
      {"odd width 4:2:0", {.pixel_format = 1, .width = 37, .height = 19}},
      {"4:2:0 co-sited 10 bit limited", {.pixel_format = 4, .depth = 10, .limited = true, .width = 23, .height = 41}},
      {"4:2:2 centred BT.709", {.pixel_format = 2, .color_space = 3, .width = 31, .height = 17}},
      {"4:2:2 co-sited 12 bit BT.2020", {.pixel_format = 5, .depth = 12, .color_space = 4, .width = 15, .height = 33}},
      {"4:4:4 RGB", {.pixel_format = 3, .color_space = 1, .width = 20, .height = 20}},
      {"4:4:4 RGB 10 bit limited", {.pixel_format = 3, .depth = 10, .color_space = 1, .limited = true, .width = 7, .height = 9}},
      {"4:4:4 YCgCo", {.pixel_format = 3, .color_space = 2, .width = 12, .height = 18}},
      {"grey 8 bit", {.pixel_format = 0, .width = 13, .height = 40}},
      {"grey 14 bit limited", {.pixel_format = 0, .depth = 14, .limited = true, .width = 13, .height = 3}},
      {"4:2:0 alpha", {.pixel_format = 1, .alpha1 = true, .width = 33, .height = 35}},
      {"4:2:0 premultiplied alpha 10 bit", {.pixel_format = 1, .depth = 10, .alpha1 = true, .alpha2 = true, .width = 18, .height = 18}},
      {"4:4:4 CMYK", {.pixel_format = 3, .alpha2 = true, .width = 16, .height = 17}},
  };
  for (const Case& c : cases) {
    // Either flag brings a fourth plane. With alpha2 alone it is the K of CMYK, so such a picture
    // has two streams and is still opaque.
    const bool fourth = c.spec.alpha1 || c.spec.alpha2;
    const Bytes file = bpg_file(c.spec, one_picture(fourth));
    const BpgHeader h = header_of(file);
    std::vector<PlaneData> colour = colour_planes(h, 7);
    if (h.premultiplied) {  // premultiplied colour stays below its alpha
      // Only the first plane is scaled down. This has to happen before the picture is made,
      // because the reference below reads the same samples.
      for (auto& v : colour[0].samples) v = v / 4;
    }
    const PlaneData k = random_plane(h.width, h.height, h.bit_depth, 99);
    std::vector<BpgDecodedPicture> pictures;
    if (fourth) pictures.push_back(make_picture(fake(h, {k}, true)));
    // The colour planes are copied into the picture, not moved, since reference_distance needs
    // them after decoding.
    pictures.push_back(make_picture(fake(h, colour)));
    ScopedFakeBackend backend(std::move(pictures));
    auto decoded = decode_bpg(file);
    ASSERT_TRUE(decoded.ok()) << c.name << ": " << decoded.error().text;
    ASSERT_EQ(decoded->pixels.size(), size_t{h.width} * h.height * 4) << c.name;
    const double limit = h.premultiplied ? 2.0 : 1.0;
    EXPECT_LE(reference_distance(h, colour, fourth ? &k : nullptr, decoded->pixels), limit) << c.name;
    EXPECT_EQ(decoded->opaque, !h.alpha) << c.name;
  }
}

TEST(BpgDecode, ZeroAlphaIsTransparentBlackAndCmykIsOpaque) {
  for (bool cmyk : {false, true}) {
    // The same zero fourth plane is read as alpha in the first round and as K in the second.
    const FileSpec spec{.pixel_format = 1, .alpha1 = !cmyk, .alpha2 = cmyk, .width = 4, .height = 4};
    const Bytes file = bpg_file(spec, one_picture(true));
    const BpgHeader h = header_of(file);
    ScopedFakeBackend backend({make_picture(fake(h, {flat_plane(4, 4, 0)}, true)),
                               make_picture(fake(h, {flat_plane(4, 4, 235), flat_plane(2, 2, 90), flat_plane(2, 2, 200)}))});
    auto decoded = decode_bpg(file);
    ASSERT_TRUE(decoded.ok()) << decoded.error().text;
    EXPECT_EQ(decoded->opaque, cmyk);
    for (size_t i = 0; i < decoded->pixels.size(); i += 4) {
      EXPECT_EQ(decoded->pixels[i + 3], cmyk ? 255 : 0);
      // The bytes cannot be negative, so a sum of 0 means that all three are 0, even though the
      // luma is 235.
      if (!cmyk) EXPECT_EQ(decoded->pixels[i] + decoded->pixels[i + 1] + decoded->pixels[i + 2], 0);
    }
  }
}

TEST(BpgDecode, PictureNotAsHeaderSays) {
  const FileSpec spec{.pixel_format = 1, .depth = 10, .width = 8, .height = 8};
  const Bytes file = bpg_file(spec, one_picture(false));
  const BpgHeader h = header_of(file);
  struct Case {
    const char* name;
    FakePicture picture;
  };
  // Each picture below differs from a good one in a single property. Here only the stated depth
  // changes; the samples are still made for 10 bits.
  FakePicture eight_bit = fake(h, colour_planes(h, 3));
  eight_bit.bit_depth = 8;
  FakePicture small = fake(h, colour_planes(h, 3));
  small.height = 7;
  // The stream's own SPS said 4:2:2: chroma planes of 4 x 8 where 4 x 4 are expected is fine
  // for reading, but the layout differs; and 4:4:4 planes claimed with 4:2:0 data.
  FakePicture other_chroma = fake(h, colour_planes(h, 3));
  other_chroma.chroma_format = 3;
  FakePicture short_chroma = fake(h, colour_planes(h, 3));
  // A 4 x 4 plane needs 16 samples and this one ends in its third row, while its stated size stays
  // the same. Comparing sizes alone would not catch it.
  short_chroma.planes[2].samples.resize(10);
  FakePicture missing_plane = fake(h, {random_plane(8, 8, 10, 1)});
  const Case cases[] = {{"8-bit frame", eight_bit},
                        {"smaller frame", small},
                        {"other chroma format", other_chroma},
                        {"short chroma plane", short_chroma},
                        {"no chroma planes", missing_plane}};
  for (const Case& c : cases) {
    ScopedFakeBackend backend({make_picture(c.picture)});
    auto decoded = decode_bpg(file);
    ASSERT_FALSE(decoded.ok()) << c.name;
    EXPECT_EQ(decoded.error().id, ImageMsg::DecodeBpgPictureNotAsHeaderSays) << c.name;
    // The message has to name the layout that the decoder returned, which is "fake" for this back
    // end.
    EXPECT_NE(decoded.error().text.find("(fake)"), std::string::npos) << c.name;
  }
}

TEST(BpgDecode, HeaderAndDataErrors) {
  struct Case {
    const char* name;
    Bytes file;
    ImageMsg error;
  };
  Bytes no_data = bpg_file({}, {});
  Bytes wide = bpg_file({.width = 70000, .height = 10}, one_picture(false));
  // Both sides pass the limit that 70000 breaks, but together they make 3.6 billion pixels, so the
  // product needs a check of its own.
  Bytes huge = bpg_file({.width = 60000, .height = 60000}, one_picture(false));
  Bytes big_blocks = bpg_file({}, one_picture(false));
  // Colour header: min block 32 and diff 2 (coding blocks up to 128).
  const size_t hevc = header_of(big_blocks).hevc_header_pos;
  // The byte at hevc is the header's length, so the fields start one byte later. The bits 011 011
  // read as 2 and 2: a smallest block of 8 << 2 = 32 and a largest of 32 << 2 = 128, above the 64
  // that HEVC allows.
  big_blocks[hevc + 1] = 0b01101100;
  big_blocks[hevc + 2] = 0b11110000;
  const Case cases[] = {
      {"no HEVC data", no_data, ImageMsg::DecodeBpgFileTruncated},
      {"side too long", wide, ImageMsg::DecodeInvalidImageSizeX},
      {"too many pixels", huge, ImageMsg::DecodeImageTooLargeX},
      {"coding blocks 32 to 128", big_blocks, ImageMsg::DecodeBpgHeaderCorrupt},
      {"bad magic", Bytes{0x42, 0x50, 0x47, 0xFA, 0, 0}, ImageMsg::DecodeBpgHeaderCorrupt},
  };
  // No picture is queued, so the expected errors have to come from checks that need no decoded
  // picture.
  ScopedFakeBackend backend({});
  for (const Case& c : cases) {
    auto decoded = decode_bpg(c.file);
    ASSERT_FALSE(decoded.ok()) << c.name;
    EXPECT_EQ(decoded.error().id, c.error) << c.name << ": " << decoded.error().text;
  }
}

TEST(BpgPlanes, FfmpegFrameNames) {
  BpgHeader h;
  h.width = 4, h.height = 4, h.bit_depth = 8, h.chroma_format = 1;
  // The 64 bytes are one 8 x 8 plane with a stride of 8, shared by all planes. The frame is larger
  // than the header's 4 x 4, as a coded size may be.
  static const uint8_t bytes[64] = {};
  BpgFfmpegFrame frame{.pixel_format = "yuv420p", .width = 8, .height = 8, .planes = {}};
  for (auto& p : frame.planes) p = {bytes, 8};
  struct Case {
    const char* name;
    uint32_t depth, chroma;
    bool grey;
    bool ok;
  };
  const Case cases[] = {{"yuv420p", 8, 1, false, true},     {"yuv420p10le", 8, 1, false, false},
                        {"yuv420p10le", 10, 1, false, true}, {"yuv420p", 10, 1, false, false},
                        {"gray", 8, 0, true, true},          {"gray", 8, 1, false, false},
                        {"yuv444p", 8, 1, false, true},      {"gray10le", 10, 0, true, true}};
  for (const Case& c : cases) {
    h.bit_depth = c.depth;
    frame.pixel_format = c.name;
    auto picture = bpg_planes_from_ffmpeg(h, frame, c.grey);
    EXPECT_EQ(picture.ok(), c.ok) << c.name << " at " << c.depth;
  }
  // A 4:4:4 frame where the header says 4:2:0 passes the name rules but not the layout check.
  h.bit_depth = 8;
  // The name is matched on depth and on grey against colour; the chroma format is left to
  // check_bpg_picture. Callers need both steps to be sure that a frame fits the header.
  frame.pixel_format = "yuv444p";
  auto other = bpg_planes_from_ffmpeg(h, frame, false);
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(check_bpg_picture(h, *other, false).error().id, ImageMsg::DecodeBpgPictureNotAsHeaderSays);
  frame.pixel_format = "yuv420p";
  auto same = bpg_planes_from_ffmpeg(h, frame, false);
  EXPECT_TRUE(check_bpg_picture(h, *same, false).ok());
}

TEST(BpgPlanes, MediaFoundationLayouts) {
  using L = MfPixelLayout;
  struct Case {
    L layout;
    uint32_t depth, chroma;
    bool grey;
    bool ok;
  };
  // A layout fixes both depth and chroma format, so Nv12 is refused for 10 bits and for 4:4:4
  // alike. Unlike the FFmpeg names above, a wrong chroma format already fails in
  // bpg_planes_from_mf.
  const Case cases[] = {{L::Nv12, 8, 1, false, true}, {L::P010, 10, 1, false, true}, {L::Yuy2, 8, 2, false, true},
                        {L::Y210, 10, 2, false, true}, {L::Ayuv, 8, 3, false, true}, {L::Y410, 10, 3, false, true},
                        {L::L8, 8, 0, true, true},     {L::Nv12, 10, 1, false, false}, {L::L8, 10, 0, true, false},
                        {L::Nv12, 8, 3, false, false}};
  MfPicture mf;
  // 512 bytes are more than any of these layouts needs at 8 x 8, the largest taking 4 bytes per
  // pixel or 256. A refusal therefore comes from the layout and not from a short buffer.
  mf.bytes.resize(8 * 8 * 8);
  mf.width = mf.height = 8;
  for (const Case& c : cases) {
    BpgHeader h;
    h.width = 8, h.height = 8, h.bit_depth = c.depth, h.chroma_format = static_cast<uint8_t>(c.chroma);
    mf.layout = c.layout;
    auto picture = bpg_planes_from_mf(h, mf, c.grey);
    ASSERT_EQ(picture.ok(), c.ok) << bpg_mf_layout_name(c.layout) << " at " << c.depth;
    if (!c.ok) {
      EXPECT_NE(picture.error().text.find(std::string(bpg_mf_layout_name(c.layout))), std::string::npos);
      continue;
    }
    EXPECT_TRUE(check_bpg_picture(h, *picture, c.grey).ok()) << bpg_mf_layout_name(c.layout);
  }
}

TEST(BpgPlanes, ReadPlaneRowKinds) {
  // Y410: 10-bit fields at bits 0, 10 and 20 of each little-endian u32.
  const uint32_t word = 0x3FFu << 20 | 0x155u << 10 | 0x0AAu;
  const uint8_t bytes[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
  int32_t v[1];
  // The second number is the shift. After shifting by 10 the field at bit 20 is still above the
  // wanted one, so 0x155 comes out only if the result is masked to 10 bits.
  read_plane_row({2, 10, bytes, 4, 0, 4}, 0, v, 1);
  EXPECT_EQ(v[0], 0x155);
  read_plane_row({2, 20, bytes, 4, 0, 4}, 0, v, 1);
  EXPECT_EQ(v[0], 0x3FF);
  read_plane_row({2, 0, bytes, 4, 0, 4}, 0, v, 1);
  EXPECT_EQ(v[0], 0x0AA);
  const uint8_t p010[4] = {0xC0, 0xFF, 0x40, 0x00};  // 1023 and 1 shifted left by 6
  int32_t two[2];
  // Here each sample is a little-endian 16-bit value: C0 FF is 0xFFC0, which shifted right by 6
  // gives 1023, and 40 00 gives 1.
  read_plane_row({1, 6, p010, 4, 0, 2}, 0, two, 2);
  EXPECT_EQ(two[0], 1023);
  EXPECT_EQ(two[1], 1);
}

}  // namespace bpg_picture_test
}  // namespace velk::image
