// The probe and the decode entry: the built decoders through detection and
// dispatch, the declared size limits, orientation read, swapped and composed,
// the size check before a decoder, the content hash and the SDR rendering of
// HDR pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "image/decode.h"
#include "image/decode/dispatch.h"
#include "image/decode/gif.h"
#include "image/decode/linear_srgb.h"
#include "image/decode/registry.h"
#include "image/decode_context.h"
#include "image/half_float.h"
#include "image/hash.h"
#include "image/image_size.h"
#include "image/messages.h"
#include "image/orientation.h"
#include "image/probe.h"
#include "image/switches.h"
#include "image/tests/error_checks.h"
#include "image/tests/fixtures.h"
#include "image/tests/raster_fixtures.h"
#include "kit/core/os.h"

namespace velk::image {
namespace dispatch_test {

using namespace testing;

Bytes fixture_in(const char* variable, const std::string& name) { return fixtures::read_fixture(variable, name); }
Bytes dispatch_fixture(const std::string& name) { return fixture_in("VELK_FIXTURES_IMAGE_DISPATCH", name); }

// The name comes first so that a test can leave the page out; decode_options_for_path takes the
// two the other way round.
DecodeOptions options_for(std::string_view name, std::optional<uint64_t> page = std::nullopt) {
  return decode_options_for_path(page, name);
}

// Success gives "(ok)", so a test that expects an error text fails with a readable difference
// instead of reading an error that is not there.
std::string error_text(const auto& result) { return result ? std::string("(ok)") : result.error().text; }
// The catalogue id of a failure; none for success or a codec's own words.
std::optional<ImageMsg> error_id(const auto& result) {
  if (result || result.error().kind != ImageErrorKind::Message) return std::nullopt;
  return result.error().id;
}

// The probe's answer, or 0 x 0 with the error reported.
ImageProbe probe_of(const Bytes& file, const DecodeOptions& options = {}) {
  auto r = probe_image(file, options);
  // ADD_FAILURE records the failure and carries on. The ASSERT macros return without a value, so
  // they cannot stand in a function that returns a probe.
  if (!r) ADD_FAILURE() << "probe failed: " << r.error().text;
  return r ? *r : ImageProbe{};
}

// Carries the variables as well as the id, because same_message compares both: the right message
// with the wrong size still fails.
ImageError size_error(ImageMsg id, uint32_t w, uint32_t h) {
  return format_image_message(id, {{"width", double(w)}, {"height", double(h)}});
}

// The 14-byte QOI header: magic, width and height with the high byte first, then 4 channels and
// colour space 0. No pixel data follows, which is enough for a probe.
Bytes qoi_header(uint32_t w, uint32_t h) {
  Bytes b = bytes_of("qoif");
  for (uint32_t v : {w, h})
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
  b.insert(b.end(), {4, 0});
  return b;
}

// Signature and logical screen descriptor, 13 bytes in all. Sizes are stored low byte first, so
// 300 becomes 0x2C, 0x01. The zero flags byte declares no global colour table.
Bytes gif_header(uint16_t w, uint16_t h) {
  Bytes b = bytes_of("GIF89a");
  b.insert(b.end(), {uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0, 0, 0});
  return b;
}

class DispatchTest : public ::testing::Test {
 protected:
  // The switches outlive a single test, so they are put back here. TearDown also runs after a
  // failed ASSERT, which a reset at the end of a test body would not.
  void TearDown() override {
    image_switches().exif_orientation = true;
    image_switches().sdr_rendering = 1;
  }
};

TEST_F(DispatchTest, BuiltDecodersThroughTheEntry) {
  for (const char* name : {"p6.ppm", "p7-rgba.pam", "pcx24.pcx", "tga32.tga", "sgi-rgba.sgi", "image.hdr",
                           "image.pfm"}) {
    SCOPED_TRACE(name);
    const Bytes file = raster_fixture(name);
    const auto probe = probe_image(file, options_for(name));
    ASSERT_TRUE(probe) << error_text(probe);
    EXPECT_EQ(*probe, (ImageProbe{61, 37}));
    const auto img = decode_image(file, options_for(name), DecodeTarget{});
    ASSERT_TRUE(img) << error_text(img);
    EXPECT_EQ(img->stored_width, 61u);
    EXPECT_EQ(img->stored_height, 37u);
    EXPECT_EQ(img->pending_orientation, 1);
    // The dispatch hands over what the format's own decoder made.
    const auto format = detect_with_extension(file, std::nullopt);
    auto direct = run_format_decoder(*format, file, DecodeCall{});
    ASSERT_TRUE(direct);
    // Equality holds for an HDR fixture only while tone mapping leaves it alone, that is with a
    // peak of at most 1.0. A brighter replacement fixture would differ here.
    EXPECT_EQ(img->pixels, direct->pixels);
  }
  // A QOI file made here: 2 x 1, one RGBA chunk and a run.
  Bytes qoi = qoi_header(2, 1);
  // 0xFF opens a full RGBA pixel (10, 20, 30, 255), 0xC0 repeats it once, and seven zeros and a 1
  // end the stream. Pixel 1 therefore comes from the run, and reads back in BGRA order.
  qoi.insert(qoi.end(), {0xFF, 10, 20, 30, 255, 0xC0, 0, 0, 0, 0, 0, 0, 0, 1});
  const auto img = decode_oriented(qoi, DecodeOptions{}, DecodeTarget{});
  ASSERT_TRUE(img) << error_text(img);
  EXPECT_EQ(pixel(*img, 1, 0), bgra(30, 20, 10, 255));
}

TEST_F(DispatchTest, DeclaredSizeLimits) {
  struct Case {
    uint32_t w, h;
    ImageMsg error;
  };
  // The widths lie on both sides of 2^20. 1048577 is refused as an invalid side, while 1048576 is
  // a valid side whose 65537 rows make the picture too large.
  const Case cases[] = {{1048577, 1, ImageMsg::DecodeInvalidImageSizeX},
                        {1048576, 65537, ImageMsg::DecodeImageTooLargeX},
                        {0, 5, ImageMsg::DecodeInvalidImageSizeX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    EXPECT_TRUE(
        testing::same_message(testing::failure_of(probe_image(qoi_header(c.w, c.h), {})), size_error(c.error, c.w, c.h)));
  }
  // The largest size accepted here: 2^20 x 2^16 is 2^36 pixels, one row fewer than the refused
  // case above.
  EXPECT_TRUE(probe_image(qoi_header(1048576, 65536), {}));
}

TEST_F(DispatchTest, FrameworkProbes) {
  const Bytes gif = gif_header(1, 1);
  // Nine bytes are the signature, the width and half of the height, so the header breaks off
  // inside the size.
  EXPECT_EQ(error_text(probe_image(Bytes(gif.begin(), gif.begin() + 9), {})),
            text_of(ImageMsg::DecodeGifHeaderTooShort));
  EXPECT_TRUE(testing::same_message(testing::failure_of(probe_image(gif_header(0, 7), {})),
                                    size_error(ImageMsg::DecodeInvalidImageSizeX, 0, 7)));
  EXPECT_EQ(probe_of(gif_header(300, 200)), (ImageProbe{300, 200}));

  Bytes macpaint(600, 0);  // a bare file: its 512-byte header, then data
  macpaint[3] = 2;
  // MacPaint pictures have one fixed size, 576 x 720, and these bytes state none. The capitals in
  // the name check that the extension's case does not matter.
  EXPECT_EQ(probe_of(macpaint, options_for("a.PNTG")), (ImageProbe{576, 720}));

  // TGA: type 2, depth 24; bits 6 and 7 of the descriptor must be clear.
  Bytes tga(18 + 3 * 4 * 3, 0);
  tga[2] = 2, tga[12] = 4, tga[14] = 3, tga[16] = 24;
  // 0x20 is bit 5, the top-left origin, which is allowed; 0x40 below is bit 6 and makes the same
  // header invalid. Naming the format keeps detection out of both checks.
  tga[17] = 0x20;
  EXPECT_EQ(*probe_by_format(tga, ImageFormat::Tga, 0), (StoredSize{4, 3}));
  tga[17] = 0x40;
  EXPECT_EQ(error_text(probe_by_format(tga, ImageFormat::Tga, 0)), text_of(ImageMsg::DecodeTgaInvalidHeader));
}

TEST_F(DispatchTest, TiffPagesAndOrientation) {
  const Bytes pages = fixture_in("VELK_FIXTURES_IMAGE_ICC", "pages.tif");
  EXPECT_EQ(probe_of(pages, options_for("p.tif", 1)), (ImageProbe{24, 16}));
  EXPECT_EQ(error_text(probe_image(pages, options_for("p.tif", 2))), text_of(ImageMsg::DecodeTiffPageDoesNot));

  const Bytes turned = dispatch_fixture("right-top.tif");
  EXPECT_EQ(read_orientation(turned, ImageFormat::Tiff, 0), 6);
  // The stored picture is 24 x 16. Orientation 6 is a quarter turn, so the probe reports the sides
  // as shown, swapped.
  EXPECT_EQ(probe_of(turned), (ImageProbe{16, 24}));
  EXPECT_EQ(read_orientation(dispatch_fixture("upright.tif"), ImageFormat::Tiff, 0), 1);
  // Pages count from 0 here. A missing page reads as upright rather than as an error, unlike the
  // probe of a missing page above.
  EXPECT_EQ(read_orientation(turned, ImageFormat::Tiff, 1), 1);  // no such page
  // With the switch off the orientation itself reads as 1, and the probe then gives the stored
  // sides unswapped.
  image_switches().exif_orientation = false;
  EXPECT_EQ(read_orientation(turned, ImageFormat::Tiff, 0), 1);
  EXPECT_EQ(probe_of(turned), (ImageProbe{24, 16}));
}

TEST_F(DispatchTest, PhotoCdOrientationBits) {
  Bytes pcd(4096, 0);
  std::copy_n("PCD_IPI", 7, pcd.begin() + 2048);
  const Orientation want[4] = {1, 8, 3, 6};
  for (uint8_t bits = 0; bits < 4; ++bits) {
    // Only the low two bits choose the orientation; the high bits are set to show that they are
    // ignored.
    pcd[0xE02] = uint8_t(0xF0 | bits);
    EXPECT_EQ(read_orientation(pcd, ImageFormat::PhotoCd, 0), want[bits]);
  }
  pcd[0xE02] = 1;
  EXPECT_EQ(probe_of(pcd), (ImageProbe{512, 768}));  // Base, turned
  // 3586 is 0xE02, so the file ends just before the orientation byte and the answer falls back to
  // upright.
  EXPECT_EQ(read_orientation(Bytes(pcd.begin(), pcd.begin() + 3586), ImageFormat::PhotoCd, 0), 1);
}

// A stand-in decoder for files of 8 x 4 stored pixels: pixel (x, y) has blue
// x + 10 y; it records what the dispatch handed it.
struct Seen {
  int calls = 0;
  DecodeTarget target;
  DecodeContext context;
  // An input, unlike the fields above: a test sets it before decoding, and decode_8x4 returns it
  // as an orientation the decoder found by itself.
  Orientation own_orientation = 1;
};
Seen seen;

// Ignores the bytes, so a file detected as the overridden format counts as 8 x 4 whatever it
// really holds.
Result<StoredSize, ImageError> probe_8x4(std::span<const uint8_t>, uint64_t) { return StoredSize{8, 4}; }

Result<DecodedImage, ImageError> decode_8x4(std::span<const uint8_t>, const DecodeCall& call) {
  ++seen.calls;
  seen.target = call.target;
  seen.context = call.context;
  DecodedImage img;
  img.stored_width = img.full_width = 8;
  img.stored_height = img.full_height = 4;
  // Fills all channels with 255; the loop then changes only blue, the first byte of each pixel.
  // Alpha stays 255, in keeping with the opaque flag.
  img.pixels.resize(8 * 4 * 4, 255);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 8; ++x) img.pixels[(y * 8 + x) * 4] = uint8_t(x + 10 * y);
  img.opaque = true;
  img.pending_orientation = seen.own_orientation;
  return img;
}

TEST_F(DispatchTest, OrientationSixSwapsTheTargetAndIsLeftPending) {
  // The file's real bytes still matter: detection and the Exif orientation read them, while the
  // override replaces only the probe and the decode.
  const Bytes jpeg = fixture_in("VELK_FIXTURES_IMAGE_EXIF", "be-6.jpg");
  const ScopedFormatOverride stand_in(ImageFormat::Jpeg, probe_8x4, decode_8x4);
  seen = Seen{};
  EXPECT_EQ(probe_of(jpeg), (ImageProbe{4, 8}));
  // The target is given for the picture as shown. The decoder works on stored pixels, a quarter
  // turn away, so 800 x 600 must reach it as 600 x 800.
  const auto img = decode_image(jpeg, {}, DecodeTarget{1, 800, 600});
  ASSERT_TRUE(img) << error_text(img);
  EXPECT_EQ(seen.target.fit, 1u);
  EXPECT_EQ(seen.target.width, 600u);
  EXPECT_EQ(seen.target.height, 800u);
  EXPECT_EQ(seen.context.canvas.file_size, jpeg.size());
  EXPECT_EQ(seen.context.canvas.content_hash, decode_content_hash(jpeg));
  EXPECT_EQ(seen.context.copy_target.width, 600u);
  EXPECT_EQ(img->pending_orientation, 6);
  EXPECT_EQ(img->stored_width, 8u);

  const auto upright = decode_oriented(jpeg, {}, DecodeTarget{});
  ASSERT_TRUE(upright);
  EXPECT_EQ(upright->pending_orientation, 1);
  EXPECT_EQ(upright->stored_width, 4u);
  EXPECT_EQ(upright->stored_height, 8u);
  EXPECT_EQ(upright->full_width, 4u);
  // Stored pixel (0, 3) has blue 0 + 10 x 3 = 30 and moves to the top left; stored (0, 0), with
  // blue 0, moves to the top right.
  EXPECT_EQ(pixel(*upright, 0, 0)[0], 30) << "top-left is the stored bottom-left";
  EXPECT_EQ(pixel(*upright, 3, 0)[0], 0);

  seen.own_orientation = 2;
  // The decoder's mirror (2) applies first and the file's quarter turn (6) second, which makes 7.
  // The opposite order would make 5.
  EXPECT_EQ(decode_image(jpeg, {}, DecodeTarget{})->pending_orientation, 7);
}

TEST_F(DispatchTest, ComposedOrientationEqualsBothTransformsInTurn) {
  const uint32_t w = 3, h = 2;
  // All 24 bytes differ and the sides are unequal, so a misplaced pixel or an unswapped side shows
  // up in the comparison.
  PixelBytes px(w * h * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i);
  for (Orientation d = 1; d <= 8; ++d)
    for (Orientation o = 1; o <= 8; ++o) {
      const PixelBytes first = d == 1 ? px : orient_bgra8_pixels(d, px, w, h);
      // Orientations 5 to 8 swap the sides, so the second transform needs the size of the first
      // one's output.
      const uint32_t w1 = d >= 5 ? h : w, h1 = d >= 5 ? w : h;
      const PixelBytes both = o == 1 ? first : orient_bgra8_pixels(o, first, w1, h1);
      const Orientation c = compose_orientation(d, o);
      const PixelBytes once = c == 1 ? px : orient_bgra8_pixels(c, px, w, h);
      EXPECT_EQ(both, once) << "decoder " << int(d) << ", declared " << int(o);
    }
}

TEST_F(DispatchTest, SizeIsCheckedBeforeTheDecoderRuns) {
  const ScopedFormatOverride gif(ImageFormat::Gif, probe_gif_screen, decode_8x4);
  seen = Seen{};
  // 900 million pixels are far fewer than the 2^36 the probe accepts in DeclaredSizeLimits, so
  // decoding has a tighter limit of its own.
  EXPECT_TRUE(testing::same_message(testing::failure_of(decode_image(gif_header(30000, 30000), {}, {})),
                                    size_error(ImageMsg::DecodeImageTooLargeX, 30000, 30000)));
  EXPECT_EQ(seen.calls, 0);
  // PNG decoders check sizes themselves (they can decode reduced).
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  png.resize(40, 0);
  const ScopedFormatOverride png_stand_in(ImageFormat::Png, probe_8x4, decode_8x4);
  EXPECT_TRUE(decode_image(png, {}, {}));
  // The count was still 0 after the refused GIF, so 1 is the PNG decode alone.
  EXPECT_EQ(seen.calls, 1);

  // A real decoder: an SGI header declaring 30000 x 30000.
  Bytes sgi(512, 0);
  sgi[0] = 0x01, sgi[1] = 0xDA, sgi[3] = 1, sgi[5] = 3;
  // SGI numbers are stored high byte first: 30000 is 0x75, 0x30. The file is only the 512-byte
  // header, so an attempt to read pixels would give a different error.
  sgi[6] = 30000 >> 8, sgi[7] = 30000 & 255, sgi[8] = 30000 >> 8, sgi[9] = 30000 & 255, sgi[11] = 3;
  EXPECT_TRUE(testing::same_message(testing::failure_of(decode_image(sgi, {}, {})),
                                    size_error(ImageMsg::DecodeImageTooLargeX, 30000, 30000)));
}

TEST_F(DispatchTest, FormatsWithoutADecoderAreUnsupported) {
  // Held as an optional to compare with error_id, which gives nullopt for success or a codec's own
  // error; either one fails the check.
  const std::optional<ImageMsg> unsupported = ImageMsg::DecodeUnsupportedFormat;
  EXPECT_EQ(error_id(decode_image(bytes_of("nothing we know"), options_for("x.pict"), {})), unsupported);
  EXPECT_EQ(error_id(decode_by_format(gif_header(10, 10), ImageFormat::SystemDecoded, 1, DecodeCall{})), unsupported);
  EXPECT_EQ(error_id(probe_by_format(gif_header(10, 10), ImageFormat::SystemDecoded, 0)), unsupported);
}

TEST_F(DispatchTest, DdsTexturesReachTheirDecoder) {
  // Detected, probed and decoded: a 10 x 10 file whose headers say no more
  // than the sizes gets the reader's error.
  Bytes dds(128, 0);
  dds[0] = 'D', dds[1] = 'D', dds[2] = 'S', dds[3] = ' ';
  // Height at byte 12 and width at byte 16, low byte first. The probe needs no more, while the
  // decoder also wants the structure size, still 0 here.
  dds[12] = 10, dds[16] = 10;
  EXPECT_TRUE(probe_by_format(dds, ImageFormat::Dds, 0));
  EXPECT_EQ(error_text(decode_image(dds, {}, {})), "DDS: Invalid Field: Header struct size");
  // A 10 x 10 A8R8G8B8 file decodes.
  dds[4] = 124, dds[76] = 32, dds[80] = 0x41, dds[88] = 32;
  // The masks are 32-bit little-endian fields at 92, 96, 100 and 104, so 0xFF at 94, 97, 100 and
  // 107 selects red, green, blue and alpha.
  dds[94] = 0xFF, dds[97] = 0xFF, dds[100] = 0xFF, dds[107] = 0xFF;
  // Keeps the header and adds 10 x 10 pixels of 4 bytes, all 0x80. Premultiplied, 128 x 128 / 255
  // is about 64, or 0x40.
  dds.resize(128 + 400, 0x80);
  auto img = decode_image(dds, {}, {});
  ASSERT_TRUE(img) << img.error().text;
  EXPECT_EQ(img->stored_width, 10u);
  EXPECT_EQ(img->pixels[0], 0x40);  // 0x80 premultiplied by 0x80
}

TEST_F(DispatchTest, ContentHashReadsTheHeadAndTheTail) {
  Bytes a(10, 1), b = a;
  b.back() = 2;
  EXPECT_NE(decode_content_hash(a), decode_content_hash(b));
  Bytes big(200 * 1024, 3), other = big;
  other[100 * 1024] = 4;
  // A change in the middle of a large file goes unnoticed, so equal hashes do not prove equal
  // files.
  EXPECT_EQ(decode_content_hash(big), decode_content_hash(other));
  // The first byte of the last 64 KiB, which pins where the tail begins.
  other[200 * 1024 - 65536] = 4;
  EXPECT_NE(decode_content_hash(big), decode_content_hash(other));
  EXPECT_EQ(decode_content_hash({}), kFnvOffsetBasis);
  // The second argument is the seed: the tail's hash continues from the head's. In a file this
  // short both cover all the bytes.
  EXPECT_EQ(decode_content_hash(a), fnv1a64(a, fnv1a64(a)));  // short files twice over
}

// A flat Radiance HDR file of grey pixels, each given as mantissa and exponent.
Bytes grey_hdr(std::initializer_list<std::pair<uint8_t, uint8_t>> pixels) {
  Bytes b = bytes_of("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X ");
  append(b, std::to_string(pixels.size()));
  append(b, "\n");
  // Equal mantissas make grey, with the value m / 256 x 2^(e - 128): (128, 131) is 0.5 x 8 = 4.0
  // and (128, 129) is 1.0. Radiance does not run-length code rows under 8 pixels, so these short
  // rows can be stored plain.
  for (auto [m, e] : pixels) b.insert(b.end(), {m, m, m, e});
  return b;
}

TEST_F(DispatchTest, HdrPicturesAreToneMappedToTheirPeak) {
  // 4.0 is the peak; 1.0 then renders at (1 + 1/16) / (1 + 1).
  const Bytes file = grey_hdr({{128, 131}, {128, 129}});
  const auto mapped = decode_image(file, {}, {});
  ASSERT_TRUE(mapped);
  // The curve is x (1 + x / peak²) / (1 + x). For x = 1 and peak 4 that is 1.0625 / 2 = 0.53125,
  // about 193 in sRGB, hence the bound of 200 below.
  const uint8_t want_one = uint8_t(linear_to_srgb8(0.53125f, 0, 0));
  EXPECT_NEAR(pixel(*mapped, 1, 0)[1], want_one, 1);
  EXPECT_LT(pixel(*mapped, 1, 0)[1], 200);
  EXPECT_EQ(pixel(*mapped, 0, 0), bgra(255, 255, 255, 255));  // 4 x 0.25
  EXPECT_TRUE(mapped->half_plane);
  // The plane has four halves per pixel, so index 4 is the first channel of the second pixel. It
  // still holds linear 1.0; tone mapping changed only the 8-bit pixels.
  EXPECT_EQ(half_to_float((*mapped->half_plane)[4]), 1.0f) << "the plane stays";

  image_switches().sdr_rendering = 0;
  // Without the rendering 1.0 is already full white, so it can no longer be told from the 4.0
  // beside it.
  EXPECT_EQ(pixel(*decode_image(file, {}, {}), 1, 0), bgra(255, 255, 255, 255));

  image_switches().sdr_rendering = 1;  // a peak of at most 1.0 changes nothing
  const Bytes dim = grey_hdr({{128, 129}, {128, 128}});
  // The direct decoder call skips the tone mapping, which makes its pixels the untouched reference
  // for values 1.0 and 0.5.
  EXPECT_EQ(decode_image(dim, {}, {})->pixels, run_format_decoder(ImageFormat::RadianceHdr, dim, {})->pixels);
}

TEST(UnpremultiplyHalfPixel, DividesByAlpha) {
  const std::array<uint16_t, 4> half = {float_to_half(0.25f), float_to_half(0.5f), float_to_half(0.125f),
                                        float_to_half(0.5f)};
  // 0.25, 0.5 and 0.125 over alpha 0.5 give 0.5, 1 and 0.25. Halves and floats hold these values
  // exactly, so exact comparison works.
  EXPECT_EQ(unpremultiply_half_pixel(half), (std::array<float, 3>{0.5f, 1.0f, 0.25f}));
  const std::array<uint16_t, 4> clear = {float_to_half(0.25f), float_to_half(0.5f), 0, 0};
  // With alpha 0 there is nothing to divide by: the result is black, not infinity, even though the
  // colours are not zero.
  EXPECT_EQ(unpremultiply_half_pixel(clear), (std::array<float, 3>{0, 0, 0}));
}

}  // namespace dispatch_test
}  // namespace velk::image
