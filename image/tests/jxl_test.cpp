// JPEG XL: files written by cjxl compared with djxl's decode, the PQ and HLG
// route against the coded conversion of the source samples, animation frames
// and delays, truncation, and the size check before any pixel buffer.
#include "image/decode/jxl.h"

#include "image/decode/anim.h"
#include "image/decode/coded.h"
#include "image/half_float.h"
#include "image/messages.h"
#include "image/tests/codec_fixtures.h"
#include "image/tests/error_checks.h"

namespace velk::image {
namespace jxl_test {

using namespace testing;

// Stands in for decode_jxl in the still-picture tests: the first field of the call stays 0, and a
// test that names no target gets the default one.
Result<DecodedImage, ImageError> decode(const Bytes& file, DecodeTarget target = {}) {
  return decode_jxl(file, DecodeCall{0, target});
}

TEST(Jxl, LosslessFilesMatchDjxl) {
  struct Case {
    const char* name;
    bool opaque;
  };
  for (const Case c : {Case{"lossless.jxl", true}, Case{"lossless-alpha.jxl", false}, Case{"lossless-grey.jxl", true}}) {
    SCOPED_TRACE(c.name);
    auto img = decode(codec_fixture(c.name), {1, 10, 10});  // the target is not used
    ASSERT_TRUE(img) << img.error().text;
    EXPECT_EQ(img->stored_width, 61u);
    EXPECT_EQ(img->stored_height, 37u);
    EXPECT_EQ(img->full_width, 61u);
    EXPECT_EQ(img->opaque, c.opaque);
    EXPECT_FALSE(img->half_plane);
    EXPECT_EQ(img->pending_orientation, 1);
    EXPECT_LE(max_difference(img->pixels, codec_fixture(std::string(c.name) + ".rgba")), 2);
  }
  auto lossy = decode(codec_fixture("lossy.jxl"));
  ASSERT_TRUE(lossy) << lossy.error().text;
  // Only the size is checked for the lossy file: 61 * 37 pixels of four bytes is 9028 bytes, so
  // rows carry no padding.
  EXPECT_EQ(lossy->pixels.size(), 61u * 37 * 4);
  const auto probe = probe_jxl(codec_fixture("lossy.jxl"), 0);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->width, 61u);
  EXPECT_EQ(probe->height, 37u);
}

TEST(Jxl, XybPictureWithAnIccOriginalComesOutInSrgb) {
  // Left to itself libjxl gives such a picture in linear light.
  auto img = decode(codec_fixture("lossy-icc.jxl"));
  ASSERT_TRUE(img) << img.error().text;
  const Bytes want = codec_fixture("lossy-icc-srgb.rgba");
  // The sizes must agree before the loop, which indexes both buffers by the length of the
  // reference.
  ASSERT_EQ(img->pixels.size(), want.size());
  double total = 0;
  // The decoded pixels are BGRA and the reference is RGBA, so channel c sits at i + 2 - c: red (c
  // = 0) is read from byte 2. Alpha is not summed.
  for (size_t i = 0; i < want.size(); i += 4)
    for (int c = 0; c < 3; ++c) total += std::abs(int(img->pixels[i + 2 - c]) - int(want[i + c]));
  // The bound is on the mean difference per colour sample, so single samples may be further off
  // than 8.
  EXPECT_LT(total / double(want.size() / 4 * 3), 8.0);
}

// The 16-bit samples of a binary PPM or PGM (big-endian) behind its header.
CodedSamples netpbm_samples(const Bytes& file, uint32_t channels) {
  size_t at = 0;
  // Skips the four header fields (magic, width, height, maximum value) and exactly one whitespace
  // byte after each. For "P6\n61 37\n65535\n" `at` ends at 15, the first sample byte, even if that
  // byte looks like whitespace. A header with comments or doubled separators would throw the count
  // off.
  for (int fields = 0; fields < 4; ++fields) {
    while (at < file.size() && !std::isspace(file[at])) ++at;
    ++at;
  }
  const std::string text(file.begin(), file.begin() + at);
  uint32_t w = 0, h = 0;
  // The + 2 steps over the magic, "P6" or "P5", whose digit would otherwise be read as the width.
  std::sscanf(text.c_str() + 2, "%u %u", &w, &h);
  // The samples are passed as a span into `file`, so `file` has to stay alive while the result is
  // used. Rows are tightly packed: 61 RGB pixels would take 366 bytes.
  return CodedSamples{std::span(file).subspan(at), w, h, size_t(w) * channels * 2, channels, 16, true};
}

TEST(Jxl, CodedHdrRouteMatchesTheSourceSamples) {
  struct Case {
    const char* name;
    const char* source;
    uint32_t channels;
    CicpPrimaries primaries;
    HdrTransfer transfer;
  };
  const Bytes ramp = codec_fixture("ramp16.ppm"), grey = codec_fixture("grey16.pgm");
  for (const Case c : {Case{"pq-bt2100.jxl", "ramp16.ppm", 3, CicpPrimaries::Bt2020, HdrTransfer::Pq},
                       Case{"hlg-bt2100.jxl", "ramp16.ppm", 3, CicpPrimaries::Bt2020, HdrTransfer::Hlg},
                       Case{"pq-p3.jxl", "ramp16.ppm", 3, CicpPrimaries::DisplayP3, HdrTransfer::Pq},
                       Case{"pq-grey.jxl", "grey16.pgm", 1, CicpPrimaries::Bt709, HdrTransfer::Pq}}) {
    SCOPED_TRACE(c.name);
    auto img = decode(codec_fixture(c.name));
    ASSERT_TRUE(img) << img.error().text;
    ASSERT_TRUE(img->half_plane);
    const Bytes& source = std::string(c.source) == "ramp16.ppm" ? ramp : grey;
    // The expected picture comes from the source samples, sent through the conversion with the
    // primaries and transfer the case names. Both outputs must then be equal to the last bit, with
    // no tolerance as in the 8-bit tests.
    const CodedHdrImage want = convert_coded_hdr(netpbm_samples(source, c.channels), cicp_color_transform(c.primaries, c.transfer));
    EXPECT_EQ(img->stored_width, netpbm_samples(source, c.channels).width);
    EXPECT_EQ(img->pixels, want.pixels);
    EXPECT_EQ(*img->half_plane, want.half_plane);
    EXPECT_TRUE(img->opaque);
  }
  // Grey gives equal channels in both outputs.
  auto g = decode(codec_fixture("pq-grey.jxl"));
  ASSERT_TRUE(g);
  for (size_t i = 0; i < g->pixels.size(); i += 4) {
    ASSERT_EQ(g->pixels[i], g->pixels[i + 2]);
    ASSERT_EQ((*g->half_plane)[i], (*g->half_plane)[i + 2]);
  }
  // A white point other than D65 takes the 8-bit route.
  auto dci = decode(codec_fixture("pq-dci-white.jxl"));
  ASSERT_TRUE(dci) << dci.error().text;
  EXPECT_FALSE(dci->half_plane);
}

TEST(Jxl, AnimationFramesAndDelays) {
  const Bytes file = codec_fixture("anim.jxl");
  EXPECT_TRUE(jxl_is_animated(file));
  EXPECT_FALSE(jxl_is_animated(codec_fixture("lossless.jxl")));
  EXPECT_FALSE(jxl_is_animated(Bytes{1, 2, 3}));
  auto source = open_animation_decoder(std::make_shared<const Bytes>(file));
  ASSERT_TRUE(source);
  // The first frame's 10 ms is reported as 100, by the rule that FrameDelayRule tests.
  const uint32_t delays[] = {100, 20, 50};  // 10, 20 and 50 ms
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto frame = source->next_frame();
    ASSERT_TRUE(frame) << frame.error().text;
    // The outer result tells success from error, the inner value a frame from the end of the
    // animation.
    ASSERT_TRUE(*frame);
    EXPECT_EQ((*frame)->image.stored_width, 32u);
    EXPECT_EQ((*frame)->image.stored_height, 24u);
    EXPECT_LE(max_difference((*frame)->image.pixels, codec_fixture("anim-jxl-frame" + std::to_string(i))), 2);
    EXPECT_EQ((*frame)->delay_ms, delays[i]);
  }
  // Past the last frame the call still succeeds but holds no frame, and asking again gives the
  // same answer.
  for (int i = 0; i < 2; ++i) {
    auto end = source->next_frame();
    ASSERT_TRUE(end);
    EXPECT_FALSE(*end);
  }
  EXPECT_FALSE(open_animation_decoder(std::make_shared<const Bytes>(codec_fixture("lossless.jxl"))));
  // The still of an animation is its first frame.
  auto still = decode(file);
  ASSERT_TRUE(still);
  EXPECT_LE(max_difference(still->pixels, codec_fixture("anim-jxl-frame0")), 2);
}

TEST(Jxl, FrameDelayRule) {
  struct Case {
    std::optional<double> ms;
    uint32_t delay;
  };
  // The delay is rounded to whole milliseconds first and compared with 20 afterwards: 19.4 becomes
  // 19 and so 100, while 19.5 becomes 20 and stays. A missing, zero or negative delay also gives
  // 100, and 1e12 is capped at the largest 32-bit value.
  for (const Case c : {Case{std::nullopt, 100}, Case{0.0, 100}, Case{19.0, 100}, Case{19.4, 100}, Case{19.5, 20},
                       Case{20.0, 20}, Case{-5.0, 100}, Case{1e12, 4294967295u}, Case{49.6, 50}})
    EXPECT_EQ(jxl_frame_delay(c.ms), c.delay) << (c.ms ? *c.ms : -1);
}

TEST(Jxl, TruncatedFiles) {
  const std::string truncated = msg_decode_jpeg_xl_file_truncated().text;
  const Bytes file = codec_fixture("lossless.jxl");
  // Even a single missing byte at the end has to give the truncation error, not a partial picture.
  for (size_t keep : {size_t(2), size_t(6), file.size() / 2, file.size() - 1}) {
    SCOPED_TRACE(keep);
    auto img = decode(Bytes(file.begin(), file.begin() + keep));
    ASSERT_FALSE(img);
    EXPECT_EQ(img.error().text, truncated);
  }
  // FF 0A is the signature of a bare codestream, so the bytes start like a real file and go wrong
  // after it.
  auto garbage = decode(Bytes{0xFF, 0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().text.rfind("JPEG XL: ", 0), 0u);
}

// A bare codestream header: a square picture of `side` pixels, default metadata.
Bytes square_codestream(uint32_t side) {
  Bytes out = {0xFF, 0x0A};
  uint64_t bits = 0;
  int count = 0;
  // Fields are packed from the lowest bit up. `value` is not masked, so it must fit in n bits or
  // it spills into the next field.
  const auto put = [&](uint64_t value, int n) {
    bits |= value << count;
    count += n;
  };
  put(0, 1);              // not a multiple of 8
  put(2, 2);              // ysize - 1 in 18 bits
  // Eighteen bits hold sides from 1 to 262144.
  put(side - 1, 18);
  // With a fixed ratio the width follows from the height, and no width field is written.
  put(1, 3);              // ratio 1:1
  put(1, 1);              // all-default metadata
  // The 25 bits go out as four bytes, the last padded with zeros. A side of 60000 gives FC 52 27
  // 01.
  for (; count > 0; count -= 8, bits >>= 8) out.push_back(uint8_t(bits));
  out.resize(out.size() + 64, 0);
  return out;
}

TEST(Jxl, SizeLimitBeforeAnyPixelBuffer) {
  // The file is 70 bytes long and has no real picture data, so the size error has to come from the
  // header alone. The probe still reports the dimensions; the limit applies to decoding and to
  // opening an animation.
  const Bytes file = square_codestream(60000);
  const auto probe = probe_jxl(file, 0);
  ASSERT_TRUE(probe) << probe.error().text;
  EXPECT_EQ(probe->width, 60000u);
  const ImageError too_large =
      format_image_message(ImageMsg::DecodeImageTooLargeX, {{"width", 60000.0}, {"height", 60000.0}});
  auto img = decode(file);
  ASSERT_FALSE(img);
  EXPECT_TRUE(testing::same_message(img.error(), too_large));
  auto source = open_jxl_animation(std::make_shared<const Bytes>(file));
  ASSERT_FALSE(source);
  EXPECT_TRUE(testing::same_message(source.error(), too_large));
}

}  // namespace jxl_test
}  // namespace velk::image
