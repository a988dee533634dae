// Header readers of the PSD, OpenEXR, Photo CD, DPX and Cineon formats, the
// BPG length limit, and the HEIF item geometry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/decode/bpg_header.h"
#include "image/decode/exr_header.h"
#include "image/decode/film_scan_header.h"
#include "image/decode/heif_geometry.h"
#include "image/decode/pcd_header.h"
#include "image/decode/psd_header.h"
#include "image/messages.h"
#include "image/tests/error_checks.h"

namespace velk::image {
namespace header_probes_test {

using Bytes = std::vector<uint8_t>;

// Writes the low `width` bytes of v at `at`. The buffer grows with zeros when it is too short and
// never shrinks, so gaps between fields read as zero and fields can be set in any order. For
// 0x0102 in two bytes, big endian gives 01 02 and little endian 02 01.
void put(Bytes& b, size_t at, uint64_t v, int width, bool be) {
  if (b.size() < at + width) b.resize(at + width, 0);
  for (int i = 0; i < width; ++i) b[at + i] = uint8_t(v >> (be ? 8 * (width - 1 - i) : 8 * i));
}
// Grows the buffer as put does, but adds no terminating zero.
void put_text(Bytes& b, size_t at, std::string_view s) {
  if (b.size() < at + s.size()) b.resize(at + s.size(), 0);
  std::copy(s.begin(), s.end(), b.begin() + at);
}

TEST(BpgUe7Limited, RefusesTwoToTheThirty) {
  // Each byte carries seven bits, highest first, and its top bit says that another follows. Here 4
  // << 28 is 2^30; in the second array 3 << 28 plus 28 one bits is 2^30 - 1. Both take five bytes,
  // so the value must be checked and not the length.
  const Bytes at_limit = {0x84, 0x80, 0x80, 0x80, 0x00};  // 2^30
  const Bytes below = {0x83, 0xFF, 0xFF, 0xFF, 0x7F};     // 2^30 - 1
  ByteReader a(at_limit), b(below);
  auto refused = read_bpg_ue7_limited(a);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().id, ImageMsg::DecodeBpgHeaderCorrupt);
  auto passed = read_bpg_ue7_limited(b);
  ASSERT_TRUE(passed);
  EXPECT_EQ(*passed, (1u << 30) - 1);
  EXPECT_EQ(b.position(), 5u);
}

// Builds the 26 bytes of the fixed header. Bytes 6 to 11 are not written and stay zero. Height
// comes before width, and the two differ, so a reader that swaps them fails.
Bytes psd_header(uint16_t version) {
  Bytes b;
  put_text(b, 0, "8BPS");
  put(b, 4, version, 2, true);
  put(b, 12, 4, 2, true);
  put(b, 14, 300, 4, true);  // height
  put(b, 18, 70000, 4, true);
  put(b, 22, 16, 2, true);
  put(b, 24, 3, 2, true);
  return b;
}

TEST(PsdHeader, FieldsVersionAndTruncation) {
  Bytes file = psd_header(2);
  // A byte beyond the header lets the position check below show that the reader stops at 26 and
  // does not run to the end of the input.
  file.push_back(0xAB);
  ByteReader r(file);
  auto h = parse_psd_header(r);
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->psb);
  EXPECT_EQ(h->channels, 4u);
  EXPECT_EQ(h->width, 70000u);
  EXPECT_EQ(h->height, 300u);
  EXPECT_EQ(h->depth, 16);
  EXPECT_EQ(h->color_mode, 3);
  EXPECT_EQ(r.position(), 26u);

  Bytes v3 = psd_header(3);
  ByteReader r3(v3);
  // Version 3 is accepted and read as the plain format: the dereference needs a successful result,
  // and only version 2 is expected to set psb here.
  EXPECT_FALSE(parse_psd_header(r3)->psb);

  Bytes cut = psd_header(1);
  cut.pop_back();
  ByteReader rc(cut);
  auto truncated = parse_psd_header(rc);
  ASSERT_FALSE(truncated);
  EXPECT_EQ(truncated.error().id, ImageMsg::DecodePsdFileTruncated);
}

// One attribute: name, type, size, value.
void attribute(Bytes& b, std::string_view name, std::string_view type, const Bytes& value) {
  b.insert(b.end(), name.begin(), name.end());
  b.push_back(0);
  b.insert(b.end(), type.begin(), type.end());
  b.push_back(0);
  // Writing at b.size() appends. The four-byte little-endian size must match the value, because a
  // reader finds the next attribute by it.
  put(b, b.size(), value.size(), 4, false);
  b.insert(b.end(), value.begin(), value.end());
}
// The order is left, top, right, bottom, with the last two inside the window. The cast keeps the
// two's complement bits, so -10 is stored as F6 FF FF FF.
Bytes box2i(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  Bytes v;
  for (int32_t n : {x0, y0, x1, y1}) put(v, v.size(), uint32_t(n), 4, false);
  return v;
}
// The low byte of `version` is the version number and the bits above it are flags, so 0x1002 is
// version 2 with several parts. The flag also decides the layout: such a file needs one more zero
// byte after its last header to end the list.
Bytes exr(uint32_t version, std::vector<Bytes> headers) {
  Bytes b;
  put(b, 0, kExrMagic, 4, false);
  put(b, 4, version, 4, false);
  for (const auto& h : headers) {
    b.insert(b.end(), h.begin(), h.end());
    b.push_back(0);  // end of the header's attributes
  }
  if (version & 0x1000) b.push_back(0);  // end of the header list
  b.resize(b.size() + 8, 0);              // offset table
  return b;
}
Bytes exr_part(const Bytes& window) {
  Bytes h;
  attribute(h, "compression", "compression", {0});
  attribute(h, "dataWindow", "box2i", window);
  return h;
}
ImageError exr_text(std::string_view text) { return codec_error("EXR", text); }

TEST(ExrHeader, SizeOfTheFirstPart) {
  // Both ends of the window count: 89 - (-10) + 1 = 100 and 54 - 5 + 1 = 50. The origin away from
  // zero catches a reader that takes the maximum for the size.
  auto single = read_exr_header(exr(0x2, {exr_part(box2i(-10, 5, 89, 54))}));
  ASSERT_TRUE(single) << single.error().text;
  EXPECT_EQ(*single, (ImageSize{100, 50}));
  auto tile = read_exr_header(exr(0x202, {exr_part(box2i(0, 0, 7, 3))}));
  ASSERT_TRUE(tile) << tile.error().text;
  EXPECT_EQ(*tile, (ImageSize{8, 4}));
  // The second part is 2 x 2, so a reader that lets later parts overwrite the first would not give
  // 32 x 16.
  auto multi = read_exr_header(exr(0x1002, {exr_part(box2i(0, 0, 31, 15)), exr_part(box2i(0, 0, 1, 1))}));
  ASSERT_TRUE(multi) << multi.error().text;
  EXPECT_EQ(*multi, (ImageSize{32, 16}));
}

TEST(ExrHeader, Refusals) {
  Bytes good = exr(0x2, {exr_part(box2i(0, 0, 7, 3))});
  Bytes bad_magic = good;
  bad_magic[0] ^= 1;
  Bytes cut = good;
  // Magic and version take 8 bytes and the name "compression" with its zero 12 more. A cut at 30
  // leaves ten letters of the type name and no zero to end it.
  cut.resize(30);
  Bytes cut_value = good;
  // The 8 bytes are the offset table and the 1 is the zero that ends the header. Taking 10 more
  // leaves 6 of the value's 16 bytes.
  cut_value.resize(cut_value.size() - 8 - 1 - 10);  // inside the data window's value
  // The version words combine flags: 0xA02 is 0x800 + 0x200 + 2, and 0x1202 is 0x1000 + 0x200 + 2.
  // Each flag may be valid alone, but the pair is refused. The inverted window runs from 5 to 4,
  // which would otherwise count as a width of 0.
  const struct {
    const char* what;
    Bytes file;
    ImageError error;
  } cases[] = {
      {"magic", bad_magic, exr_text("file identifier missing")},
      {"three bytes", Bytes{0x76, 0x2F, 0x31}, exr_text("file identifier missing")},
      {"new flags", exr(0x2002, {exr_part(box2i(0, 0, 1, 1))}), exr_text("too new file feature flags")},
      {"version 1", exr(0x1, {exr_part(box2i(0, 0, 1, 1))}), exr_text("file versions other than 2.0 are not supported")},
      {"tile and deep", exr(0xA02, {exr_part(box2i(0, 0, 1, 1))}), exr_text("file feature flags")},
      {"tile and multi-part", exr(0x1202, {exr_part(box2i(0, 0, 1, 1))}), exr_text("file feature flags")},
      {"cut in a name", cut, exr_text("reference to missing bytes")},
      {"cut in a value", cut_value, exr_text("reference to missing bytes")},
      {"no parts", exr(0x1002, {}), image_error(ImageMsg::DecodeExrNoLayers)},
      {"inverted window", exr(0x2, {exr_part(box2i(5, 0, 4, 3))}), exr_text("invalid data window attribute")},
  };
  for (const auto& c : cases) {
    auto r = read_exr_header(c.file);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().text, c.error.text) << c.what;
  }
}

// The seven letters at 2048 end at 2055, the smallest size that keeps them whole. A file that
// short has no attribute byte, hence the size test before the write.
Bytes pcd(size_t size, uint8_t attributes) {
  Bytes b(size, 0);
  put_text(b, 2048, "PCD_IPI");
  if (size > kPhotoCdAttributeOffset) b[kPhotoCdAttributeOffset] = attributes;
  return b;
}

TEST(PhotoCdHeader, LargestStoredLevel) {
  // The table pins two rules. 0x08 wins over 0x04 when both are set, and the low two bits do not
  // affect the size. The attribute is believed only from 794625 bytes on; one byte less gives 768
  // x 512 even with 0x0C.
  const struct {
    size_t size;
    uint8_t attributes;
    ImageSize want;
  } cases[] = {
      {2055, 0, {768, 512}},
      {794624, 0x0C, {768, 512}},  // too short for more than Base
      {794625, 0x0C, {3072, 2048}},
      {794625, 0x08, {3072, 2048}},
      {794625, 0x04, {1536, 1024}},
      {794625, 0x03, {768, 512}},  // orientation bits only
  };
  for (const auto& c : cases) {
    auto r = parse_pcd_header(pcd(c.size, c.attributes));
    ASSERT_TRUE(r) << c.size;
    EXPECT_EQ(*r, c.want) << c.size << " " << int(c.attributes);
  }
  Bytes wrong = pcd(4000, 0);
  wrong[2050] = 'X';
  for (const Bytes& bad : {pcd(2055, 0), wrong}) {
    Bytes file = bad;
    // Only the first of the two files has this size. Losing a byte cuts the last letter of the
    // signature, while the 4000-byte file keeps its length and has a wrong letter inside.
    if (file.size() == 2055) file.pop_back();
    auto r = parse_pcd_header(file);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().id, ImageMsg::DecodePcdInvalidHeader);
  }
}

// The refusal tests change one field of these defaults at a time, so each error has a single
// cause.
struct DpxFields {
  bool be = true;
  uint32_t width = 64, height = 32;
  uint8_t descriptor = 50, transfer = 2, depth = 10;
  uint16_t packing = 1, encoding = 0, orientation = 0;
  uint32_t low = 0, high = 0;
};
Bytes dpx(const DpxFields& f) {
  Bytes b(2048, 0);
  put_text(b, 0, f.be ? "SDPX" : "XPDS");
  // The data offset points past the 2048 bytes built here. The parser has to report it without
  // needing pixel data to be present.
  put(b, 4, 8192, 4, f.be);
  put(b, 768, f.orientation, 2, f.be);
  put(b, 772, f.width, 4, f.be);
  put(b, 776, f.height, 4, f.be);
  put(b, 784, f.low, 4, f.be);
  put(b, 792, f.high, 4, f.be);
  b[800] = f.descriptor;
  b[801] = f.transfer;
  b[803] = f.depth;
  put(b, 804, f.packing, 2, f.be);
  put(b, 806, f.encoding, 2, f.be);
  return b;
}

struct CineonFields {
  bool be = true;
  uint8_t channels = 3, depth = 10, interleave = 0, packing = 5, orientation = 0;
  uint32_t width = 40, height = 20;
};
Bytes cineon(const CineonFields& f) {
  Bytes b(712, 0);
  const uint8_t magic_be[] = {0x80, 0x2A, 0x5F, 0xD7};
  // A little-endian file has the four magic bytes reversed, which is how the parser learns the
  // byte order of the fields after them.
  for (int i = 0; i < 4; ++i) b[i] = f.be ? magic_be[i] : magic_be[3 - i];
  put(b, 4, 1024, 4, f.be);
  b[192] = f.orientation;
  b[193] = f.channels;
  b[198] = f.depth;
  put(b, 200, f.width, 4, f.be);
  put(b, 204, f.height, 4, f.be);
  b[680] = f.interleave;
  b[681] = f.packing;
  return b;
}

ImageError not_supported(std::string_view format, std::string_view what) {
  return format_image_message(ImageMsg::DecodeFilmScanNotSupported,
                              {{"format", std::string(format)}, {"what", std::string(what)}});
}
ImageError invalid(std::string_view format) {
  return format_image_message(ImageMsg::DecodeFilmScanInvalidHeader, {{"format", std::string(format)}});
}

TEST(FilmScanHeader, DpxFields) {
  DpxFields f;
  f.be = false;
  f.transfer = 3;
  // Beyond the largest orientation, 7. The expected answer is 7, so the value is clamped; masking
  // with 7 would give 4.
  f.orientation = 12;
  f.low = 100;
  f.high = 900;
  Bytes file = dpx(f);
  put_text(file, 1556, "Scanity HDR");
  auto h = parse_dpx_header(file);
  ASSERT_TRUE(h) << h.error().text;
  EXPECT_EQ(h->format, "DPX");
  EXPECT_FALSE(h->big_endian);
  EXPECT_EQ(h->width, 64u);
  EXPECT_EQ(h->height, 32u);
  EXPECT_EQ(h->data_offset, 8192u);
  EXPECT_EQ(h->orientation, 7);
  EXPECT_EQ(h->encoding, FilmScanEncoding::Logarithmic);
  EXPECT_EQ(h->black, 100.0f);
  EXPECT_EQ(h->white, 900.0f);
  EXPECT_TRUE(h->continuous_rows);

  // One bad limit discards both: low is still 100 and valid, yet black becomes 95. The file is
  // also built again without the device text, so continuous_rows turns false.
  f.high = 1024;  // above the 10-bit range: the printing-density defaults
  auto defaults = parse_dpx_header(dpx(f));
  ASSERT_TRUE(defaults);
  EXPECT_FLOAT_EQ(defaults->black, 95.0f);
  EXPECT_FLOAT_EQ(defaults->white, 685.0f);
  EXPECT_FALSE(defaults->continuous_rows);

  DpxFields linear;
  linear.descriptor = 6;
  linear.depth = 16;
  linear.packing = 0;
  Bytes laser = dpx(linear);
  put_text(laser, 160, "Lasergraphics Inc.");
  auto l = parse_dpx_header(laser);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->layout, FilmScanLayout::Single);
  EXPECT_EQ(l->encoding, FilmScanEncoding::Linear);
  // The low and high fields are zero here as well, but linear data does not get the 95 and 685
  // that logarithmic data falls back to.
  EXPECT_EQ(l->white, 0.0f);
  EXPECT_FALSE(l->continuous_rows);  // 16 bits
}

TEST(FilmScanHeader, CineonFields) {
  CineonFields f;
  f.be = false;
  f.depth = 12;
  f.packing = 5;
  f.orientation = 9;
  // The same entry point reads Cineon, telling the two formats apart by their magic.
  auto h = parse_dpx_header(cineon(f));
  ASSERT_TRUE(h) << h.error().text;
  EXPECT_EQ(h->format, "Cineon");
  EXPECT_FALSE(h->big_endian);
  // The stored packing is translated to the DPX numbering: 5 becomes 1 here and 6 becomes 2 below.
  EXPECT_EQ(h->packing, 1);
  EXPECT_EQ(h->orientation, 7);
  EXPECT_EQ(h->width, 40u);
  EXPECT_EQ(h->layout, FilmScanLayout::Rgb);
  // The default black of 95 is meant for 10 bits and is scaled to the sample range: 4095 / 1023 *
  // 95 is about 380.3 at 12 bits.
  EXPECT_FLOAT_EQ(h->black, 4095.0f / 1023 * 95);
  f.packing = 6;
  EXPECT_EQ(parse_dpx_header(cineon(f))->packing, 2);
}

TEST(FilmScanHeader, Refusals) {
  DpxFields p0;
  p0.packing = 0;
  DpxFields d100;
  d100.descriptor = 100;
  DpxFields enc;
  enc.encoding = 1;
  DpxFields zero;
  zero.height = 0;
  CineonFields four;
  four.channels = 4;
  CineonFields interleaved;
  interleaved.interleave = 2;
  CineonFields odd_packing;
  odd_packing.packing = 0;  // 256: 10 bits with packing 256
  Bytes short_dpx = dpx({});
  // One byte under the 2048 that a DPX header takes. The parser then tries Cineon, so the error
  // names Cineon although the file starts with the DPX magic.
  short_dpx.resize(2047);  // too short for DPX, no Cineon magic either
  const struct {
    const char* what;
    Bytes file;
    ImageError error;
  } cases[] = {
      {"10-bit packing 0", dpx(p0), not_supported("DPX", "10 bits with packing 0")},
      {"descriptor 100", dpx(d100), not_supported("DPX", "descriptor 100")},
      {"encoding", dpx(enc), not_supported("DPX", "encoding 1")},
      {"zero height", dpx(zero), invalid("DPX")},
      {"four channels", cineon(four), not_supported("Cineon", "4 channels")},
      {"interleave", cineon(interleaved), not_supported("Cineon", "interleave 2")},
      {"Cineon packing 0", cineon(odd_packing), not_supported("Cineon", "10 bits with packing 256")},
      {"short DPX", short_dpx, invalid("Cineon")},
      {"nothing", Bytes(4096, 0), invalid("Cineon")},
  };
  for (const auto& c : cases) {
    auto r = parse_dpx_header(c.file);
    ASSERT_FALSE(r) << c.what;
    EXPECT_TRUE(testing::same_message(r.error(), c.error)) << c.what;
  }
  Bytes cut_cineon = cineon({});
  // One byte less than the 712 that cineon() builds, with the magic still correct, so the length
  // alone must cause the refusal.
  cut_cineon.resize(711);
  EXPECT_TRUE(testing::same_message(parse_dpx_header(cut_cineon).error(), invalid("Cineon")));
}

TEST(HeifGeometry, OrientationFromTransforms) {
  // Transforms apply in list order, and swapping two can change the result: turn then mirror gives
  // 7, mirror then turn gives 5. Mirroring along both axes equals a half turn, 3. The aperture
  // between two rotations leaves the orientation alone, and 1 + 3 quarter turns come back to 1.
  const struct {
    std::vector<HeifTransform> transforms;
    Orientation want;
  } cases[] = {
      {{}, 1},
      {{HeifRotation{1}}, 8},  // a quarter turn anticlockwise
      {{HeifRotation{2}}, 3},
      {{HeifRotation{3}}, 6},
      {{HeifMirror{1}}, 2},
      {{HeifMirror{0}}, 4},
      {{HeifRotation{1}, HeifMirror{1}}, 7},  // turned, then mirrored left-right
      {{HeifMirror{1}, HeifRotation{1}}, 5},
      {{HeifRotation{1}, HeifMirror{0}}, 5},
      {{HeifMirror{0}, HeifMirror{1}}, 3},
      {{HeifRotation{1}, HeifCleanAperture{}, HeifRotation{3}}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(heif_orientation_from_transforms(c.transforms), c.want);
}

TEST(HeifGeometry, CleanApertureInTheDisplayedPicture) {
  // The values are four fractions: width, height, horizontal and vertical offset from the centre.
  // With zero offsets the window starts at (1000 - 500) / 2 = 250 and (800 - 400) / 2 = 200.
  const HeifCleanAperture centred{500, 1, 400, 1, 0, 1, 0, 1};
  const std::vector<HeifTransform> plain = {centred};
  EXPECT_EQ(heif_display_size(1000, 800, plain), (HeifDisplaySize{250, 200, 500, 400, 1}));

  // Turned a quarter anticlockwise the picture shows 800 x 1000; 500 x 400
  // there is 400 x 500 stored, centred.
  const std::vector<HeifTransform> turned = {HeifRotation{1}, centred};
  // In the displayed picture the window starts at (800 - 500) / 2 = 150 and (1000 - 400) / 2 =
  // 300. Turning back makes the stored y 150 and the stored x 1000 - 300 - 400 = 300.
  EXPECT_EQ(heif_display_size(1000, 800, turned), (HeifDisplaySize{300, 150, 400, 500, 8}));

  // An offset of +10 (20/2) moves the window right in the displayed picture;
  // mirrored left-right that is to the left in stored pixels.
  const std::vector<HeifTransform> mirrored = {HeifMirror{1}, HeifCleanAperture{500, 1, 400, 1, 20, 2, 0, 1}};
  // Displayed, the left edge is 250 + 10 = 260. Mirrored back it is 1000 - 260 - 500 = 240.
  EXPECT_EQ(heif_display_size(1000, 800, mirrored), (HeifDisplaySize{240, 200, 500, 400, 2}));

  const std::vector<HeifTransform> nested = {centred, HeifCleanAperture{100, 1, 80, 1, uint32_t(-50), 1, 0, 1}};
  // The second aperture is measured inside the first, not in the whole picture. Its left edge is
  // 250 + (500 - 100) / 2 - 50 = 400 and its top is 200 + (400 - 80) / 2 = 360. The offset field
  // is unsigned but read as signed.
  EXPECT_EQ(heif_display_size(1000, 800, nested), (HeifDisplaySize{400, 360, 100, 80, 1}));
}

TEST(HeifGeometry, UnfitApertureIsSkipped) {
  // The edges are exact. An offset of 251 ends the window at 250 + 251 + 500 = 1001, one pixel too
  // far, and -251 starts it at -1. An offset of 1/2 would start it at 250.5, which is refused and
  // not rounded.
  const HeifCleanAperture cases[] = {
      {1001, 2, 400, 1, 0, 1, 0, 1},  // width not whole
      {500, 0, 400, 1, 0, 1, 0, 1},   // zero denominator
      {500, 1, 400, 1, 0, 0, 0, 1},
      {1, 2, 400, 1, 0, 1, 0, 1},     // numerator below denominator
      {1200, 1, 400, 1, 0, 1, 0, 1},  // wider than the picture
      {500, 1, 400, 1, 251, 1, 0, 1}, // pushed past the right edge
      {500, 1, 400, 1, 1, 2, 0, 1},   // left edge not whole
      {500, 1, 400, 1, uint32_t(-251), 1, 0, 1},  // past the left edge
      {500, 1, 400, 1, 0x7FFFFFFF, 1, 0, 1},
  };
  for (const auto& a : cases) {
    const std::vector<HeifTransform> t = {a};
    // A skipped aperture is not an error: the whole 1000 x 800 picture is shown.
    EXPECT_EQ(heif_display_size(1000, 800, t), (HeifDisplaySize{0, 0, 1000, 800, 1}))
        << a.width_n << "/" << a.width_d << " " << a.horiz_off_n << "/" << a.horiz_off_d;
  }
}

}  // namespace header_probes_test
}  // namespace velk::image
