// The Windows back ends under Wine: no FFmpeg beside the test program, Media
// Foundation without an HEVC decoder (the install advice, for HEIC items and
// BPG files alike), and its H.264 decoder either decoding an AVCI picture or
// giving the AVCI advice.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/decode/bpg_mf.h"
#include "image/decode/heic_items.h"
#include "image/decode/heif.h"
#include "image/messages.h"
#include "image/tests/bpg_packager.h"
#include "image/win/video_decoders.h"
#include "kit/core/os.h"

namespace velk::image {
namespace video_win32_test {

using Bytes = std::vector<uint8_t>;

Bytes fixture(const std::string& name, const char* variable = "VELK_FIXTURES_IMAGE_HEIC") {
  const char* d = std::getenv(variable);
  std::ifstream in(std::string(d ? d : "") + "/" + name, std::ios::binary);
  if (!in) ADD_FAILURE() << "fixture " << name << " missing";
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

CodedItem item_of(const Bytes& stream, HeifCodec codec) {
  CodedItem item;
  item.codec = codec;
  item.tile_width = 64;
  item.tile_height = 48;
  item.tiles = {stream};
  return item;
}

TEST(VideoWin32, NoFfmpegBesideTheProgram) {
  const auto folder = os::program_folder();
  ASSERT_TRUE(folder);
  EXPECT_FALSE(folder->empty());
  EXPECT_NE(folder->back(), '\\');
  EXPECT_EQ(bind_program_ffmpeg(), nullptr);
}

TEST(VideoWin32, HevcWithoutADecoderGivesTheInstallAdvice) {
  std::vector<uint8_t> canvas(64 * 48 * 4);
  auto r = decode_mf_item(mf_decode_picture, item_of(fixture("sps-full.hevc"), HeifCodec::Hevc), 64, 48, canvas,
                          {0, 2, kRangeUnset});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ImageMsg::DecodeCannotOpenHeicInstall)) << r.error().text;

  install_video_decoders(false);
  auto heic = decode_heic(fixture("enc-420.heic"));
  set_hevc_item_decoder(nullptr);
  ASSERT_FALSE(heic);
  EXPECT_TRUE(heic.error().is(ImageMsg::DecodeCannotOpenHeicInstall)) << heic.error().text;
}

MfDecodeResult refusing_decoder(std::span<const uint8_t>, uint32_t, uint32_t, uint8_t) {
  return ImageError(ImageErrorKind::Codec, ImageMsg{}, "refused");
}

// An x265 picture packaged as a BPG file, with and without a fourth plane:
// the system decoder's route, and the back end the program installs, give
// the install advice; that back end's failures are the system decoder's.
TEST(VideoWin32, BpgWithoutADecoderGivesTheInstallAdvice) {
  using namespace bpg_test;
  const auto colour = split_annexb(fixture("yuv420-8-full.hevc", "VELK_FIXTURES_IMAGE_BPG"));
  const auto alpha = split_annexb(fixture("plane-8.hevc", "VELK_FIXTURES_IMAGE_BPG"));
  ASSERT_FALSE(colour.empty());
  ASSERT_FALSE(alpha.empty());
  // The x265 stream as it is, handed to Media Foundation as the route does.
  BpgHevcStream stream;
  stream.nal_units = colour;
  stream.coded_width = 72;
  stream.coded_height = 40;
  stream.chroma_format = 1;
  auto picture = decode_bpg_picture_mf(mf_decode_picture, stream);
  ASSERT_FALSE(picture);
  EXPECT_TRUE(picture.error().is(ImageMsg::DecodeBpgInstallHevc)) << picture.error().text;

  const Bytes files[] = {package({.pixel_format = 1, .width = 70, .height = 36}, colour, nullptr),
                         package({.pixel_format = 1, .alpha1 = true, .width = 70, .height = 36}, colour, &alpha)};
  install_video_decoders(false);
  for (const Bytes& file : files) {
    auto decoded = decode_bpg(file);
    ASSERT_FALSE(decoded);
    EXPECT_TRUE(decoded.error().is(ImageMsg::DecodeBpgInstallHevc)) << decoded.error().text;
    EXPECT_NE(decoded.error().text.find("HEVC Video Extensions"), std::string::npos) << decoded.error().text;
  }
  // The installed back end asks whichever system decoder is installed.
  set_mf_picture_decoder(&refusing_decoder);
  auto refused = decode_bpg(files[0]);
  set_mf_picture_decoder(mf_decode_picture);
  set_bpg_picture_decoder(nullptr);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(ImageMsg::DecodeBpgWindowsDecoderFailed)) << refused.error().text;
  EXPECT_NE(refused.error().text.find("(refused)"), std::string::npos) << refused.error().text;
}

TEST(VideoWin32, H264DecodesOrGivesTheAvciAdvice) {
  std::vector<uint8_t> canvas(64 * 48 * 4);
  auto r = decode_mf_item(mf_decode_picture, item_of(fixture("avc-420.h264"), HeifCodec::H264), 64, 48, canvas,
                          {0, 2, kRangeUnset});
  if (!r) {
    std::printf("no H.264 picture: %s\n", r.error().text.c_str());
    EXPECT_TRUE(r.error().is(ImageMsg::DecodeAvciNoH264) || r.error().is(ImageMsg::DecodeAvciWindowsDecoderFailed))
        << r.error().text;
    return;
  }
  // Decoded: opaque, and close to the picture the stream was made of.
  const Bytes source = fixture("colour.rgba");
  ASSERT_EQ(source.size(), canvas.size());
  uint64_t total = 0;
  for (size_t i = 0; i < canvas.size(); i += 4) {
    EXPECT_EQ(canvas[i + 3], 255);
    for (int k = 0; k < 3; ++k) total += uint64_t(std::abs(int(canvas[i + size_t(k)]) - int(source[i + 2 - size_t(k)])));
  }
  EXPECT_LT(double(total) / (64.0 * 48 * 3), 3.0);
}

}  // namespace video_win32_test
}  // namespace velk::image
