// x265 streams packed into BPG files by a test-side packager: the decoder
// must hand its back end streams whose rebuilt SPS describes what x265
// coded, and turn the planes the ffmpeg tool decoded from the original
// stream into the reference's pixels.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "image/decode/bpg_picture.h"
#include "image/messages.h"
#include "image/tests/bpg_libavcodec.h"
#include "image/tests/bpg_test_support.h"
#include "image/tests/fixtures.h"

namespace velk::image {
namespace {

using namespace bpg_test;

constexpr const char* kDir = "VELK_FIXTURES_IMAGE_BPG";

std::vector<Bytes> split_annexb(const Bytes& s) {
  std::vector<Bytes> units;
  size_t i = 0, start = SIZE_MAX;
  while (i + 3 <= s.size()) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      if (start != SIZE_MAX) {
        size_t end = i;
        while (end > start && s[end - 1] == 0) --end;
        units.emplace_back(s.begin() + start, s.begin() + end);
      }
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  if (start != SIZE_MAX) units.emplace_back(s.begin() + start, s.end());
  return units;
}

class Bits {
 public:
  explicit Bits(const Bytes& unit) {
    for (size_t i = 2, zeros = 0; i < unit.size(); ++i) {  // without the NAL header and escapes
      if (zeros >= 2 && unit[i] == 3) {
        zeros = 0;
        continue;
      }
      rbsp_.push_back(unit[i]);
      zeros = unit[i] == 0 ? zeros + 1 : 0;
    }
  }
  uint32_t u(uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i, ++pos_) v = v << 1 | (rbsp_.at(pos_ / 8) >> (7 - pos_ % 8) & 1);
    return v;
  }
  uint32_t ue() {
    uint32_t z = 0;
    while (u(1) == 0) ++z;
    return (1u << z) - 1 + u(z);
  }

 private:
  Bytes rbsp_;
  size_t pos_ = 0;
};

struct SpsFields {
  uint32_t chroma, width, height, depth, min_cb, diff_cb, min_tb, diff_tb, depth_intra;
  bool sao;
  bool operator==(const SpsFields&) const = default;
};

SpsFields parse_sps(const Bytes& unit) {
  Bits b(unit);
  b.u(4);
  EXPECT_EQ(b.u(3), 0u);  // no sub-layers
  b.u(1);
  b.u(96);
  SpsFields f{};
  b.ue();
  f.chroma = b.ue();
  if (f.chroma == 3) b.u(1);
  f.width = b.ue();
  f.height = b.ue();
  if (b.u(1))
    for (int i = 0; i < 4; ++i) b.ue();
  f.depth = b.ue() + 8;
  b.ue();
  b.ue();
  const bool all = b.u(1);
  EXPECT_TRUE(all);
  b.ue(), b.ue(), b.ue();
  f.min_cb = b.ue();
  f.diff_cb = b.ue();
  f.min_tb = b.ue();
  f.diff_tb = b.ue();
  b.ue();
  f.depth_intra = b.ue();
  EXPECT_EQ(b.u(1), 0u);  // no scaling lists
  b.u(1);
  f.sao = b.u(1) != 0;
  EXPECT_EQ(b.u(1), 0u);  // no PCM
  return f;
}

uint32_t nal_type(const Bytes& unit) { return (unit[0] >> 1) & 63; }

const Bytes& find_sps(const std::vector<Bytes>& units) {
  for (const Bytes& u : units)
    if (nal_type(u) == 33) return u;
  ADD_FAILURE() << "no SPS";
  return units.front();
}

// The compact header of what the stream's SPS says (no PCM, no smoothing).
Bytes compact_header(const SpsFields& f) {
  std::string bits;
  const auto ue = [&](uint32_t v) {
    const uint64_t x = uint64_t{v} + 1;
    int k = 0;
    while ((x >> (k + 1)) != 0) ++k;
    bits += std::string(k, '0');
    for (int i = k; i >= 0; --i) bits += (x >> i & 1) ? '1' : '0';
  };
  ue(f.min_cb), ue(f.diff_cb), ue(f.min_tb), ue(f.diff_tb), ue(f.depth_intra);
  bits += f.sao ? "1" : "0";
  bits += "000";  // PCM, smoothing, extension
  Bytes out((bits.size() + 7) / 8 + 1, 0);
  out[0] = static_cast<uint8_t>(out.size() - 1);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') out[1 + i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  return out;
}

// The picture's own units: parameter sets, SEI and delimiters dropped.
std::vector<Bytes> picture_units(const std::vector<Bytes>& units, uint8_t layer, bool keep_parameter_sets = false) {
  std::vector<Bytes> kept;
  for (Bytes u : units) {
    const uint32_t t = nal_type(u);
    if (((t == 32 || t == 33) && !keep_parameter_sets) || t == 35 || t == 39 || t == 40) continue;
    u[1] = static_cast<uint8_t>(layer << 3 | (u[1] & 7));
    kept.push_back(std::move(u));
  }
  return kept;
}

Bytes package(const FileSpec& spec, const std::vector<Bytes>& colour, const std::vector<Bytes>* fourth,
              bool keep_parameter_sets = false) {
  Bytes out = bpg_file(spec, {});
  const size_t cut = out.size() - kMinimalHevcHeader.size() * (fourth ? 2 : 1);
  out.resize(cut);
  std::vector<Bytes> data;
  if (fourth) {
    const Bytes h = compact_header(parse_sps(find_sps(*fourth)));
    out.insert(out.end(), h.begin(), h.end());
    for (Bytes& u : picture_units(*fourth, 1)) data.push_back(std::move(u));
  }
  const Bytes h = compact_header(parse_sps(find_sps(colour)));
  out.insert(out.end(), h.begin(), h.end());
  for (Bytes& u : picture_units(colour, 0, keep_parameter_sets)) data.push_back(std::move(u));
  const Bytes joined = nal_data(data);
  out.insert(out.end(), joined.begin(), joined.end());
  return out;
}

std::vector<PlaneData> raw_planes(const Bytes& raw, uint32_t w, uint32_t h, uint32_t chroma, uint32_t depth) {
  const size_t bytes = depth > 8 ? 2 : 1;
  const uint32_t cw = chroma == 3 ? w : (w + 1) / 2, ch = chroma == 1 ? (h + 1) / 2 : h;
  std::vector<PlaneData> planes = {{w, h, {}}};
  if (chroma != 0) planes.push_back({cw, ch, {}}), planes.push_back({cw, ch, {}});
  size_t at = 0;
  for (PlaneData& p : planes)
    for (size_t i = 0; i < size_t{p.width} * p.height; ++i, at += bytes) {
      if (at + bytes > raw.size()) {
        ADD_FAILURE() << "raw planes too short";
        return planes;
      }
      p.samples.push_back(bytes == 2 ? raw[at] | raw[at + 1] << 8 : raw[at]);
    }
  EXPECT_EQ(at, raw.size());
  return planes;
}

struct Case {
    const char* colour;
    const char* fourth;
    uint32_t width, height;
    FileSpec spec;
  };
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

TEST(BpgStreams, X265PicturesThroughTheDecoder) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.colour) + (c.fourth ? std::string(" + ") + c.fourth : ""));
    const auto colour_units = split_annexb(fixtures::read_fixture(kDir, std::string(c.colour) + ".hevc"));
    ASSERT_FALSE(colour_units.empty());
    std::optional<std::vector<Bytes>> fourth_units;
    if (c.fourth) fourth_units = split_annexb(fixtures::read_fixture(kDir, std::string(c.fourth) + ".hevc"));
    const SpsFields sps = parse_sps(find_sps(colour_units));
    const Bytes raw = fixtures::read_fixture(kDir, std::string(c.colour) + ".yuv");
    FileSpec spec = c.spec;
    const uint32_t w = c.width, h = c.height;
    spec.width = w, spec.height = h;
    const Bytes file = package(spec, colour_units, fourth_units ? &*fourth_units : nullptr);
    const BpgHeader header = parse_bpg_header(file).value();
    const std::vector<PlaneData> colour = raw_planes(raw, w, h, header.chroma_format, header.bit_depth);
    std::optional<PlaneData> fourth;
    std::vector<BpgDecodedPicture> pictures;
    if (c.fourth) {
      fourth = raw_planes(fixtures::read_fixture(kDir, std::string(c.fourth) + ".yuv"), w, h, 0, header.bit_depth)[0];
      pictures.push_back(make_picture({{*fourth}, 0, header.bit_depth, w, h}));
    }
    pictures.push_back(make_picture({colour, header.chroma_format, header.bit_depth, w, h}));
    ScopedFakeBackend backend(std::move(pictures));

    auto decoded = decode_bpg(file);
    ASSERT_TRUE(decoded.ok()) << decoded.error().text;
    // The rebuilt parameter sets say what x265's did; the picture's own
    // units follow them unchanged.
    ASSERT_EQ(FakeBackend::streams.size(), c.fourth ? 2u : 1u);
    const BpgHevcStream& stream = FakeBackend::streams.back();
    EXPECT_EQ(parse_sps(stream.nal_units[1]), sps);
    const auto own = picture_units(colour_units, 0);
    EXPECT_EQ(std::vector<Bytes>(stream.nal_units.begin() + 2, stream.nal_units.end()), own);
    if (c.fourth) {
      const BpgHevcStream& plane = FakeBackend::streams.front();
      EXPECT_EQ(parse_sps(plane.nal_units[1]), parse_sps(find_sps(*fourth_units)));
      EXPECT_EQ(std::vector<Bytes>(plane.nal_units.begin() + 2, plane.nal_units.end()),
                picture_units(*fourth_units, 0));
    }
    const double limit = header.premultiplied ? 2.0 : 1.0;
    EXPECT_LE(reference_distance(header, colour, fourth ? &*fourth : nullptr, decoded->pixels), limit);
    EXPECT_EQ(decoded->opaque, !header.alpha);
  }
}

// The pictures libavcodec made in the last decode.
struct Recorded {
  static inline std::vector<BpgDecodedPicture> pictures;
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
    const auto colour_units = split_annexb(fixtures::read_fixture(kDir, std::string(c.colour) + ".hevc"));
    std::optional<std::vector<Bytes>> fourth_units;
    if (c.fourth) fourth_units = split_annexb(fixtures::read_fixture(kDir, std::string(c.fourth) + ".hevc"));
    FileSpec spec = c.spec;
    spec.width = c.width, spec.height = c.height;
    const Bytes file = package(spec, colour_units, fourth_units ? &*fourth_units : nullptr);
    const BpgHeader header = parse_bpg_header(file).value();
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

// A 4:4:4 stream that keeps its own VPS and SPS in a file whose header says
// 4:2:0: the decoder follows the stream's SPS, and the picture is refused
// before the conversion reads its chroma planes as 4:2:0 ones.
TEST(BpgStreams, OwnParameterSetsWithAnotherChromaFormatAreRefused) {
  set_bpg_picture_decoder(&libavcodec_decode);
  const auto units = split_annexb(fixtures::read_fixture(kDir, "yuv444-10-limited.hevc"));
  const Bytes file = package({.pixel_format = 1, .depth = 10, .width = 37, .height = 29}, units, nullptr, true);
  auto decoded = decode_bpg(file);
  set_bpg_picture_decoder(nullptr);
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error().id, ImageMsg::DecodeBpgPictureNotAsHeaderSays);
  EXPECT_NE(decoded.error().text.find("yuv444p10le"), std::string::npos) << decoded.error().text;
}

}  // namespace
}  // namespace velk::image
