// WebP: files written by cwebp and img2webp, compared with dwebp's decode;
// scaled decoding, the animation source and its delays, header errors.
#include "image/decode/webp.h"

#include "image/decode/anim.h"
#include "image/messages.h"
#include "image/tests/codec_fixtures.h"
#include "image/tests/error_checks.h"

namespace velk::image {
namespace webp_test {

using namespace testing;

// A failed decode is recorded as a test failure and gives an empty image, so the caller's own
// checks still run and fail too.
DecodedImage decode(const Bytes& file, DecodeTarget target = {}) {
  auto r = decode_webp(file, DecodeCall{0, target});
  if (!r) {
    ADD_FAILURE() << r.error().text;
    return {};
  }
  return std::move(r).value();
}

TEST(Webp, StillFilesMatchDwebp) {
  struct Case {
    const char* name;
    bool opaque;
  };
  for (const Case c : {Case{"lossless.webp", true}, Case{"lossless-alpha.webp", false}, Case{"lossy.webp", true},
                       Case{"lossy-alpha.webp", false}}) {
    SCOPED_TRACE(c.name);
    const DecodedImage img = decode(codec_fixture(c.name));
    EXPECT_EQ(img.stored_width, 61u);
    EXPECT_EQ(img.stored_height, 37u);
    EXPECT_EQ(img.full_width, 61u);
    // Up to two levels of difference are allowed against the reference pixels.
    EXPECT_LE(max_difference(img.pixels, codec_fixture(std::string(c.name) + ".rgba")), 2);
    EXPECT_EQ(img.opaque, c.opaque);
    EXPECT_FALSE(img.half_plane);
    EXPECT_EQ(img.pending_orientation, 1);
  }
}

TEST(Webp, AlphaFlagClearsOpaqueWithoutScanning) {
  // The VP8L header's alpha hint set on an opaque lossless picture.
  Bytes file = codec_fixture("lossless.webp");
  ASSERT_GT(file.size(), 25u);
  // Offset 20 is the first payload byte when VP8L is the first chunk: 12 bytes of RIFF header,
  // then 8 of chunk header. The assertion guards the patch below against a fixture with another
  // layout.
  ASSERT_EQ(file[20], 0x2F);
  // After the signature come 14 bits each of width and height less one, then the alpha hint. That
  // is bit 28 counted from byte 21, so bit 4 of byte 24.
  file[24] |= 0x10;
  const DecodedImage img = decode(file);
  // The pixels are still all opaque; the flag is false because of the header hint alone.
  EXPECT_TRUE(every_alpha_opaque(img.pixels));
  EXPECT_FALSE(img.opaque);
}

TEST(Webp, TranslucentPixelsUnderAClearedAlphaHintAreNotOpaque) {
  Bytes file = codec_fixture("lossless-alpha.webp");
  ASSERT_GT(file.size(), 25u);
  ASSERT_EQ(file[20], 0x2F);
  // The reverse of the test above: the header now claims no alpha while the pixels have some.
  // Together the two require both a clear hint and opaque pixels before an image counts as opaque.
  file[24] &= uint8_t(~0x10);
  const DecodedImage img = decode(file);
  EXPECT_FALSE(every_alpha_opaque(img.pixels));
  EXPECT_FALSE(img.opaque);
}

TEST(Webp, ScaledDecodeCoversTheTargetKeepingAspect) {
  const Bytes file = codec_fixture("big.webp");  // 400 x 300
  struct Case {
    DecodeTarget target;
    uint32_t width, height;
  };
  // The larger of the two ratios sets the scale: 80x30 gives 80/400 = 0.2 against 30/300 = 0.1,
  // hence 80x60. A width of 399 gives a height of 299.25, which comes out as 300. With 80x300 the
  // height ratio is 1, so nothing shrinks, and with fit 0 the target is ignored.
  for (const Case c : {Case{{1, 80, 60}, 80, 60}, Case{{1, 80, 30}, 80, 60}, Case{{1, 20, 60}, 80, 60},
                       Case{{1, 399, 1}, 399, 300}, Case{{1, 80, 300}, 400, 300}, Case{{1, 400, 10}, 400, 300},
                       Case{{0, 80, 60}, 400, 300}}) {
    SCOPED_TRACE(::testing::Message() << c.target.width << "x" << c.target.height << " fit " << c.target.fit);
    const DecodedImage img = decode(file, c.target);
    EXPECT_EQ(img.stored_width, c.width);
    EXPECT_EQ(img.stored_height, c.height);
    EXPECT_EQ(img.full_width, 400u);
    EXPECT_EQ(img.full_height, 300u);
    EXPECT_EQ(img.pixels.size(), size_t(c.width) * c.height * 4);
  }
  EXPECT_LE(max_difference(decode(file, {1, 80, 60}).pixels, codec_fixture("big-80x60.webp.rgba")), 2);
}

TEST(Webp, AnimationFramesAndDelays) {
  auto bytes = std::make_shared<const Bytes>(codec_fixture("anim.webp"));
  auto source = open_animation_decoder(bytes);
  ASSERT_TRUE(source);
  // The 10 ms frame is raised to 100, while 20 and 30 pass through unchanged.
  const uint32_t delays[] = {100, 20, 30};  // frames of 10, 20 and 30 ms
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto frame = source->next_frame();
    ASSERT_TRUE(frame);
    // The outer result tells whether decoding worked, the inner one whether there was a frame.
    // Past the last frame the call still succeeds but holds nothing, as checked after the loop.
    ASSERT_TRUE(*frame);
    const DecodedImage& img = (*frame)->image;
    EXPECT_EQ(img.stored_width, 32u);
    EXPECT_EQ(img.full_height, 24u);
    EXPECT_TRUE(img.opaque);
    EXPECT_EQ(max_difference(img.pixels, codec_fixture("frame" + std::to_string(i + 1) + ".rgba")), 0);
    EXPECT_EQ((*frame)->delay_ms, delays[i]);
  }
  auto end = source->next_frame();
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
  // A still file has no source.
  EXPECT_FALSE(open_animation_decoder(std::make_shared<const Bytes>(codec_fixture("lossy.webp"))));
}

// The opaque flag of a frame looks at every pixel of the canvas, the last
// ones of a canvas larger than the pieces it is copied in among them.
TEST(Webp, AnimationFrameOpaqueFlagSeesTheWholeCanvas) {
  auto source = open_animation_decoder(std::make_shared<const Bytes>(codec_fixture("anim-late-alpha.webp")));
  ASSERT_TRUE(source);
  // The first frame has transparency and the second has none, so the flag must be worked out
  // afresh for each frame.
  for (const bool opaque : {false, true}) {
    auto frame = source->next_frame();
    ASSERT_TRUE(frame && *frame);
    const DecodedImage& img = (*frame)->image;
    ASSERT_EQ(img.pixels.size(), size_t(200) * 100 * 4);
    EXPECT_EQ(img.opaque, opaque);
    EXPECT_EQ(every_alpha_opaque(img.pixels), opaque);
  }
}

TEST(Webp, AnimationStillIsTheFirstFrameScaledToCover) {
  const Bytes file = codec_fixture("anim.webp");
  const DecodedImage full = decode(file);
  EXPECT_EQ(max_difference(full.pixels, codec_fixture("frame1.rgba")), 0);
  // The canvas is 32x24, so the ratios are 0.5 and 0.25; the larger one wins and gives 16x12.
  const DecodedImage small = decode(file, {1, 16, 6});
  EXPECT_EQ(small.stored_width, 16u);
  EXPECT_EQ(small.stored_height, 12u);
  EXPECT_EQ(small.full_width, 32u);
}

TEST(Webp, FrameDelayRule) {
  struct Case {
    int previous, timestamp;
    uint32_t delay;
  };
  // The delay is the difference of the two timestamps, and anything under 20 ms becomes 100: 30 to
  // 49 is 19 and is replaced, 10 to 30 is 20 and is kept. Equal timestamps and ones that run
  // backwards also give 100.
  for (const Case c : {Case{0, 10, 100}, Case{10, 30, 20}, Case{30, 49, 100}, Case{0, 0, 100}, Case{50, 40, 100},
                       Case{0, 1000, 1000}})
    EXPECT_EQ(webp_frame_delay(c.previous, c.timestamp), c.delay) << c.previous << " " << c.timestamp;
}

// Wraps ready-made chunks in a RIFF container. The little-endian size counts the WEBP tag and the
// chunks but not the first 8 bytes. Chunks are joined as they are, so a caller must add the pad
// byte after an odd payload itself, as the VP8L case below does with 5 declared bytes and 6
// present.
Bytes riff(std::initializer_list<Bytes> chunks) {
  Bytes body = {'W', 'E', 'B', 'P'};
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes out = {'R', 'I', 'F', 'F'};
  for (int s = 0; s < 32; s += 8) out.push_back(uint8_t(body.size() >> s));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A VP8X chunk declaring an animated canvas.
Bytes vp8x(uint32_t width, uint32_t height) {
  // The payload is 10 bytes: four of flags, where 0x02 means animation, then width and height less
  // one in 24 bits each. 60000 is stored as 59999, bytes 5F EA 00. A size of 0 would wrap round.
  Bytes c = {'V', 'P', '8', 'X', 10, 0, 0, 0, 0x02, 0, 0, 0};
  for (uint32_t v : {width - 1, height - 1})
    for (int s = 0; s < 24; s += 8) c.push_back(uint8_t(v >> s));
  return c;
}

TEST(Webp, HugeAnimatedCanvasIsRefusedBeforeDecoding) {
  // No frame follows this chunk, so the size error can come only from the declared canvas. Its
  // pixels would need 60000 * 60000 * 4 bytes, about 14 GB.
  const Bytes anim = {'A', 'N', 'I', 'M', 6, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const Bytes file = riff({vp8x(60000, 60000), anim});
  const ImageError too_large = format_image_message(ImageMsg::DecodeImageTooLargeX, {{"width", 60000.0}, {"height", 60000.0}});
  auto source = open_webp_animation(std::make_shared<const Bytes>(file));
  ASSERT_FALSE(source);
  EXPECT_TRUE(testing::same_message(source.error(), too_large));
  auto img = decode_webp(file, {});
  ASSERT_FALSE(img);
  EXPECT_TRUE(testing::same_message(img.error(), too_large));
}

TEST(Webp, HeaderAndDataErrors) {
  const Bytes file = codec_fixture("lossy.webp");
  const auto error = [](const Bytes& b) {
    auto r = decode_webp(b, {});
    // A decode that wrongly succeeds yields a text that no expected message equals.
    return r ? std::string("(decoded)") : r.error().text;
  };
  const auto failure = [](const Bytes& b) { return testing::failure_of(decode_webp(b, {})); };
  // libwebp's status comes out as a reason, not as its number.
  const auto with_reason = [](ImageMsg id, const char* reason) {
    return format_image_message(id, {{"value", std::string(reason)}});
  };
  // Cut inside the header: not enough data (status 7).
  EXPECT_TRUE(testing::same_message(failure(Bytes(file.begin(), file.begin() + 20)),
                                    with_reason(ImageMsg::DecodeWebpCouldNotRead, "the file is incomplete")));
  EXPECT_TRUE(testing::same_message(failure(Bytes{'R', 'I', 'F', 'F'}),
                                    with_reason(ImageMsg::DecodeWebpCouldNotRead, "the file is incomplete")));
  // A lossless chunk without its signature byte: a bitstream error (3).
  EXPECT_TRUE(testing::same_message(failure(riff({Bytes{'V', 'P', '8', 'L', 5, 0, 0, 0, 0x2E, 0, 0, 0, 0, 0}})),
                                    with_reason(ImageMsg::DecodeWebpCouldNotRead, "damaged data")));
  // The header intact, the picture data cut.
  EXPECT_TRUE(testing::same_message(failure(Bytes(file.begin(), file.begin() + file.size() / 2)),
                                    with_reason(ImageMsg::DecodeWebpDecodingFailed, "the file is incomplete")));
  // The other checks compare whole messages; this one also pins the wording that the message and
  // its reason form together.
  EXPECT_EQ(error(Bytes(file.begin(), file.begin() + file.size() / 2)), "WebP: decoding failed (the file is incomplete)");
  const auto probe = probe_webp(file, 0);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->width, 61u);
  EXPECT_EQ(probe->height, 37u);
}

}  // namespace webp_test
}  // namespace velk::image
