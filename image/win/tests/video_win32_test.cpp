// The Windows back ends under Wine: no FFmpeg beside the test program, Media
// Foundation without an HEVC decoder (the install advice), and its H.264
// decoder either decoding an AVCI picture or giving the AVCI advice.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/decode/heic_items.h"
#include "image/decode/heif.h"
#include "image/messages.h"
#include "image/win/video_decoders.h"
#include "kit/core/os.h"

namespace velk::image {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes fixture(const std::string& name) {
  const char* d = std::getenv("VELK_FIXTURES_IMAGE_HEIC");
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

}  // namespace
}  // namespace velk::image
