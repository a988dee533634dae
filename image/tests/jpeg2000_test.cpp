// JPEG 2000: files written by opj_compress compared with opj_decompress,
// reduced and area decodes, the size checks before OpenJPEG allocates, the
// component conversion on hand-built OpenJPEG images, and the error texts.
#include <openjpeg.h>

#include <atomic>

#include "image/decode/internal/cancel_poll.h"
#include "image/decode/jpeg2000.h"
#include "image/messages.h"
#include "image/tests/codec_fixtures.h"
#include "image/tests/error_checks.h"

namespace velk::image {
namespace jpeg2000_test {

using namespace testing;

Result<DecodedImage, ImageError> decode(const Bytes& file, DecodeTarget target = {}) {
  return decode_jpeg2000(file, DecodeCall{0, target});
}

ImageError too_large(uint32_t w, uint32_t h) {
  return format_image_message(ImageMsg::DecodeImageTooLargeX, {{"width", double(w)}, {"height", double(h)}});
}

void put_be32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

TEST(Jpeg2000, LosslessFilesMatchOpjDecompress) {
  struct Case {
    const char* name;
    uint32_t width, height;
    bool opaque;
  };
  for (const Case c : {Case{"colour.jp2", 61, 37, true}, Case{"colour.j2k", 61, 37, true},
                       Case{"rgba.jp2", 61, 37, false}, Case{"grey.j2k", 61, 37, true},
                       Case{"colour16.j2k", 61, 37, true}, Case{"one-level.j2k", 61, 37, true}}) {
    SCOPED_TRACE(c.name);
    auto img = decode(codec_fixture(c.name));
    ASSERT_TRUE(img) << img.error().text;
    EXPECT_EQ(img->full_width, c.width);
    EXPECT_EQ(img->stored_width, c.width);
    EXPECT_EQ(img->stored_height, c.height);
    EXPECT_EQ(img->opaque, c.opaque);
    EXPECT_LE(max_difference(img->pixels, codec_fixture(std::string(c.name) + ".rgba")), 2);
  }
}

TEST(Jpeg2000, ReductionChoice) {
  struct Case {
    uint32_t width, height;
    DecodeTarget target;
    uint32_t reduce;
  };
  for (const Case c : {Case{40000, 30000, {}, 2}, Case{4096, 4096, {1, 1000, 1000}, 2}, Case{4096, 4096, {}, 0},
                       Case{4096, 4096, {1, 0, 0}, 8}, Case{4096, 4096, {1, 3000, 10}, 0},
                       Case{2048, 1536, {1, 500, 380}, 2}, Case{100000, 10, {}, 1}}) {
    EXPECT_EQ(jpeg2000_reduction(c.width, c.height, c.target), c.reduce) << c.width << "x" << c.height;
  }
}

TEST(Jpeg2000, ReducedDecodeOfALargeFile) {
  auto img = decode(codec_fixture("large.j2k"), {1, 250, 190});
  ASSERT_TRUE(img) << img.error().text;
  EXPECT_EQ(img->full_width, 1024u);
  EXPECT_EQ(img->full_height, 768u);
  EXPECT_EQ(img->stored_width, 256u);
  EXPECT_EQ(img->stored_height, 192u);
  EXPECT_LE(max_difference(img->pixels, codec_fixture("large-r2.rgba")), 2);
}

TEST(Jpeg2000, FailedReductionRetriesAtFullSize) {
  // One resolution level only: the reduction a small target asks for is not
  // there, and the full size within the limits is decoded instead.
  auto img = decode(codec_fixture("one-level.j2k"), {1, 10, 10});
  ASSERT_TRUE(img) << img.error().text;
  EXPECT_EQ(img->stored_width, 61u);
  EXPECT_LE(max_difference(img->pixels, codec_fixture("one-level.j2k.rgba")), 2);
}

// The single-level file declaring a 40000 x 30000 image in one tile.
Bytes huge_single_level() {
  Bytes file = codec_fixture("one-level.j2k");
  if (file.size() < 40) return file;
  put_be32(file, 8, 40000);
  put_be32(file, 12, 30000);
  put_be32(file, 24, 40000);
  put_be32(file, 28, 30000);
  return file;
}

TEST(Jpeg2000, HugeImageIsNotRetriedAtFullSize) {
  const Bytes file = huge_single_level();
  auto img = decode(file);
  ASSERT_FALSE(img);
  EXPECT_TRUE(testing::same_message(img.error(), too_large(40000, 30000)));
}

TEST(Jpeg2000, DecodedSizeIsCheckedBeforeOpenJpegAllocates) {
  // The header's own size, whatever the reduction asked, must fit the limits.
  auto image = decode_jpeg2000_image(huge_single_level(), 0, std::nullopt);
  ASSERT_FALSE(image);
  EXPECT_TRUE(testing::same_message(image.error(), too_large(40000, 30000)));
  // At the reduction the decode asks, the same header passes.
  EXPECT_FALSE(testing::same_message(decode_jpeg2000_image(huge_single_level(), 2, std::nullopt).error(), too_large(40000, 30000)));
}

TEST(Jpeg2000, AreaDecodeMatchesOpjDecompress) {
  auto image = decode_jpeg2000_image(codec_fixture("tiled.jp2"), 1, Jpeg2000Area{256, 256, 768, 640});
  ASSERT_TRUE(image) << image.error().text;
  auto pixels = jpeg2000_to_rgba(**image, 128, 128);
  ASSERT_TRUE(pixels) << pixels.error().text;
  EXPECT_EQ(pixels->width, 256u);
  EXPECT_EQ(pixels->height, 192u);
  EXPECT_LE(max_difference(pixels->pixels, codec_fixture("tiled-region.rgba")), 2);
}

// A tiled file polls between its tiles: a stop after the third of twelve
// ends the decode with decode-cancelled and no tile after it is decoded; with
// the flag clear every tile is, and the picture is the unpolled decode's.
TEST(Jpeg2000Cancel, AStopBetweenTilesEndsTheDecodeWithTheCancelledError) {
  for (const char* name : {"tiled.jp2", "tiled.j2k", "tiled-parts.j2k"}) {
    SCOPED_TRACE(name);
    const Bytes file = codec_fixture(name);
    ASSERT_FALSE(file.empty());
    std::atomic<bool> flag{false};
    uint64_t tiles = 0;
    const CancelPoll stop_after_3{&flag, [&](uint64_t done) {
                                    tiles = done;
                                    if (done >= 3) flag = true;
                                  }};
    auto stopped = decode_jpeg2000_image(file, 0, std::nullopt, stop_after_3);
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(stopped.error().is(ImageMsg::DecodeCancelled)) << stopped.error().text;
    EXPECT_EQ(tiles, 3u);  // at the end too: none decoded after the stop

    flag = false;
    const CancelPoll watched{&flag, [&](uint64_t done) { tiles = done; }};
    auto whole = decode_jpeg2000_image(file, 0, std::nullopt, watched);
    ASSERT_TRUE(whole) << whole.error().text;
    EXPECT_EQ(tiles, 12u);
    auto polled = jpeg2000_to_rgba(**whole, 0, 0);
    auto plain = decode(file);
    ASSERT_TRUE(polled && plain);
    EXPECT_TRUE(polled->pixels == plain->pixels);
  }
  // Through the decoder of the dispatch: the context's flag is polled.
  std::atomic<bool> flag{true};
  DecodeCall call;
  call.context.cancel = &flag;
  auto refused = decode_jpeg2000(codec_fixture("tiled.jp2"), call);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(ImageMsg::DecodeCancelled)) << refused.error().text;
}

// A single tile is decoded in one piece once its bytes are read, so its
// finest stop is between its tile-parts: a stop there ends the decode before
// the tile is decoded. With the flag clear each tile-part is polled.
TEST(Jpeg2000Cancel, ASingleTileStopsBetweenItsTilePartsBeforeItIsDecoded) {
  const Bytes file = codec_fixture("single-parts.j2k");
  ASSERT_FALSE(file.empty());
  std::atomic<bool> flag{false};
  uint64_t polls = 0, tiles = 99;
  const CancelPoll at_third{&flag, [&](uint64_t done) {
                              tiles = done;
                              if (++polls == 3) flag = true;
                            }};
  auto stopped = decode_jpeg2000_image(file, 0, std::nullopt, at_third);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().is(ImageMsg::DecodeCancelled)) << stopped.error().text;
  EXPECT_EQ(tiles, 0u);
  EXPECT_LE(polls, 4u);  // nothing polled after the stop but the end

  flag = false;
  polls = 0;
  const CancelPoll watched{&flag, [&](uint64_t) { ++polls; }};
  auto whole = decode_jpeg2000_image(file, 0, std::nullopt, watched);
  ASSERT_TRUE(whole) << whole.error().text;
  EXPECT_GE(polls, 6u + 1);
  auto polled = jpeg2000_to_rgba(**whole, 0, 0);
  auto plain = decode(file);
  ASSERT_TRUE(polled && plain);
  EXPECT_TRUE(polled->pixels == plain->pixels);
}

TEST(Jpeg2000, ProbeSizes) {
  Bytes cs = {0xFF, 0x4F, 0xFF, 0x51};
  cs.resize(24, 0);
  const auto size_of = [](const Bytes& b) -> std::optional<std::pair<uint32_t, uint32_t>> {
    auto s = probe_jpeg2000_size(b);
    if (!s) return std::nullopt;
    return std::pair{s->width, s->height};
  };
  put_be32(cs, 8, 1000), put_be32(cs, 12, 800), put_be32(cs, 16, 100), put_be32(cs, 20, 900);
  EXPECT_EQ(size_of(cs), (std::pair<uint32_t, uint32_t>{900, 0}));
  EXPECT_EQ(size_of(Bytes(cs.begin(), cs.begin() + 23)), std::nullopt);
  Bytes box = {0, 0, 0, 0x16, 'i', 'h', 'd', 'r'};
  for (uint32_t v : {300u, 400u})
    for (int s = 24; s >= 0; s -= 8) box.push_back(uint8_t(v >> s));
  EXPECT_EQ(size_of(box), (std::pair<uint32_t, uint32_t>{400, 300}));
  EXPECT_EQ(size_of(Bytes(box.begin(), box.end() - 1)), std::nullopt);
  EXPECT_EQ(size_of(Bytes{'a', 'b', 'c'}), std::nullopt);
  EXPECT_EQ(size_of(Bytes(100, 7)), std::nullopt);
  EXPECT_EQ(probe_jpeg2000_size(Bytes{}).error().id, ImageMsg::DecodeJpeg2000SizeNot);
}

TEST(Jpeg2000, ErrorTexts) {
  const Bytes j2k = codec_fixture("colour.j2k");
  const auto error = [](const Bytes& b) {
    auto r = decode(b);
    return r ? std::string("(decoded)") : r.error().text;
  };
  // An ihdr box without the JP2 signature.
  Bytes box = {0, 0, 0, 0x16, 'i', 'h', 'd', 'r', 0, 0, 0, 4, 0, 0, 0, 4, 0, 0};
  EXPECT_EQ(error(box), "JPEG 2000: Unknown format: Can't detect image format from bytes");
  EXPECT_EQ(error(Bytes(j2k.begin(), j2k.begin() + 30)), "JPEG 2000: Codec failed to encode/decode: Failed to read header");
  Bytes jp2 = codec_fixture("colour.jp2");
  EXPECT_EQ(error(Bytes(jp2.begin(), jp2.begin() + 60)), "JPEG 2000: Codec failed to encode/decode: Failed to read header");
}

// A hand-built image of `n` components of w x h (the first) and their own sizes.
struct ImageSpec {
  OPJ_COLOR_SPACE space;
  std::vector<std::array<uint32_t, 4>> comps;  // w, h, precision, signed
};

Jpeg2000Image make_image(const ImageSpec& spec) {
  std::vector<opj_image_cmptparm_t> params(spec.comps.size());
  for (size_t i = 0; i < params.size(); ++i) {
    params[i] = {};
    params[i].w = spec.comps[i][0], params[i].h = spec.comps[i][1];
    params[i].dx = spec.comps[0][0] / spec.comps[i][0], params[i].dy = spec.comps[0][1] / spec.comps[i][1];
    params[i].prec = spec.comps[i][2], params[i].sgnd = spec.comps[i][3];
  }
  return Jpeg2000Image(opj_image_create(OPJ_UINT32(params.size()), params.data(), spec.space));
}

std::array<uint8_t, 4> first_pixel(const opj_image& img) {
  auto px = jpeg2000_to_rgba(img, 0, 0);
  if (!px) {
    ADD_FAILURE() << px.error().text;
    return {};
  }
  return {px->pixels[0], px->pixels[1], px->pixels[2], px->pixels[3]};
}

TEST(Jpeg2000, ComponentConversion) {
  using P = std::array<uint8_t, 4>;  // B G R A
  {  // Two components: grey, opaque unless the second is marked alpha.
    Jpeg2000Image img = make_image({OPJ_CLRSPC_UNSPECIFIED, {{1, 1, 8, 0}, {1, 1, 8, 0}}});
    img->comps[0].data[0] = 200, img->comps[1].data[0] = 128;
    EXPECT_EQ(first_pixel(*img), (P{200, 200, 200, 255}));
    img->comps[1].alpha = 1;
    EXPECT_EQ(first_pixel(*img), (P{100, 100, 100, 128}));
  }
  {  // Signed 12-bit and 16-bit samples, rounded to 8 bits.
    Jpeg2000Image img = make_image({OPJ_CLRSPC_SRGB, {{3, 1, 12, 1}, {3, 1, 16, 0}, {3, 1, 8, 0}}});
    const int32_t s12[] = {-2048, 0, 2047}, u16[] = {0, 32768, 65535};
    for (int i = 0; i < 3; ++i) img->comps[0].data[i] = s12[i], img->comps[1].data[i] = u16[i];
    auto px = jpeg2000_to_rgba(*img, 0, 0);
    ASSERT_TRUE(px);
    EXPECT_EQ(px->pixels[2], 0);    // R of -2048
    EXPECT_EQ(px->pixels[6], 128);  // R of 0
    EXPECT_EQ(px->pixels[10], 255);
    EXPECT_EQ(px->pixels[1], 0);  // G of 0
    EXPECT_EQ(px->pixels[5], 128);
    EXPECT_EQ(px->pixels[9], 255);
  }
  {  // CMYK.
    Jpeg2000Image img = make_image({OPJ_CLRSPC_CMYK, {{1, 1, 8, 0}, {1, 1, 8, 0}, {1, 1, 8, 0}, {1, 1, 8, 0}}});
    const int32_t v[] = {0, 255, 128, 51};
    for (int i = 0; i < 4; ++i) img->comps[i].data[0] = v[i];
    EXPECT_EQ(first_pixel(*img), (P{101, 0, 204, 255}));
  }
  {  // YCC: declared, or guessed from subsampled chroma without a colour space.
    Jpeg2000Image img = make_image({OPJ_CLRSPC_UNSPECIFIED, {{2, 2, 8, 0}, {1, 1, 8, 0}, {1, 1, 8, 0}}});
    for (int i = 0; i < 4; ++i) img->comps[0].data[i] = 100;
    img->comps[1].data[0] = 128, img->comps[2].data[0] = 200;
    // R = 100 + 1.402 x 72, G = 100 - 0.714136 x 72, B = 100.
    EXPECT_EQ(first_pixel(*img), (P{100, 49, 201, 255}));
    Jpeg2000Image same = make_image({OPJ_CLRSPC_UNSPECIFIED, {{1, 1, 8, 0}, {1, 1, 8, 0}, {1, 1, 8, 0}}});
    same->comps[0].data[0] = 100, same->comps[1].data[0] = 128, same->comps[2].data[0] = 200;
    EXPECT_EQ(first_pixel(*same), (P{200, 128, 100, 255}));
    same->color_space = OPJ_CLRSPC_SYCC;
    EXPECT_EQ(first_pixel(*same), (P{100, 49, 201, 255}));
  }
  {  // No component at all.
    opj_image_t empty{};
    EXPECT_EQ(jpeg2000_to_rgba(empty, 0, 0).error().id, ImageMsg::DecodeJpeg2000SizeNot);
  }
}

}  // namespace jpeg2000_test
}  // namespace velk::image
