// HEVC and H.264 items: the SPS colour reader, the FFmpeg binding's folder
// search, FFmpeg's pixel formats, the system decoder's picture layouts,
// tile placement and thread rules, and real pictures through the system's
// libavcodec compared with heif-convert.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <atomic>
#include <map>
#include <mutex>
#include <set>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/frame.h>
}

#include "image/decode/ffmpeg.h"
#include "image/decode/heic_items.h"
#include "image/decode/heif.h"
#include "image/decode/video_sps.h"
#include "image/image_size.h"
#include "image/messages.h"
#include "image/tests/fixtures.h"
#include "image/tests/heif_box_writer.h"
#include "image/tests/stderr_capture.h"

namespace velk::image {
namespace heic_test {

using heif_test::Bytes;

std::vector<uint8_t> fixture(const std::string& name) {
  return fixtures::read_fixture("VELK_FIXTURES_IMAGE_HEIC", name);
}

// ---- SPS writer: the syntax of an HEVC SPS with the fields the tests vary.

struct BitWriter {
  std::vector<uint8_t> bytes;
  // Bits taken in the last byte. It starts at 8, meaning full, so the very first bit pushes a byte
  // just as every ninth one does.
  unsigned used = 8;
  // Appends the low n bits of v, highest first, and returns the writer so that fields can be
  // chained in syntax order. On an empty writer bits(5, 3) leaves 0xA0: bits 1, 0, 1 land in
  // positions 7, 6 and 5. With n = 0 nothing is written.
  BitWriter& bits(uint64_t v, unsigned n) {
    for (unsigned i = n; i-- > 0;) {
      if (used == 8) {
        bytes.push_back(0);
        used = 0;
      }
      bytes.back() |= uint8_t(((v >> i) & 1) << (7 - used));
      ++used;
    }
    return *this;
  }
  // Unsigned Exp-Golomb code: v + 1 in binary, preceded by one zero fewer than it has digits. For
  // v = 4, x is 5 (101), len is 2 and the bits written are 00101; v = 0 is the single bit 1.
  BitWriter& ue(uint32_t v) {
    // Widened first, so that v = 0xFFFFFFFF gives 2^32 and does not wrap to 0.
    const uint64_t x = uint64_t(v) + 1;
    unsigned len = 0;
    while ((x >> len) > 1) ++len;
    bits(0, len);
    return bits(x, len + 1);
  }
  // Needs no padding after the stop bit, because bits() starts each byte at zero. The stop bit
  // goes into the writer itself, so this is to be called once, last.
  std::vector<uint8_t> rbsp() {  // with the stop bit
    bits(1, 1);
    return bytes;
  }
};

// Adds the emulation prevention bytes: after two zeros, a byte of 3 or less gets a 3 in front, so
// that no start code can appear in the payload. 0 0 1 becomes 0 0 3 1.
std::vector<uint8_t> escape(std::span<const uint8_t> rbsp) {
  std::vector<uint8_t> out;
  unsigned zeros = 0;
  for (uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      // The inserted 3 breaks the run, so counting starts again with the byte about to be copied:
      // 0 0 0 0 becomes 0 0 3 0 0, with one insertion and not two.
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

// What hevc_sps() varies; the rest of the SPS is fixed. The tables below fill it with designated
// initialisers, which must follow the order of declaration, so moving a field breaks them.
struct SpsFields {
  unsigned sub_layers_minus1 = 0;
  bool sub_layer_profiles = false;
  bool vui = true;
  bool zero_sar = false;  // aspect ratio 255 with 0:0, zero bytes inside the VUI
  std::optional<bool> full_range;  // video signal type
  // Written only when full_range is set too, because the colour description is nested inside the
  // video signal type.
  std::optional<uint8_t> matrix;   // colour description
  std::optional<uint32_t> chroma_loc_top;
  // False ends the SPS after the top-field code, without a stop bit, and so produces damaged input
  // instead of a different valid value.
  bool chroma_loc_bottom = true;
  unsigned short_term_sets = 0;
};

// Writes the SPS payload that follows the two-byte NAL header, already escaped. The reader has no
// field offsets to jump to: it must step over each variable-length field correctly to reach the
// VUI, so one bit too many or too few here shifts everything behind it.
std::vector<uint8_t> hevc_sps(const SpsFields& f) {
  BitWriter w;
  // Parameter set id, the number of sub-layers minus one, and the temporal nesting flag: eight
  // bits, so the profile that follows is byte-aligned.
  w.bits(0, 4).bits(f.sub_layers_minus1, 3).bits(1, 1);
  w.bits(1, 8).bits(0x60000000, 32).bits(0x900000000000ull, 48).bits(90, 8);  // general profile, tier, level
  // Two flags for each sub-layer below the highest: whether a profile follows, which the tests
  // vary, and whether a level follows, which is set throughout.
  for (unsigned i = 0; i < f.sub_layers_minus1; ++i) w.bits(f.sub_layer_profiles, 1).bits(1, 1);
  // The flag pairs are padded to eight as soon as there is one. With sub_layers_minus1 = 2 that is
  // 4 bits of flags and 12 of padding, 16 in all; with 0 neither is present.
  if (f.sub_layers_minus1 > 0) w.bits(0, 2 * (8 - f.sub_layers_minus1));
  for (unsigned i = 0; i < f.sub_layers_minus1; ++i) {
    // A sub-layer profile takes 16 + 40 + 32 = 88 bits, the general one without its level byte.
    // Where its flag is 0 only the 8 bits of level follow, which a reader must tell apart for each
    // sub-layer.
    if (f.sub_layer_profiles) w.bits(0x1234, 16).bits(0, 40).bits(0, 32);
    w.bits(90, 8);
  }
  // Set id 0, chroma format 1 (4:2:0), 64 x 48, no conformance window, 8 bits for luma and chroma,
  // and 4 for the picture order count length.
  w.ue(0).ue(1).ue(64).ue(48).bits(0, 1).ue(0).ue(0).ue(4);
  // Set, this flag promises ordering values for each sub-layer, so the loop below runs
  // sub_layers_minus1 + 1 times; clear, there would be a single group.
  w.bits(1, 1);
  for (unsigned i = 0; i <= f.sub_layers_minus1; ++i) w.ue(1).ue(0).ue(0);
  // Coding block sizes, transform block sizes and the two transform depths, six codes that a
  // reader only has to step over.
  w.ue(0).ue(2).ue(0).ue(3).ue(1).ue(1);
  w.bits(0, 1).bits(0b01, 2).bits(0, 1);  // no scaling lists, SAO, no PCM
  w.ue(f.short_term_sets);
  for (unsigned s = 0; s < f.short_term_sets; ++s) {
    if (s > 0) {
      w.bits(1, 1).bits(0, 1).ue(0);        // predicted from the previous set
      // A predicted set has one flag for each picture of the set it refers to, plus one for the
      // delta itself. Set 0 holds one picture, hence two flags. A flag of 1 is not followed by a
      // second one, as a 0 would be.
      for (int j = 0; j <= 1; ++j) w.bits(1, 1);  // its one picture and the delta
    } else {
      // Set 0 has no prediction flag, since there is nothing before it to predict from; bits(0, 0)
      // writes nothing and marks the place. Then come one earlier picture, no later one, a
      // distance code of 0 and the used flag.
      w.bits(0, 0).ue(1).ue(0).ue(0).bits(1, 1);
    }
  }
  // No long-term pictures, then motion vector prediction and strong intra smoothing on: the last
  // bits before the VUI flag.
  w.bits(0, 1).bits(0b11, 2);
  w.bits(f.vui, 1);
  if (f.vui) {
    w.bits(f.zero_sar, 1);
    // Aspect ratio 255 is followed by an explicit width and height of 16 bits each. The 32 zero
    // bits cover at least three whole bytes at any alignment, so escape() has to insert a 3 ahead
    // of the colour fields.
    if (f.zero_sar) w.bits(255, 8).bits(0, 32);
    w.bits(0, 1);
    w.bits(f.full_range.has_value(), 1);
    if (f.full_range) {
      // Video format 5, then the range flag, then whether a colour description follows. The range
      // can therefore be known while the matrix is not.
      w.bits(5, 3).bits(*f.full_range, 1).bits(f.matrix.has_value(), 1);
      // Primaries, transfer and matrix, one byte each; the reader is only checked on the third.
      if (f.matrix) w.bits(1, 8).bits(1, 8).bits(*f.matrix, 8);
    }
    w.bits(f.chroma_loc_top.has_value(), 1);
    if (f.chroma_loc_top) {
      w.ue(*f.chroma_loc_top);
      if (f.chroma_loc_bottom) w.ue(*f.chroma_loc_top);
    }
    // Returns the raw bytes, not rbsp(), so the zero bits that fill the last byte are all that is
    // left. The table expects everything unknown for this case: the range read earlier must not
    // survive a failure further on.
    if (!f.chroma_loc_bottom) return escape(w.bytes);  // cut short right there
    w.bits(0, 8);  // the rest of the VUI, unread
  }
  return escape(w.rbsp());
}

// A start-code stream of VPS, SPS and PPS. The NAL type is bits 1 to 6 of the first header byte:
// 0x40 gives 32, 0x42 gives 33 and 0x44 gives 34. The reader has to skip the VPS to find the SPS.
// The SPS header ends in 1, so no run of zeros crosses into the payload that hevc_sps() escaped on
// its own.
std::vector<uint8_t> hevc_stream(const SpsFields& f) {
  auto out = Bytes{}.u32(1).u8(0x40).u8(0x01).u8(0x0C).u8(0x01).u32(1).u8(0x42).u8(0x01).b;
  const auto sps = hevc_sps(f);
  out.insert(out.end(), sps.begin(), sps.end());
  const auto pps = Bytes{}.u32(1).u8(0x44).u8(0x01).u8(0xC1).b;
  out.insert(out.end(), pps.begin(), pps.end());
  return out;
}

TEST(HevcSps, WrittenFieldsTable) {
  struct Case {
    const char* name;
    SpsFields fields;
    // In order: full range, matrix, and whether the chroma location is 1. Each is empty when the
    // SPS does not say, which differs from false: location 0 yields false, an absent location
    // nothing.
    SpsColorInfo want;
  };
  const Case cases[] = {
      {"no VUI", {.vui = false}, {}},
      {"VUI without colour facts", {}, {}},
      {"full range, no colour description", {.full_range = true}, {true, std::nullopt, std::nullopt}},
      {"limited range", {.full_range = false}, {false, std::nullopt, std::nullopt}},
      {"matrix 2 is unknown", {.full_range = true, .matrix = 2}, {true, std::nullopt, std::nullopt}},
      {"matrix 1", {.full_range = true, .matrix = 1}, {true, 1, std::nullopt}},
      {"chroma location 1", {.chroma_loc_top = 1}, {std::nullopt, std::nullopt, true}},
      {"chroma location 0", {.chroma_loc_top = 0}, {std::nullopt, std::nullopt, false}},
      {"chroma location 2", {.chroma_loc_top = 2}, {std::nullopt, std::nullopt, false}},
      {"missing bottom-field code", {.full_range = true, .chroma_loc_top = 1, .chroma_loc_bottom = false}, {}},
      {"three sub-layers with profiles",
       {.sub_layers_minus1 = 2, .sub_layer_profiles = true, .full_range = true, .matrix = 9},
       {true, 9, std::nullopt}},
      {"three sub-layers, levels only", {.sub_layers_minus1 = 2, .full_range = false, .matrix = 6}, {false, 6, std::nullopt}},
      {"emulation bytes inside the VUI", {.zero_sar = true, .full_range = true, .matrix = 1, .chroma_loc_top = 1},
       {true, 1, true}},
      {"short-term sets, one predicted", {.full_range = true, .matrix = 5, .short_term_sets = 2}, {true, 5, std::nullopt}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_hevc_sps_color(hevc_stream(c.fields)), c.want) << c.name;
}

// Checks the writer and not the reader: without 0 0 3 in the stream, the reader's removal of those
// bytes would go untested.
TEST(HevcSps, EmulationBytesAreReallyThere) {
  const auto stream = hevc_stream({.zero_sar = true, .full_range = true, .matrix = 1});
  const uint8_t emulated[] = {0, 0, 3};
  EXPECT_NE(std::search(stream.begin(), stream.end(), std::begin(emulated), std::end(emulated)), stream.end());
}

// The same facts read from stored streams, so that a misunderstanding of the syntax shared by
// hevc_sps() and the reader would still show.
TEST(HevcSps, StreamsOfX265) {
  struct Case {
    const char* file;
    SpsColorInfo want;
  };
  const Case cases[] = {
      {"sps-no-vui.hevc", {}},
      {"sps-full.hevc", {true, std::nullopt, std::nullopt}},
      {"sps-matrix-unspecified.hevc", {false, std::nullopt, std::nullopt}},
      {"sps-matrix-709.hevc", {true, 1, std::nullopt}},
      {"sps-chromaloc-0.hevc", {std::nullopt, std::nullopt, false}},
      {"sps-chromaloc-1.hevc", {std::nullopt, std::nullopt, true}},
      {"sps-chromaloc-2.hevc", {std::nullopt, std::nullopt, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_hevc_sps_color(fixture(c.file)), c.want) << c.file;
}

TEST(HevcSps, DamagedAndMissing) {
  EXPECT_EQ(read_hevc_sps_color({}), SpsColorInfo{});
  // The VPS takes 8 bytes and the next start code and header 6, so the SPS payload begins at
  // offset 14. Cuts from 6 to 23 thus run from inside the VPS to nine bytes into the SPS, before
  // the end of the general profile.
  auto stream = hevc_stream({.full_range = true, .matrix = 1});
  // Cut inside the SPS: everything unknown.
  for (size_t cut = 6; cut < 24; ++cut)
    EXPECT_EQ(read_hevc_sps_color(std::span(stream).first(cut)), SpsColorInfo{}) << cut;
  // An H.264 SPS is no HEVC SPS.
  EXPECT_EQ(read_hevc_sps_color(fixture("avc-420.h264")), SpsColorInfo{});
  // An Exp-Golomb code of 32 zeros fails.
  const std::vector<uint8_t> long_code{0, 0, 0, 0, 0x80}, longest{0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFE};
  // 32 leading zeros announce a value of at least 2^32 - 1 with 32 more bits to read, so the code
  // is refused for its length.
  RbspBitReader r(long_code);
  EXPECT_FALSE(r.read_ue());
  // The longest accepted prefix: 31 zeros, the 1, then 31 one bits, with the last 0 of 0xFE left
  // unread. The value is 2^31 - 1 + 2^31 - 1 = 0xFFFFFFFE.
  RbspBitReader ok(longest);
  EXPECT_EQ(ok.read_ue(), std::optional<uint32_t>(0xFFFFFFFEu));
}

TEST(H264Sps, Profiles) {
  auto sps = [](uint8_t profile, uint32_t chroma_format) {
    BitWriter w;
    // Profile, constraint flags, level and set id come first. The next code is the chroma format
    // only in the High family of profiles; in Baseline it is another field, so a 0 there must not
    // be taken for monochrome.
    w.bits(profile, 8).bits(0, 8).bits(30, 8).ue(0).ue(chroma_format).ue(0);
    auto out = Bytes{}.u32(1).u8(0x67).b;
    const auto rbsp = escape(w.rbsp());
    out.insert(out.end(), rbsp.begin(), rbsp.end());
    return out;
  };
  EXPECT_FALSE(h264_sps_is_monochrome(sps(66, 0)));  // Baseline has no chroma_format_idc
  EXPECT_TRUE(h264_sps_is_monochrome(sps(100, 0)));
  EXPECT_FALSE(h264_sps_is_monochrome(sps(100, 1)));
  EXPECT_TRUE(h264_sps_is_monochrome(sps(244, 0)));
  const auto high_grey = sps(100, 0);
  // Five bytes are the start code and the NAL header, without even a profile. Missing data counts
  // as not monochrome.
  EXPECT_FALSE(h264_sps_is_monochrome(std::span(high_grey).first(5)));
  EXPECT_FALSE(h264_sps_is_monochrome(fixture("avc-420.h264")));
  EXPECT_TRUE(h264_sps_is_monochrome(fixture("avc-grey.h264")));
}

// ---- the folder search

struct FakeLoader : LibraryLoader {
  // Full paths that can be loaded. Anything else fails to load, as a missing file would.
  std::set<std::string> files;
  std::set<std::string> missing_symbols;
  // Successful loads in call order; failed attempts leave no trace here.
  std::vector<std::string> loaded;
  void* load(const std::string& path) override {
    if (!files.contains(path)) return nullptr;
    loaded.push_back(path);
    // The handle is the address of the path held in the set. It only has to be non-null, and it
    // stays valid while the entry is in the set, because set nodes do not move.
    return const_cast<char*>(files.find(path)->c_str());
  }
  // Each name gets the same address, that of a static byte, unless the name is listed as missing
  // or the library is null. The result can be tested for null but must not be called.
  void* symbol(void* library, const char* name) override {
    if (missing_symbols.contains(name)) return nullptr;
    static char token;
    return library ? &token : nullptr;
  }
};

// The path of the library loaded last when binding succeeds, nothing when it fails. This names
// libavcodec only because libavutil is loaded before it; with the order reversed the tests would
// see the wrong file.
std::optional<std::string> bound_avcodec(FakeLoader& l) {
  auto symbols = find_ffmpeg(l, "C:\\VelkView", kWindowsFfmpegNames);
  if (!symbols) return std::nullopt;
  return l.loaded.empty() ? std::string() : l.loaded.back();
}

TEST(FfmpegBinding, FolderSearch) {
  const std::string dir = "C:\\VelkView\\";
  {
    FakeLoader l;
    // Two complete pairs in one folder. The majors of a pair differ by two, 61 with 59 and 60 with
    // 58, and the newer pair is to win.
    l.files = {dir + "avcodec-61.dll", dir + "avutil-59.dll", dir + "avcodec-60.dll", dir + "avutil-58.dll"};
    EXPECT_EQ(bound_avcodec(l), dir + "avcodec-61.dll");
    // libavutil comes first, from the same folder.
    ASSERT_EQ(l.loaded.size(), 2u);
    EXPECT_EQ(l.loaded[0], dir + "avutil-59.dll");
  }
  {
    FakeLoader l;
    // A matching pair, but of majors that are not accepted: both files being there is not enough.
    l.files = {dir + "avcodec-57.dll", dir + "avutil-55.dll"};
    EXPECT_EQ(bound_avcodec(l), std::nullopt);
  }
  {
    FakeLoader l;  // a folder of that name does not load; the search goes on
    // avutil-60 stands here without an avcodec that pairs with it. The search must not stop at it
    // but go on to 61 with 59; only the last load is compared, since a rejected library may have
    // been loaded on the way.
    l.files = {dir + "avutil-60.dll", dir + "avcodec-61.dll", dir + "avutil-59.dll"};
    EXPECT_EQ(bound_avcodec(l), dir + "avcodec-61.dll");
  }
  {
    FakeLoader l;  // libavutil of another major
    // avcodec-61 needs avutil-59, so a libavutil that loads is still refused when its major is
    // wrong.
    l.files = {dir + "avcodec-61.dll", dir + "avutil-57.dll"};
    EXPECT_EQ(bound_avcodec(l), std::nullopt);
  }
  {
    FakeLoader l;
    l.files = {dir + "avcodec-60.dll", dir + "avutil-58.dll"};
    // One absent function fails the whole binding, so a caller never gets a table with a hole in
    // it.
    l.missing_symbols = {"av_opt_get_int"};
    EXPECT_EQ(bound_avcodec(l), std::nullopt);
  }
  {
    FakeLoader l;
    EXPECT_FALSE(find_ffmpeg(l, "", kWindowsFfmpegNames));
  }
}

TEST(FfmpegBinding, SystemLibrariesBind) {
  ASSERT_TRUE(bind_system_ffmpeg()) << "libavcodec.so.59 and libavutil.so.57";
}

// ---- FFmpeg's pixel formats

TEST(FfmpegLayout, Names) {
  static const uint8_t buffer[64 * 16] = {};
  // The strides just hold 8 pixels in each accepted format: 16 bytes are eight 16-bit luma
  // samples, and 8 bytes are eight 8-bit chroma samples for 4:4:4 or four 16-bit ones for 4:2:0
  // and 4:2:2.
  const std::array<FfmpegPlane, 3> planes{{{buffer, 16}, {buffer, 8}, {buffer, 8}}};
  struct Case {
    const char* name;
    bool ok;
    uint32_t depth;
    std::optional<ChromaSubsampling> chroma;
  };
  // Accepted are planar layouts and grey of 8, 10 or 12 bits, little-endian; the full-range and
  // alpha names count as their plain forms. Refused are 16 bits, big-endian words, interleaved
  // chroma, and the subsamplings 4:4:0 and 4:1:1.
  const Case cases[] = {
      {"yuv420p", true, 8, ChromaSubsampling{2, 2}},    {"yuvj444p", true, 8, ChromaSubsampling{1, 1}},
      {"yuv422p10le", true, 10, ChromaSubsampling{2, 1}}, {"yuv420p12le", true, 12, ChromaSubsampling{2, 2}},
      {"gray10le", true, 10, std::nullopt},             {"gray", true, 8, std::nullopt},
      {"yuva420p", true, 8, ChromaSubsampling{2, 2}},   {"yuv420p16le", false, 0, {}},
      {"yuv420p10be", false, 0, {}},                    {"nv12", false, 0, {}},
      {"p010le", false, 0, {}},                         {"yuv440p", false, 0, {}},
      {"yuv411p", false, 0, {}},                        {"", false, 0, {}},
  };
  for (const Case& c : cases) {
    auto r = ffmpeg_yuv_layout(c.name, planes, 8, 7, false);
    ASSERT_EQ(bool(r), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_TRUE(r.error().is(ImageMsg::DecodeHeicPixelFormatNot));
      EXPECT_EQ(r.error().text, "HEIC: unsupported pixel format (" + std::string(c.name) + ")");
      continue;
    }
    EXPECT_EQ(r->bit_depth, c.depth) << c.name;
    EXPECT_EQ(r->chroma.has_value(), c.chroma.has_value()) << c.name;
    if (c.chroma && r->chroma) {
      // Packs both factors into one number for a single comparison: 2 and 1 become 21, so swapped
      // factors would not pass.
      EXPECT_EQ(r->chroma->sx * 10 + r->chroma->sy, c.chroma->sx * 10 + c.chroma->sy) << c.name;
    }
  }
  // Height 7 in 4:2:0: chroma planes of 4 rows.
  auto odd = ffmpeg_yuv_layout("yuv420p", planes, 8, 7, false);
  ASSERT_TRUE(odd);
  // Planes span whole strides, the last row included: 16 x 7 = 112 bytes of luma, and 8 x 4 = 32
  // of chroma, the odd height being rounded up.
  EXPECT_EQ(odd->y.data.size(), 16u * 7);
  EXPECT_EQ(odd->u.data.size(), 8u * 4);
}

// The frame and packet fields read by offset are where FFmpeg's headers
// (libavutil 57, libavcodec 59) put them.
TEST(FfmpegLayout, OffsetsMatchTheHeaders) {
  // The constants are compared with the headers this test is compiled against. A wrong offset
  // would not fail when used; it would quietly read a neighbouring field.
  EXPECT_EQ(FfmpegLayout::frame_data, offsetof(AVFrame, data));
  EXPECT_EQ(FfmpegLayout::frame_linesize, offsetof(AVFrame, linesize));
  EXPECT_EQ(FfmpegLayout::frame_width, offsetof(AVFrame, width));
  EXPECT_EQ(FfmpegLayout::frame_height, offsetof(AVFrame, height));
  EXPECT_EQ(FfmpegLayout::frame_format, offsetof(AVFrame, format));
  EXPECT_EQ(FfmpegLayout::packet_data, offsetof(AVPacket, data));
  EXPECT_EQ(FfmpegLayout::packet_size, offsetof(AVPacket, size));
}

// ---- the decoder's own checks, on a stand-in library

// Hands out placeholders for FFmpeg's objects; each switch breaks one step.
class StubApi final : public FfmpegApi {
 public:
  // allocates covers the codec context and the frame but not the packet, which av_packet_alloc()
  // hands out regardless.
  bool has_decoder = true, allocates = true, opens = true;
  // Counts the calls that get as far as asking for packet memory, to show whether a check came
  // before or after that step.
  int new_packets = 0;
  const AVCodec* avcodec_find_decoder_by_name(const char*) override { return has_decoder ? as<AVCodec>() : nullptr; }
  AVCodecContext* avcodec_alloc_context3(const AVCodec*) override { return allocates ? as<AVCodecContext>() : nullptr; }
  int avcodec_open2(AVCodecContext*, const AVCodec*, AVDictionary**) override { return opens ? 0 : -22; }
  int avcodec_send_packet(AVCodecContext*, const AVPacket*) override { return 0; }
  int avcodec_receive_frame(AVCodecContext*, AVFrame*) override { return -541478725; }
  void avcodec_flush_buffers(AVCodecContext*) override {}
  // The free functions clear the caller's pointer, as FFmpeg's do, and release nothing: the
  // objects are bytes inside the stub.
  void avcodec_free_context(AVCodecContext** c) override { *c = nullptr; }
  AVPacket* av_packet_alloc() override { return as<AVPacket>(); }
  void av_packet_free(AVPacket** p) override { *p = nullptr; }
  void av_packet_unref(AVPacket*) override {}
  // Fails on each call, after counting it, so reaching this step shows both in new_packets and as
  // an out-of-memory error.
  int av_new_packet(AVPacket*, int) override {
    ++new_packets;
    return -12;
  }
  AVFrame* av_frame_alloc() override { return allocates ? as<AVFrame>() : nullptr; }
  void av_frame_free(AVFrame** f) override { *f = nullptr; }
  void av_frame_unref(AVFrame*) override {}
  const char* av_get_pix_fmt_name(int) override { return nullptr; }
  int av_opt_set_int(void*, const char*, int64_t, int) override { return 0; }
  int av_opt_get_int(void*, const char*, int, int64_t*) override { return -1; }

 private:
  // Every object is the same block under another type. That holds as long as a test only passes
  // the pointers around; a value stored through one would show through the others.
  template <class T>
  T* as() {
    return reinterpret_cast<T*>(placeholder_);
  }
  // Zeroed, aligned, and large enough for the fields read at the offsets in FfmpegLayout.
  alignas(16) uint8_t placeholder_[256] = {};
};

// Each round repairs the step broken before and breaks the next, in the order of opening: find the
// decoder, allocate, open. The short name selects the decoder, the label appears in the message.
TEST(FfmpegDecoderChecks, OpenAndSend) {
  auto stub = std::make_shared<StubApi>();
  stub->has_decoder = false;
  auto none = open_ffmpeg_decoder(stub, "hevc", "HEVC", 0, kMaxImagePixels);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text, "This FFmpeg build has no HEVC decoder");
  stub->has_decoder = true;
  stub->allocates = false;
  auto no_memory = open_ffmpeg_decoder(stub, "hevc", "HEVC", 0, kMaxImagePixels);
  ASSERT_FALSE(no_memory);
  EXPECT_TRUE(no_memory.error().is(ImageMsg::DecodeFfmpegRanOutMemory));
  stub->allocates = true;
  stub->opens = false;
  auto closed = open_ffmpeg_decoder(stub, "h264", "H.264", 0, kMaxImagePixels);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().text, "Couldn't open the FFmpeg H.264 decoder");
  stub->opens = true;
  auto d = open_ffmpeg_decoder(stub, "hevc", "HEVC", 0, kMaxImagePixels);
  ASSERT_TRUE(d);
  // av_new_packet takes a 32-bit size: a larger access unit never reaches it.
  // (The span's length is never read through.)
  const uint8_t byte = 0;
  // INT32_MAX + 1 is 2147483648, the first size that an int cannot hold.
  auto big = ffmpeg_send_packet(*d, std::span<const uint8_t>(&byte, size_t(INT32_MAX) + 1), "HEVC");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().text, "The HEVC data is too large");
  EXPECT_EQ(stub->new_packets, 0);
  // A single byte passes the size check and meets the stub's refusal, which shows that the count
  // of 0 above came from the check and not from a path that never allocates.
  auto refused = ffmpeg_send_packet(*d, std::span<const uint8_t>(&byte, 1), "HEVC");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(ImageMsg::DecodeFfmpegRanOutMemory));
  EXPECT_EQ(stub->new_packets, 1);
}

// ---- the system decoder's pictures

TEST(MfPicture, UnpackLayouts) {
  struct Case {
    MfPixelLayout layout;
    uint64_t w, h, bytes;
  };
  // The smallest tight buffer for each layout. NV12 is 1920 x 1088 x 3 / 2 = 3133440; P010 doubles
  // each sample, so 4 x 2 gives 16 bytes of luma and 8 of chroma; AYUV and Y410 take 4 bytes a
  // pixel, 3 x 2 x 4 = 24.
  const Case sizes[] = {
      {MfPixelLayout::Nv12, 1920, 1088, 3133440}, {MfPixelLayout::P010, 4, 2, 2 * 8 + 4 * 2},
      {MfPixelLayout::Yuy2, 4, 2, 16},            {MfPixelLayout::Y210, 4, 2, 32},
      {MfPixelLayout::Ayuv, 3, 2, 24},            {MfPixelLayout::Y410, 3, 2, 24},
      {MfPixelLayout::L8, 3, 2, 6},
  };
  for (const Case& c : sizes) {
    EXPECT_EQ(mf_picture_bytes(c.layout, c.w, c.h), c.bytes);
    MfPicture p;
    p.layout = c.layout;
    p.width = c.w;
    p.height = c.h;
    p.bytes.assign(c.bytes, 0x80);
    EXPECT_TRUE(unpack_mf_picture(p, 0)) << int(c.layout);
    // One byte below the minimum must be refused, which pins the size check exactly at the edge.
    p.bytes.pop_back();
    // The second argument selects the codec named in the message; 1 gives H.264.
    auto short_one = unpack_mf_picture(p, 1);
    ASSERT_FALSE(short_one);
    EXPECT_TRUE(short_one.error().is(ImageMsg::DecodeWindowsDecoderNoOutput));
    EXPECT_NE(short_one.error().text.find("H.264"), std::string::npos);
  }
}

// One sample as a number. Above 8 bits a sample is two bytes, low byte first, so x counts samples
// while the stride counts bytes.
uint32_t sample(const YuvPlane& p, uint32_t depth, uint64_t x, uint64_t y) {
  const uint8_t* s = p.data.data() + y * p.stride;
  return depth > 8 ? uint32_t(s[2 * x] | s[2 * x + 1] << 8) : s[x];
}

// The first luma, U and V samples of an unpacked picture.
void expect_first_samples(const MfPicture& p, uint32_t y, uint32_t u, uint32_t v, size_t luma_x = 0) {
  auto r = unpack_mf_picture(p, 0);
  // In a helper a failed ASSERT leaves only the helper; the calling test goes on with its next
  // layout.
  ASSERT_TRUE(r) << int(p.layout);
  // A reference into r, which therefore has to live until the last sample is read.
  const YuvImage& img = (*r)->image;
  EXPECT_EQ(sample(img.y, img.bit_depth, luma_x, 0), y) << int(p.layout);
  EXPECT_EQ(sample(img.u, img.bit_depth, 0, 0), u) << int(p.layout);
  EXPECT_EQ(sample(img.v, img.bit_depth, 0, 0), v) << int(p.layout);
}

TEST(MfPicture, UnpackSamples) {
  // NV12 2 x 2: four luma bytes, one U, V pair; the last luma sample.
  expect_first_samples({{1, 2, 3, 4, 50, 60}, 2, 2, {}, kRangeUnset, MfPixelLayout::Nv12}, 2, 50, 60, 1);
  // P010: values in the top 10 bits.
  MfPicture p010{{}, 2, 2, {}, kRangeUnset, MfPixelLayout::P010};
  // Four luma values, then one U and V pair. 1023 << 6 is 0xFFC0, stored as C0 FF, and has to come
  // back as 1023.
  for (uint16_t v : {1023, 1, 2, 3, 512, 100}) {
    const uint16_t word = uint16_t(v << 6);
    p010.bytes.push_back(uint8_t(word));
    p010.bytes.push_back(uint8_t(word >> 8));
  }
  expect_first_samples(p010, 1023, 512, 100);
  // YUY2: Y0 U Y1 V; Y210 the same in 16-bit words.
  expect_first_samples({{10, 20, 30, 40}, 2, 1, {}, kRangeUnset, MfPixelLayout::Yuy2}, 30, 20, 40, 1);
  MfPicture y210{{}, 2, 1, {}, kRangeUnset, MfPixelLayout::Y210};
  // Y0, U, Y1, V. The two luma values differ by one, so reading column 1 and getting 701 shows
  // that the second was picked and not the first.
  for (uint16_t v : {700, 300, 701, 900}) {
    y210.bytes.push_back(uint8_t(v << 6));
    y210.bytes.push_back(uint8_t((v << 6) >> 8));
  }
  expect_first_samples(y210, 701, 300, 900, 1);
  // AYUV: V U Y A.
  expect_first_samples({{7, 8, 9, 255}, 1, 1, {}, kRangeUnset, MfPixelLayout::Ayuv}, 9, 8, 7);
  // Y410: U bits 0..9, Y 10..19, V 20..29.
  const uint32_t word = 0xC0000000u | (300u << 20) | (700u << 10) | 5u;
  // The word is stored lowest byte first. Its two top bits, the alpha, are set on purpose for the
  // check: V taken without a mask would be 3072 + 300 = 3372 instead of 300.
  expect_first_samples({{uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)}, 1, 1, {},
                        kRangeUnset, MfPixelLayout::Y410},
                       700, 5, 300);
  MfPicture l8{{42}, 1, 1, {}, kRangeUnset, MfPixelLayout::L8};
  auto f = unpack_mf_picture(l8, 0);
  ASSERT_TRUE(f);
  EXPECT_FALSE((*f)->image.chroma);
}

TEST(MfPicture, SubtypesAndAttributes) {
  // A media subtype is a fixed GUID whose first field holds the format, either four characters
  // with the first in the low byte or a plain number such as 50.
  auto guid = [](uint32_t d1) { return MfGuid{d1, 0, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}; };
  EXPECT_EQ(classify_mf_subtype(guid(0x3231564E)), MfPixelLayout::Nv12);  // "NV12"
  EXPECT_EQ(classify_mf_subtype(guid(0x30313050)), MfPixelLayout::P010);
  EXPECT_EQ(classify_mf_subtype(guid(0x32595559)), MfPixelLayout::Yuy2);
  EXPECT_EQ(classify_mf_subtype(guid(0x30313259)), MfPixelLayout::Y210);
  EXPECT_EQ(classify_mf_subtype(guid(0x56555941)), MfPixelLayout::Ayuv);
  EXPECT_EQ(classify_mf_subtype(guid(0x30313459)), MfPixelLayout::Y410);
  EXPECT_EQ(classify_mf_subtype(guid(50)), MfPixelLayout::L8);
  EXPECT_EQ(classify_mf_subtype(guid(0x30323449)), std::nullopt);  // I420
  EXPECT_EQ(classify_mf_subtype(guid(22)), std::nullopt);          // RGB32
  // The format field is right and only the last byte of the fixed part differs, so the whole GUID
  // has to be compared, not just its first field.
  MfGuid off_base = guid(0x3231564E);
  off_base.data4[7] = 0x72;
  EXPECT_EQ(classify_mf_subtype(off_base), std::nullopt);

  EXPECT_EQ(mf_minimum_bytes(MfPixelLayout::Nv12, 1920, 1088), 3133440u);
  // The system decoder numbers matrices in its own way; the result uses the codes of the VUI and
  // nclx. 4 and 5 both become 9, and a missing or unknown number gives nothing, so that the next
  // source of colour can answer.
  EXPECT_EQ(mf_matrix_code(std::nullopt), std::nullopt);
  EXPECT_EQ(mf_matrix_code(1u), std::optional<uint16_t>(1));
  EXPECT_EQ(mf_matrix_code(2u), std::optional<uint16_t>(6));
  EXPECT_EQ(mf_matrix_code(3u), std::optional<uint16_t>(7));
  EXPECT_EQ(mf_matrix_code(4u), std::optional<uint16_t>(9));
  EXPECT_EQ(mf_matrix_code(5u), std::optional<uint16_t>(9));
  EXPECT_EQ(mf_matrix_code(7u), std::nullopt);
  // The decoder's 1 is full range and becomes 1, its 2 is limited and becomes 0. Passing the
  // number through unchanged would mix the two up.
  EXPECT_EQ(mf_range_code(1u), 1);
  EXPECT_EQ(mf_range_code(2u), 0);
  EXPECT_EQ(mf_range_code(std::nullopt), kRangeUnset);
  EXPECT_EQ(mf_range_code(0u), kRangeUnset);
}

// A transform that answers each ProcessOutput from a script.
struct ScriptedTransform : MfOutputSource {
  std::vector<MfOutputStatus> answers;
  bool types_available = true;
  int calls = 0, renegotiations = 0;
  Result<MfOutputStatus, ImageError> process_output() override {
    ++calls;
    // An exhausted script reports a format change again and again, the case in which a loop
    // without a limit would never end.
    if (answers.empty()) return MfOutputStatus::StreamChange;
    const MfOutputStatus s = answers.front();
    answers.erase(answers.begin());
    return s;
  }
  Result<bool, ImageError> renegotiate() override {
    ++renegotiations;
    return types_available;
  }
};

TEST(MfPicture, OutputLoop) {
  // With no script at all, the loop gives up after four rounds. Each change is answered with a
  // renegotiation, the fourth included, and the error is the one for a missing picture.
  ScriptedTransform always_changing;
  auto r = run_mf_output_loop(always_changing, 0);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ImageMsg::DecodeWindowsDecoderNoPicture));
  EXPECT_EQ(always_changing.calls, 4);
  EXPECT_EQ(always_changing.renegotiations, 4);

  ScriptedTransform second;
  // One format change before the first picture is ordinary and must not count as a failure.
  second.answers = {MfOutputStatus::StreamChange, MfOutputStatus::Picture};
  EXPECT_TRUE(run_mf_output_loop(second, 0));
  EXPECT_EQ(second.calls, 2);

  ScriptedTransform no_type;
  // When no output type can be agreed on there is nothing to retry, and the error differs from
  // that of a decoder that yields no picture.
  no_type.types_available = false;
  auto n = run_mf_output_loop(no_type, 1);
  ASSERT_FALSE(n);
  EXPECT_TRUE(n.error().is(ImageMsg::DecodeWindowsDecoderNoOutput));
  EXPECT_NE(n.error().text.find("H.264"), std::string::npos);

  ScriptedTransform empty;
  empty.answers = {MfOutputStatus::NoPicture};
  auto e = run_mf_output_loop(empty, 0);
  ASSERT_FALSE(e);
  EXPECT_TRUE(e.error().is(ImageMsg::DecodeWindowsDecoderNoPicture));
  // NoPicture ends the loop at once; only a format change earns another call.
  EXPECT_EQ(empty.calls, 1);
}

// ---- colour, placement, threads

TEST(HeicColor, Resolution) {
  // The item's nclx decides when it has one.
  EXPECT_EQ(resolve_ffmpeg_color({1, 1, 1}, {9, false, false}), (ResolvedColor{1, true}));
  // This first argument gives neither matrix nor range, so both come from the next source. With an
  // empty SPS as well, the default remains: matrix 6, limited range.
  EXPECT_EQ(resolve_ffmpeg_color({0, 2, kRangeUnset}, {}), (ResolvedColor{6, false}));
  EXPECT_EQ(resolve_ffmpeg_color({0, 2, kRangeUnset}, {9, true, false}), (ResolvedColor{9, true}));
  // The VUI beats the decoder's output type, which beats the default.
  EXPECT_EQ(resolve_mf_color({0, 2, kRangeUnset}, {true, 1, {}}, 9, 0), (ResolvedColor{1, true}));
  // Without a VUI the decoder's own matrix and range are taken; in the next line it offers
  // neither, and the default applies.
  EXPECT_EQ(resolve_mf_color({0, 2, kRangeUnset}, {}, 9, 1), (ResolvedColor{9, true}));
  EXPECT_EQ(resolve_mf_color({0, 2, kRangeUnset}, {}, std::nullopt, 2), (ResolvedColor{6, false}));
  // The item's 5 and limited range win over a VUI and a decoder that both say something else.
  EXPECT_EQ(resolve_mf_color({5, 2, 0}, {true, 1, {}}, 9, 1), (ResolvedColor{5, false}));
}

TEST(HeicPlaceTile, Clips) {
  std::vector<uint8_t> canvas(5 * 3 * 4, 0);
  const std::vector<uint8_t> tile(4 * 2 * 4, 9);
  // The 4 x 2 tile at column 3, row 2 keeps columns 3 and 4 of its first row. Columns that were
  // not clipped would run on into the next row of the canvas, here past its end.
  place_tile(tile, 4, 2, 3, 2, canvas, 5, 3);  // 2 columns, 1 row inside
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 5; ++x)
      EXPECT_EQ(canvas[(y * 5 + x) * 4], (x >= 3 && y == 2) ? 9 : 0) << x << "," << y;
  std::vector<uint8_t> before = canvas;
  // Column 5 and row 3 are the first ones outside a 5 x 3 canvas, so these two calls test the
  // exact edge.
  place_tile(tile, 4, 2, 5, 0, canvas, 5, 3);  // wholly outside
  place_tile(tile, 4, 2, 0, 3, canvas, 5, 3);
  EXPECT_EQ(canvas, before);
  // One byte a pixel goes to alpha only.
  const std::vector<uint8_t> alpha(2 * 1, 77);
  // Nothing but the size of the tile, 2 bytes for 2 pixels, tells that it is alpha. Bytes 3 and 7
  // are the alpha of the first two pixels; byte 11, that of the third, must stay.
  place_tile(alpha, 2, 1, 0, 0, canvas, 5, 3);
  EXPECT_EQ(canvas[3], 77);
  EXPECT_EQ(canvas[7], 77);
  EXPECT_EQ(canvas[0], 0);
  EXPECT_EQ(canvas[11], 0);
}

TEST(HeicThreads, Plan) {
  // The arguments are tiles and threads. The first result is the number of workers, at most one
  // for each tile and each thread; the second is the "threads" option of each decoder. Several
  // tiles are spread over single-threaded decoders, while a lone tile leaves the choice to FFmpeg
  // with 0. No threads at all still means one worker.
  EXPECT_EQ(heic_thread_plan(4, 8), (HeicThreadPlan{4, 1, 1}));
  EXPECT_EQ(heic_thread_plan(1, 8), (HeicThreadPlan{1, 0, 8}));
  EXPECT_EQ(heic_thread_plan(12, 8), (HeicThreadPlan{8, 1, 1}));
  EXPECT_EQ(heic_thread_plan(3, 0), (HeicThreadPlan{1, 1, 1}));
}

// ---- real pictures through the system's libavcodec

// Forwards to the real library, counting decoders and their "threads".
class RecordingApi final : public FfmpegApi {
 public:
  explicit RecordingApi(std::shared_ptr<FfmpegApi> real) : real_(std::move(real)) {}
  // Guards threads and last_int, because decoders may be opened by several workers at once. The
  // tests read both without it, after the decode call has returned.
  std::mutex lock;
  std::vector<int64_t> threads;
  // The last value set for each option; a later decoder overwrites that of an earlier one.
  std::map<std::string, int64_t> last_int;

  const AVCodec* avcodec_find_decoder_by_name(const char* n) override { return real_->avcodec_find_decoder_by_name(n); }
  AVCodecContext* avcodec_alloc_context3(const AVCodec* c) override { return real_->avcodec_alloc_context3(c); }
  int avcodec_open2(AVCodecContext* x, const AVCodec* c, AVDictionary** o) override { return real_->avcodec_open2(x, c, o); }
  // Atomic because sending does not take the lock.
  std::atomic<int> packets{0};  // sent with data (a drain sends none)
  int avcodec_send_packet(AVCodecContext* x, const AVPacket* p) override {
    if (p) ++packets;
    return real_->avcodec_send_packet(x, p);
  }
  int avcodec_receive_frame(AVCodecContext* x, AVFrame* f) override { return real_->avcodec_receive_frame(x, f); }
  void avcodec_flush_buffers(AVCodecContext* x) override { real_->avcodec_flush_buffers(x); }
  void avcodec_free_context(AVCodecContext** x) override { real_->avcodec_free_context(x); }
  AVPacket* av_packet_alloc() override { return real_->av_packet_alloc(); }
  void av_packet_free(AVPacket** p) override { real_->av_packet_free(p); }
  void av_packet_unref(AVPacket* p) override { real_->av_packet_unref(p); }
  int av_new_packet(AVPacket* p, int size) override { return real_->av_new_packet(p, size); }
  AVFrame* av_frame_alloc() override { return real_->av_frame_alloc(); }
  void av_frame_free(AVFrame** f) override { real_->av_frame_free(f); }
  void av_frame_unref(AVFrame* f) override { real_->av_frame_unref(f); }
  const char* av_get_pix_fmt_name(int format) override { return real_->av_get_pix_fmt_name(format); }
  int av_opt_set_int(void* o, const char* n, int64_t v, int flags) override {
    std::lock_guard g(lock);
    // Compared as text: the name is a char pointer, and == on pointers would compare addresses.
    if (std::string_view(n) == "threads") threads.push_back(v);
    last_int[n] = v;
    return real_->av_opt_set_int(o, n, v, flags);
  }
  int av_opt_get_int(void* o, const char* n, int flags, int64_t* v) override { return real_->av_opt_get_int(o, n, flags, v); }

 private:
  std::shared_ptr<FfmpegApi> real_;
};

// Binds once and shares the result between the tests. A failed binding is kept too, as a null
// pointer.
std::shared_ptr<FfmpegApi> system_api() {
  static const std::shared_ptr<FfmpegApi> api = bind_system_ffmpeg();
  return api;
}

class HeicFfmpeg : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp keeps the test body from running, so the tests below can use
    // system_api() without checking it.
    ASSERT_TRUE(system_api());
    // decode_heic() takes no decoder argument and uses the one registered here. It is global
    // state, so TearDown clears it again for other tests.
    set_hevc_item_decoder(decode_hevc_item);
  }
  void TearDown() override { set_hevc_item_decoder(nullptr); }
};

struct Difference {
  int max = 0;
  double mean = 0;
};
// Against heif-convert's straight RGBA, on premultiplied B G R A.
Difference difference(const DecodedImage& img, const std::vector<uint8_t>& rgba) {
  EXPECT_EQ(img.pixels.size(), rgba.size());
  // The EXPECT above does not stop the function, and unequal sizes would read past one of the
  // buffers. 999 is beyond any limit used below, so the caller fails as well.
  if (img.pixels.size() != rgba.size() || rgba.empty()) return {999, 999};
  Difference d;
  uint64_t total = 0;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    for (int k = 0; k < 4; ++k) {
      // Swaps R and B through 2 - k and multiplies by alpha, rounded: 200 at alpha 128 gives
      // (25600 + 127) / 255 = 100. Alpha itself, k = 3, is compared as it is.
      const int want = k == 3 ? int(a) : int((rgba[i + 2 - k] * a + 127) / 255);
      const int e = std::abs(int(img.pixels[i + size_t(k)]) - want);
      d.max = std::max(d.max, e);
      total += uint64_t(e);
    }
  }
  // The mean runs over all four channels, alpha included.
  d.mean = double(total) / double(rgba.size());
  return d;
}

// libheif 1.15 upsamples chroma by nearest neighbour, we bilinearly: files
// with subsampled chroma are held to their mean difference.
TEST_F(HeicFfmpeg, MatchesHeifConvert) {
  struct Case {
    const char* name;
    bool subsampled;
  };
  const Case cases[] = {{"enc-420", true}, {"enc-444", false},   {"enc-odd", true},  {"enc-10bit", true},
                        {"enc-alpha", false}, {"enc-grey", false}, {"magick", true}};
  for (const Case& c : cases) {
    auto r = decode_heic(fixture(std::string(c.name) + ".heic"));
    ASSERT_TRUE(r) << c.name << ": " << r.error().text;
    const Difference d = difference(*r, fixture(std::string(c.name) + ".libheif.rgba"));
    // Without subsampled chroma there is no upsampling to differ in, so each single sample can be
    // held to a distance of 2.
    if (!c.subsampled) {
      EXPECT_LE(d.max, 2) << c.name;
    }
    EXPECT_LE(d.mean, 1.5) << c.name;
  }
  auto alpha = decode_heic(fixture("enc-alpha.heic"));
  ASSERT_TRUE(alpha);
  EXPECT_FALSE(alpha->opaque);
}

TEST_F(HeicFfmpeg, GridClipsToItsOutputSize) {
  std::vector<std::vector<uint8_t>> tiles;
  for (int t = 0; t < 4; ++t) tiles.push_back(fixture("grid-tile-" + std::to_string(t) + ".hevc"));
  // Four tiles of 512 x 512 cover 1024 x 1024, of which 1000 x 700 is output: the right column
  // keeps 488 pixels of its width, the bottom row 188 of its height.
  const heif_test::File f = heif_test::hevc_grid(tiles, 2, 2, 1000, 700, 512, 512);
  auto r = decode_heic(f.build());
  ASSERT_TRUE(r) << r.error().text;
  ASSERT_EQ(r->stored_width, 1000u);
  ASSERT_EQ(r->stored_height, 700u);
  const auto source = fixture("grid.rgba");
  uint64_t total = 0;
  int worst = 0;
  for (uint32_t y = 0; y < 700; ++y)
    for (uint32_t x = 0; x < 1000; ++x)
      for (int k = 0; k < 3; ++k) {
        // The source is the full 1024 wide while the result is 1000, so the two rows start at
        // different offsets. It is also R G B A against B G R A, hence 2 - k.
        const int d = std::abs(int(r->pixels[(y * 1000 + x) * 4 + k]) - int(source[(y * 1024 + x) * 4 + 2 - k]));
        total += uint64_t(d);
        worst = std::max(worst, d);
      }
  EXPECT_LT(double(total) / (1000.0 * 700 * 3), 2.0);  // lossy tiles of the source
  EXPECT_LT(worst, 40);
}

TEST_F(HeicFfmpeg, ThreadRules) {
  auto recording = std::make_shared<RecordingApi>(system_api());
  CodedItem item;
  item.codec = HeifCodec::Hevc;
  item.tile_width = item.tile_height = 512;
  for (int t = 0; t < 4; ++t) {
    auto s = fixture("grid-tile-" + std::to_string(t) + ".hevc");
    item.tiles.push_back(s);
  }
  item.grid = GridLayout{2, 2, 1024, 1024};
  std::vector<uint8_t> canvas(1024 * 1024 * 4);
  ASSERT_TRUE(decode_ffmpeg_item(recording, item, 1024, 1024, canvas, {0, 2, kRangeUnset}, 8));
  // One entry for each decoder opened: four tiles and eight threads make four decoders of one
  // thread each.
  EXPECT_EQ(recording->threads, (std::vector<int64_t>{1, 1, 1, 1}));
  EXPECT_EQ(recording->last_int["max_pixels"], int64_t(kMaxImagePixels));
  recording->threads.clear();
  ASSERT_TRUE(decode_ffmpeg_item(recording, item, 1024, 1024, canvas, {0, 2, kRangeUnset}, 2));
  // Two threads open two decoders for four tiles, so a decoder has to serve more than one tile.
  EXPECT_EQ(recording->threads, (std::vector<int64_t>{1, 1}));

  CodedItem single = item;
  single.tiles.resize(1);
  // Without a grid the single tile is the picture itself, and the decoder is given "threads" 0.
  single.grid.reset();
  recording->threads.clear();
  std::vector<uint8_t> one(512 * 512 * 4);
  ASSERT_TRUE(decode_ffmpeg_item(recording, single, 512, 512, one, {0, 2, kRangeUnset}, 8));
  EXPECT_EQ(recording->threads, (std::vector<int64_t>{0}));
}

TEST_F(HeicFfmpeg, FramesLargerThanTheirTileAreRefused) {
  CodedItem item;
  item.codec = HeifCodec::Hevc;
  item.tile_width = 512;
  item.tile_height = 512;
  item.tiles.push_back(fixture("grid-tile-0.hevc"));
  // The size declared for this tile, half the width of the 512 x 512 frame in the stream. It is
  // the frame that must be measured, not the item's general tile size, which would fit.
  item.tile_sizes = {{256, 512}};
  std::vector<uint8_t> canvas(512 * 512 * 4);
  auto r = decode_ffmpeg_item(system_api(), item, 512, 512, canvas, {0, 2, kRangeUnset}, 1);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text.starts_with("HEIC: ")) << r.error().text;
  // A frame smaller than its declared size is refused the same way.
  item.tile_sizes = {{512, 1024}};
  r = decode_ffmpeg_item(system_api(), item, 512, 512, canvas, {0, 2, kRangeUnset}, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "HEIC: the picture is smaller than its declared size");
  item.tile_sizes = {{512, 512}};
  // The same stream with its true size decodes, so the refusals above came from the declared sizes
  // alone.
  EXPECT_TRUE(decode_ffmpeg_item(system_api(), item, 512, 512, canvas, {0, 2, kRangeUnset}, 1));
}

TEST_F(HeicFfmpeg, RepeatedGridTilesAreDecodedOnce) {
  CodedItem item;
  item.codec = HeifCodec::Hevc;
  item.tile_width = item.tile_height = 512;
  item.tiles.assign(4, fixture("grid-tile-0.hevc"));
  item.tile_sizes.assign(4, {512, 512});
  // The cells are 512 x 512, 488 x 512, 512 x 488 and 488 x 488 inside the picture.
  item.grid = GridLayout{2, 2, 1000, 1000};  // the right and bottom cells clipped
  std::vector<uint8_t> each(1000 * 1000 * 4), once(1000 * 1000 * 4);
  auto recording = std::make_shared<RecordingApi>(system_api());
  ASSERT_TRUE(decode_ffmpeg_item(recording, item, 1000, 1000, each, {0, 2, kRangeUnset}, 4));
  // No repeats are marked yet, so each tile is sent once, although all four hold the same data.
  EXPECT_EQ(recording->packets, 4);
  // For each tile, the index of the tile it repeats; its own index means no repeat. Tile 0 is not
  // clipped, so its pixels can fill every other cell, and one packet is enough.
  item.same_as = {0, 0, 0, 0};
  recording->packets = 0;
  ASSERT_TRUE(decode_ffmpeg_item(recording, item, 1000, 1000, once, {0, 2, kRangeUnset}, 4));
  EXPECT_EQ(recording->packets, 1);
  EXPECT_EQ(once, each);
  // A repeat whose source cell is clipped smaller than its own is decoded.
  item.same_as = {0, 1, 1, 3};  // tile 2 (full height) would copy tile 1 (clipped)
  recording->packets = 0;
  ASSERT_TRUE(decode_ffmpeg_item(recording, item, 1000, 1000, once, {0, 2, kRangeUnset}, 1));
  // In row order tile 1 is the top right cell, 488 wide, and tile 2 the bottom left one, 512 wide.
  // Copying would leave 24 columns empty, so tile 2 is decoded and all four packets are sent.
  EXPECT_EQ(recording->packets, 4);
  EXPECT_EQ(once, each);
}

// A decoder allowed 16 pixels refuses a 512 x 512 frame: FFmpeg's own line
// about it ("Picture size ... is invalid") never reaches standard error.
TEST_F(HeicFfmpeg, FfmpegWritesNothingToStandardError) {
  const auto tile = fixture("grid-tile-0.hevc");
  testing::StderrCapture capture;
  ASSERT_TRUE(capture.open());
  // The last argument is the pixel limit. Opening succeeds regardless, since the size is only
  // known once a frame is decoded.
  auto decoder = open_ffmpeg_decoder(system_api(), "hevc", "HEVC", 1, 16);
  ASSERT_TRUE(decoder) << decoder.error().text;
  auto picture = decode_ffmpeg_picture(*decoder, tile, "HEVC");
  // Capturing ends before the checks, so the text holds just what opening and decoding wrote.
  const std::string written = capture.finish();
  // The refusal has to happen, or an empty standard error would prove nothing.
  EXPECT_FALSE(picture);
  EXPECT_EQ(written, "");
}

TEST_F(HeicFfmpeg, Errors) {
  CodedItem item;
  item.codec = HeifCodec::Hevc;
  item.tile_width = item.tile_height = 64;
  const auto stream = fixture("sps-full.hevc");
  // Parameter sets only: no frame after the drain.
  heif_test::SplitStream s = heif_test::split(stream, true);
  std::vector<uint8_t> only_ps;
  // Each round rebuilds the buffer from what it held, a start code and the next parameter set,
  // which gives a well-formed stream without a picture.
  for (auto& p : s.parameter_sets) only_ps = Bytes{}.bytes(only_ps).u32(1).bytes(p).b;
  item.tiles = {only_ps};
  std::vector<uint8_t> canvas(64 * 64 * 4);
  auto r = decode_ffmpeg_item(system_api(), item, 64, 64, canvas, {0, 2, kRangeUnset}, 1);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ImageMsg::DecodeFfmpegReturnedNoFrame));
  EXPECT_EQ(r.error().text, "HEIC: FFmpeg returned no image");
  // No library: every worker says so, behind the label.
  item.codec = HeifCodec::H264;
  // A null library must come back as an error and not as a crash. The codec picks the label, AVCI
  // here and HEIC above.
  auto none = decode_ffmpeg_item(nullptr, item, 64, 64, canvas, {0, 2, kRangeUnset}, 1);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text, "AVCI: FFmpeg DLLs not found");
}

TEST_F(HeicFfmpeg, AvciItemsOfTheFfmpegTool) {
  for (const char* name : {"avc-420.h264", "avc-grey.h264"}) {
    heif_test::SplitStream s = heif_test::split(fixture(name), false);
    // At least an SPS and a PPS are needed to build the avcC property below.
    ASSERT_GE(s.parameter_sets.size(), 2u) << name;
    heif_test::File f;
    f.brand = "avci";
    // Properties are referred to by position, counting from 1: 1 is the size and 2 the decoder
    // configuration, in the order they are pushed below.
    f.items.push_back({.id = 1, .type = "avc1", .data = s.data, .properties = {1, 2}});
    f.properties.push_back(heif_test::ispe(64, 48));
    f.properties.push_back(heif_test::avcc(s.parameter_sets));
    auto r = decode_heic(f.build());
    ASSERT_TRUE(r) << name << ": " << r.error().text;
    EXPECT_EQ(r->stored_width, 64u);
    EXPECT_TRUE(r->opaque);
  }
}

// ---- the system decoder route with a stand-in decoder

MfDecodeResult fake_nv12(std::span<const uint8_t>, uint32_t w, uint32_t h, uint8_t) {
  MfPicture p;
  p.width = w;
  p.height = h;
  p.layout = MfPixelLayout::Nv12;
  // 128 is neutral chroma, so only luma decides the colour; the next line overwrites the first w x
  // h bytes with it.
  p.bytes.assign(mf_picture_bytes(MfPixelLayout::Nv12, w, h), 128);
  std::fill_n(p.bytes.begin(), w * h, 235);  // white in limited range
  p.range = 0;
  return p;
}
MfDecodeResult fake_unavailable(std::span<const uint8_t>, uint32_t, uint32_t, uint8_t) { return MfUnavailable{}; }
// Atomic because the decode function may be called from a worker thread.
std::atomic<uint32_t> g_announced_w{0}, g_announced_h{0};
MfDecodeResult fake_failed(std::span<const uint8_t>, uint32_t w, uint32_t h, uint8_t) {
  g_announced_w = w;
  g_announced_h = h;
  return codec_error("MF", "broken");
}

// Strong chroma (U 90, V 200) over mid luma, with the decoder saying
// limited range and BT.601.
MfDecodeResult fake_coloured(std::span<const uint8_t>, uint32_t w, uint32_t h, uint8_t) {
  MfPicture p;
  p.width = w;
  p.height = h;
  p.layout = MfPixelLayout::Nv12;
  p.bytes.assign(mf_picture_bytes(MfPixelLayout::Nv12, w, h), 0);
  std::fill_n(p.bytes.begin(), w * h, 120);
  // The U, V pairs start right after the w x h luma bytes.
  for (size_t i = w * h; i + 1 < p.bytes.size(); i += 2) {
    p.bytes[i] = 90;
    p.bytes[i + 1] = 200;
  }
  p.matrix = 6;
  p.range = 0;
  return p;
}

// The first canvas pixel of one tile decoded through fake_coloured.
std::array<uint8_t, 4> first_pixel(const std::string& stream, HeifCodec codec) {
  // The decoder ignores the stream and returns flat colour, so the file matters only for what its
  // SPS says about colour. The helper uses EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  CodedItem item;
  item.codec = codec;
  item.tile_width = 16;
  item.tile_height = 16;
  item.tiles = {fixture(stream)};
  std::vector<uint8_t> canvas(16 * 16 * 4);
  EXPECT_TRUE(decode_mf_item(fake_coloured, item, 16, 16, canvas, {0, 2, kRangeUnset}, 1));
  return {canvas[0], canvas[1], canvas[2], canvas[3]};
}

TEST(HeicMediaFoundation, BitstreamColourBeatsTheDecoders) {
  // The reference: the same samples converted as the VUI says.
  const std::vector<uint8_t> y(16 * 16, 120), u(8 * 8, 90), v(8 * 8, 200);
  // Each plane holds a single value, the same ones fake_coloured() produces, so the first pixel
  // stands for the whole picture.
  YuvImage img;
  img.chroma = ChromaSubsampling{2, 2};
  img.y = {y, 16};
  img.u = {u, 8};
  img.v = {v, 8};
  img.width = img.height = 16;
  img.chroma_centered = false;
  auto expect_as = [&](const std::array<uint8_t, 4>& got, uint16_t matrix, bool full, const char* what) {
    const auto want = convert_yuv(img, matrix, full, 1);
    EXPECT_EQ((std::array<uint8_t, 4>{want[0], want[1], want[2], want[3]}), got) << what;
  };
  // The decoder claims matrix 6 and limited range, so this passes only if both facts come from the
  // VUI.
  expect_as(first_pixel("sps-matrix-709.hevc", HeifCodec::Hevc), 1, true, "VUI: BT.709 full range");
  expect_as(first_pixel("sps-no-vui.hevc", HeifCodec::Hevc), 6, false, "the decoder's BT.601 limited range");
  // An H.264 SPS without chroma: the decoder's chroma planes are ignored.
  const auto grey = first_pixel("avc-grey.h264", HeifCodec::H264);
  // U 90 and V 200 would tint the pixel; equal B, G and R show that they were dropped. The 4:2:0
  // stream below is the counter-check with the same samples.
  EXPECT_EQ(grey[0], grey[1]);
  EXPECT_EQ(grey[1], grey[2]);
  const auto colour = first_pixel("avc-420.h264", HeifCodec::H264);
  EXPECT_NE(colour[0], colour[2]);
}

TEST(HeicMediaFoundation, Route) {
  CodedItem item;
  item.codec = HeifCodec::Hevc;
  item.tile_width = 1000;
  item.tile_height = 750;
  item.tiles = {fixture("sps-full.hevc")};
  std::vector<uint8_t> canvas(1000 * 750 * 4);
  // The decoder reports limited range, in which 235 would become (235 - 16) x 255 / 219 = 255. The
  // VUI overrules it, so 235 is kept.
  ASSERT_TRUE(decode_mf_item(fake_nv12, item, 1000, 750, canvas, {0, 2, kRangeUnset}, 2));
  // The VUI says full range: 235 is not quite white.
  EXPECT_EQ(canvas[0], 235);
  EXPECT_EQ(canvas[3], 255);

  auto unavailable = decode_mf_item(fake_unavailable, item, 1000, 750, canvas, {0, 2, kRangeUnset});
  ASSERT_FALSE(unavailable);
  EXPECT_TRUE(unavailable.error().is(ImageMsg::DecodeCannotOpenHeicInstall));
  // An unset decoder function is treated like one that reports itself unavailable, so both lead to
  // the same message.
  auto unset = decode_mf_item(nullptr, item, 1000, 750, canvas, {0, 2, kRangeUnset});
  ASSERT_FALSE(unset);
  EXPECT_TRUE(unset.error().is(ImageMsg::DecodeCannotOpenHeicInstall));

  auto failed = decode_mf_item(fake_failed, item, 1000, 750, canvas, {0, 2, kRangeUnset});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is(ImageMsg::DecodeHeicWindowsDecoderFailed));
  // A decoder that exists but fails gets another error, which carries the decoder's own text.
  EXPECT_NE(failed.error().text.find("MF: broken"), std::string::npos);
  // For HEVC the decoder is told sizes rounded up to a multiple of 8: 1000 already is one, 750
  // becomes 752.
  EXPECT_EQ(g_announced_w.load(), 1000u);
  EXPECT_EQ(g_announced_h.load(), 752u);

  item.codec = HeifCodec::H264;
  item.tiles = {fixture("avc-420.h264")};
  (void)decode_mf_item(fake_failed, item, 1000, 750, canvas, {0, 2, kRangeUnset});
  // H.264 rounds to macroblocks of 16, so 1000 becomes 1008 and 750 becomes 752. The failed decode
  // is ignored, as only the announced size counts here.
  EXPECT_EQ(g_announced_w.load(), 1008u);
  EXPECT_EQ(g_announced_h.load(), 752u);
  auto avci = decode_mf_item(fake_unavailable, item, 1000, 750, canvas, {0, 2, kRangeUnset});
  ASSERT_FALSE(avci);
  EXPECT_TRUE(avci.error().is(ImageMsg::DecodeAvciNoH264));

  item.codec = HeifCodec::Av1;
  auto av1 = decode_mf_item(fake_nv12, item, 1000, 750, canvas, {0, 2, kRangeUnset});
  ASSERT_FALSE(av1);
  EXPECT_TRUE(av1.error().is(ImageMsg::DecodeItemNotSupported));
}

}  // namespace heic_test
}  // namespace velk::image
