// JPEG XR: JxrEncApp files in several pixel formats against the encoder's
// input, float and half files written here, and the layout rules.
#include "image/decode/jxr.h"

#include "image/icc.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "image/half_float.h"
#include "image/tests/fixtures.h"
#include "image/tests/raster_fixtures.h"
#include "kit/core/byte_reader.h"
#include "kit/core/os.h"

namespace velk::image {
namespace jxr_test {

using namespace testing;
using testing::bytes_of;

std::string jxr_dir() { return fixtures::fixture_folder("VELK_FIXTURES_IMAGE_JXR"); }

Bytes jxr_fixture(const std::string& name) { return fixtures::read_fixture("VELK_FIXTURES_IMAGE_JXR", name); }

// Every pixel within `tolerance` of the straight RGBA reference, premultiplied.
void expect_close(const std::string& name, int tolerance) {
  SCOPED_TRACE(name);
  const DecodedImage img = decoded(decode_jxr, jxr_fixture(name));
  const Bytes want = jxr_fixture(name + ".rgba");
  ASSERT_EQ(img.pixels.size(), want.size());
  int worst = 0;
  for (size_t i = 0; i < want.size(); i += 4) {
    uint8_t expect[4];
    detail::store_rgba(expect, want[i], want[i + 1], want[i + 2], want[i + 3]);
    for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(int(img.pixels[i + k]) - int(expect[k])));
  }
  EXPECT_LE(worst, tolerance);
  EXPECT_FALSE(img.half_plane);
}

TEST(Jxr, ToolFilesMatchTheirSources) {
  ASSERT_FALSE(jxr_dir().empty()) << "VELK_FIXTURES_IMAGE_JXR is not set";
  expect_close("bgr24.jxr", 0);
  expect_close("grey8.jxr", 0);
  expect_close("grey16.jxr", 1);
  expect_close("rgb48.jxr", 1);
  expect_close("bgra32.jxr", 1);
  expect_close("bw.jxr", 0);
}

TEST(Jxr, BilevelPolarityInvertsTheBits) {
  // The same bits stored with "0 = white": the picture's negative.
  const DecodedImage plain = decoded(decode_jxr, jxr_fixture("bw.jxr"));
  const DecodedImage inverted = decoded(decode_jxr, jxr_fixture("bw-inverted.jxr"));
  ASSERT_EQ(plain.pixels.size(), inverted.pixels.size());
  size_t wrong = 0;
  for (size_t i = 0; i < plain.pixels.size(); i += 4) wrong += plain.pixels[i] != uint8_t(255 - inverted.pixels[i]);
  EXPECT_EQ(wrong, 0u);
}

TEST(Jxr, ColourContextIsTheIccProfile) {
  // JxrEncApp writes no colour context: none, through the bridge's size query.
  EXPECT_FALSE(extract_icc_profile(jxr_fixture("bgr24.jxr"), DecodeOptions{}));
  EXPECT_FALSE(extract_icc_profile(bytes_of("II\xBC\x01garbage"), DecodeOptions{}));
}

TEST(Jxr, RgbeMantissasAndExponents) {
  const DecodedImage img = decoded(decode_jxr, jxr_fixture("rgbe.jxr"));
  ASSERT_TRUE(img.half_plane);
  const auto half = [&](size_t px, int c) { return half_to_float((*img.half_plane)[px * 4 + size_t(c)]); };
  EXPECT_FLOAT_EQ(half(0, 0), 128.0f / 128.0f);  // e 129: x 2^-7
  // The encoder renormalises (16, 32, 48, e 136) to (66, 130, 194, e 134):
  // the mantissas times 2^(e - 136).
  EXPECT_FLOAT_EQ(half(1, 2), 194.0f / 4.0f);
  EXPECT_EQ(half(2, 0), 0.0f);                   // e 0: black
  EXPECT_EQ(pixel(img, 2, 0), bgra(0, 0, 0, 255));
  EXPECT_EQ(pixel(img, 1, 0), bgra(255, 255, 255, 255));
}

// A little-endian TIFF of one row of float samples (16-bit half or 32-bit),
// for JxrEncApp, which reads float TIFFs for its half and float formats.
Bytes float_tiff(int bits, int channels, const std::vector<float>& values) {
  Bytes data;
  for (float v : values) {
    if (bits == 16) {
      const uint16_t h = float_to_half(v);
      data.insert(data.end(), {uint8_t(h), uint8_t(h >> 8)});
    } else {
      uint32_t u;
      std::memcpy(&u, &v, 4);
      data.insert(data.end(), {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)});
    }
  }
  const auto width = uint32_t(values.size() / size_t(channels));
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  std::vector<Entry> e = {{256, 3, 1, width}, {257, 3, 1, 1}, {258, 3, uint32_t(channels), 0},
                          {259, 3, 1, 1}, {262, 3, 1, channels >= 3 ? 2u : 1u}, {273, 4, 1, 0},
                          {277, 3, 1, uint32_t(channels)}, {278, 3, 1, 1}, {279, 4, 1, uint32_t(data.size())},
                          {284, 3, 1, 1}, {339, 3, uint32_t(channels), 0}};
  if (channels == 2 || channels == 4) e.insert(e.begin() + 10, Entry{338, 3, 1, 2});
  const uint32_t arrays = 8 + 2 + uint32_t(e.size()) * 12 + 4;
  const uint32_t pixels_at = arrays + 4 * uint32_t(channels);
  Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0, uint8_t(e.size()), 0};
  const auto put16 = [&b](uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  const auto put32 = [&b](uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); };
  for (const Entry& x : e) {
    put16(x.tag), put16(x.type), put32(x.count);
    uint32_t v = x.value;
    if (x.tag == 258 || x.tag == 339) {
      const uint32_t each = x.tag == 258 ? uint32_t(bits) : 3;
      if (channels <= 2) v = channels == 1 ? each : each | each << 16;
      else v = arrays + (x.tag == 258 ? 0 : 2 * uint32_t(channels));
    }
    if (x.tag == 273) v = pixels_at;
    put32(v);
  }
  put32(0);
  for (int i = 0; i < channels; ++i) put16(uint32_t(bits));
  for (int i = 0; i < channels; ++i) put16(3);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Bytes encode(const Bytes& tiff, int format) {
  const std::string base = os::temp_dir() + "/velk-jxr-" + std::to_string(os::process_id()) + "-" + std::to_string(format);
  EXPECT_TRUE(os::write_file_atomic(base + ".tif", tiff));
  EXPECT_EQ(std::system(("JxrEncApp -i '" + base + ".tif' -o '" + base + ".jxr' -c " + std::to_string(format) +
                         " >/dev/null 2>&1")
                            .c_str()),
            0);
  auto out = os::read_file(base + ".jxr");
  std::remove((base + ".tif").c_str());
  std::remove((base + ".jxr").c_str());
  return out ? *out : Bytes{};
}

TEST(Jxr, HalfFloatKeepsItsRangeInThePlane) {
  // 64bppRGBAHalf: (4, 0.5, 0, 1), (0.25, 0.25, 0.25, 0.5), NaN red, opaque.
  const Bytes file = encode(float_tiff(16, 4, {4.0f, 0.5f, 0.0f, 1.0f, 0.25f, 0.25f, 0.25f, 0.5f, NAN, 1.0f, 1.0f, 1.0f}), 25);
  const DecodedImage img = decoded(decode_jxr, file);
  ASSERT_TRUE(img.half_plane);
  ASSERT_EQ(img.stored_width, 3u);
  const auto half = [&](size_t px, int c) { return half_to_float((*img.half_plane)[px * 4 + size_t(c)]); };
  EXPECT_EQ(half(0, 0), 4.0f);
  EXPECT_EQ(pixel(img, 0, 0)[2], 255);  // 4.0 shows as white in the 8-bit pixels
  EXPECT_EQ(half(1, 0), 0.125f);        // premultiplied by 0.5
  EXPECT_EQ(half(1, 3), 0.5f);
  EXPECT_EQ(pixel(img, 1, 0)[3], 128);
  EXPECT_EQ(half(2, 0), 0.0f);          // NaN gives 0
  EXPECT_FALSE(img.opaque);
}

TEST(Jxr, FloatRgbGoesToThePlane) {
  const Bytes file = encode(float_tiff(32, 3, {2.0f, 0.5f, 0.0f, 0.25f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1, 1, 1}), 15);
  const DecodedImage img = decoded(decode_jxr, file);
  ASSERT_TRUE(img.half_plane);
  EXPECT_EQ(half_to_float((*img.half_plane)[0]), 2.0f);
  EXPECT_EQ(half_to_float((*img.half_plane)[1]), 0.5f);
  EXPECT_TRUE(img.opaque);
}

TEST(Jxr, LayoutsOrientationsAndErrors) {
  JxrInfo info{};
  info.bit_depth = 5, info.color_format = 7, info.bits_per_unit = 96;
  auto r = jxr_sample_layout(info);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "JPEG XR: pixel format 5/7/96");
  info = JxrInfo{};
  info.bit_depth = 2, info.color_format = 4, info.bits_per_unit = 80, info.format_flags = 0x10, info.has_alpha = 1;
  r = jxr_sample_layout(info);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, JxrSampleLayout::Kind::Cmyk);
  EXPECT_TRUE(r->sixteen);
  EXPECT_TRUE(r->alpha);
  info.bits_per_unit = 64;  // five 16-bit samples do not fit
  EXPECT_FALSE(jxr_sample_layout(info));
  info = JxrInfo{};
  info.bit_depth = 4, info.color_format = 7, info.bits_per_unit = 64, info.format_flags = 0x40;
  r = jxr_sample_layout(info);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->bgr);
  EXPECT_FALSE(r->alpha);  // no alpha flag bit
  const Orientation want[] = {1, 4, 2, 3, 6, 7, 5, 8, 1};
  for (uint32_t code = 0; code < 9; ++code) EXPECT_EQ(jxr_orientation(code), want[code]) << code;
  const std::string err = error_of(decode_jxr, bytes_of("II\xBC\x01 not really a JPEG XR file"));
  EXPECT_EQ(err, "JPEG XR: this kind of JPEG XR file is not supported (-106)");
  EXPECT_FALSE(decode_jxr({}, {}));
}

// The first directory of `file` with the entry of tag `replaced` overwritten.
Bytes with_entry(Bytes file, uint16_t replaced, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
  const size_t ifd = load_u32le(file, 4);
  for (size_t i = 0, n = load_u16le(file, ifd); i < n; ++i) {
    const size_t e = ifd + 2 + i * 12;
    if (load_u16le(file, e) != replaced) continue;
    const uint32_t fields[] = {tag, type, count, value};
    const int widths[] = {2, 2, 4, 4};
    size_t at = e;
    for (int f = 0; f < 4; ++f)
      for (int k = 0; k < widths[f]; ++k) file[at++] = uint8_t(fields[f] >> (8 * k));
    return file;
  }
  ADD_FAILURE() << "no entry " << replaced;
  return file;
}

TEST(Jxr, DamagedMetadataEntriesAreLeftOut) {
  // Entries jxrlib once stopped the process on (an assertion, a wild read or
  // endless recursion), put in place of the height resolution.
  struct Case {
    const char* what;
    uint16_t tag, type;
    uint32_t count, value;
  };
  const Case cases[] = {
      {"text without its terminating zero", 0x010E, 2, 4, 0x64636261},
      {"text with no bytes", 0x010E, 2, 0, 0},
      {"text of 2^32 - 1 bytes", 0x010E, 2, 0xFFFFFFFF, 0xFFFFFFFF},
      {"page number of the wrong type", 0x0129, 4, 1, 8},
      {"EXIF directory that is the first directory", 0x8769, 4, 1, 32},
  };
  const Bytes file = jxr_fixture("bgra32.jxr");
  const DecodedImage want = decoded(decode_jxr, file);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DecodedImage got = decoded(decode_jxr, with_entry(file, 0xBC83, c.tag, c.type, c.count, c.value));
    EXPECT_EQ(got.pixels, want.pixels);
  }
  // A transformation whose value field holds more than its one byte.
  const std::string err = error_of(decode_jxr, with_entry(file, 0xBC02, 0xBC02, 1, 1, 0xD7BDBD00));
  EXPECT_EQ(err, "JPEG XR: this kind of JPEG XR file is not supported (-106)");
}

// jxrlib crashes on many damaged files: each decode ends in a picture or a
// "JPEG XR: ..." error, and this process goes on.
TEST(Jxr, FlippedBytesNeverEndTheProcess) {
  const Bytes file = jxr_fixture("bgr24.jxr");
  ASSERT_GT(file.size(), 1000u);
  uint32_t seed = 25;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  int failed = 0;
  for (int i = 0; i < 60; ++i) {
    Bytes damaged = file;
    for (int k = 0; k < 3; ++k) damaged[next() % damaged.size()] ^= uint8_t(1u << (next() % 8));
    auto r = decode_jxr(damaged, {});
    if (r) continue;
    ++failed;
    EXPECT_EQ(r.error().text.rfind("JPEG XR: ", 0), 0u) << r.error().text;
  }
  EXPECT_GT(failed, 0);
}

// A file cut inside its image data is incomplete, not a picture with most of
// its pixels made up.
TEST(Jxr, CutFileIsIncomplete) {
  const Bytes file = jxr_fixture("bgr24.jxr");
  for (const size_t percent : {10u, 50u, 90u}) {
    const Bytes cut(file.begin(), file.begin() + std::ptrdiff_t(file.size() * percent / 100));
    EXPECT_EQ(error_of(decode_jxr, cut), "JPEG XR: the file is incomplete (-1000)") << percent << "%";
  }
}

}  // namespace jxr_test
}  // namespace velk::image
