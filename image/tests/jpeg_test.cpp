// JPEG decoding: the coding forms against ImageMagick's decode, CMYK with and
// without the Adobe segment, the scale choice, refused and damaged files, the
// TIFF table readers, and the HDR gain-map route on files assembled here.
#include "image/decode/jpeg.h"
#include "image/decode/jpeg_segments.h"
#include "image/decode_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

// libjpeg's headers need FILE declared first.
#include <jpeglib.h>
#include <lcms2.h>
#include <turbojpeg.h>

#include "image/decode/exif_orientation.h"
#include "image/decode/gainmap.h"
#include "image/decode/internal/cancel_poll.h"
#include "image/decode/internal/jpeg.h"
#include "image/half_float.h"
#include "image/image_size.h"
#include "image/messages.h"
#include "image/switches.h"
#include "image/tests/fixtures.h"
#include "image/tests/jpeg_builders.h"
#include "kit/core/os.h"

namespace velk::image {
namespace jpeg_test {

using Bytes = std::vector<uint8_t>;
using namespace jpeg_builders;

std::string fixture_dir() { return fixtures::fixture_folder("VELK_FIXTURES_IMAGE_JPEG"); }

Bytes fixture(const std::string& name) {
  auto data = os::read_file(fixture_dir() + "/" + name);
  if (!data) ADD_FAILURE() << "fixture " << name << " missing: " << data.error().message;
  return data ? *data : Bytes{};
}

DecodeCall target(uint32_t w, uint32_t h) { return DecodeCall{0, DecodeTarget{1, w, h}}; }

// The decoder as decode_image runs it: in a context taken from the switches
// and this thread's SDR-only flag when the decode starts.
DecodedImage decoded(const Bytes& file, DecodeCall call = {}) {
  call.context.settings = current_decode_settings();
  call.context.sdr_only = sdr_only_decode();
  auto r = decode_jpeg(file, call);
  if (!r) {
    ADD_FAILURE() << "decode failed: " << r.error().text;
    return {};
  }
  return std::move(r).value();
}

std::string error_of(const Bytes& file) {
  auto r = decode_jpeg(file, DecodeCall{});
  return r ? std::string("(decoded)") : r.error().text;
}

uint8_t at(const DecodedImage& img, uint32_t x, uint32_t y, int k) {
  return img.pixels[(size_t(y) * img.stored_width + x) * 4 + k];
}

// ---- coding forms ----

TEST(Jpeg, CodingFormsMatchImageMagick) {
  for (const char* name : {"baseline-420.jpg", "baseline-444.jpg", "baseline-422.jpg", "progressive.jpg", "grey.jpg",
                           "arithmetic.jpg", "restart.jpg"}) {
    SCOPED_TRACE(name);
    const Bytes file = fixture(name);
    const Bytes want = fixture(std::string(name) + ".rgba");
    const DecodedImage img = decoded(file);
    ASSERT_EQ(img.full_width, 61u);
    ASSERT_EQ(img.full_height, 37u);
    ASSERT_EQ(img.stored_width, 61u);
    ASSERT_EQ(img.stored_height, 37u);
    ASSERT_EQ(img.pixels.size(), want.size());
    EXPECT_TRUE(img.opaque);
    EXPECT_FALSE(img.half_plane);
    EXPECT_EQ(img.pending_orientation, 1);
    int worst = 0;
    for (size_t i = 0; i < want.size(); i += 4) {
      worst = std::max({worst, std::abs(img.pixels[i] - want[i + 2]), std::abs(img.pixels[i + 1] - want[i + 1]),
                        std::abs(img.pixels[i + 2] - want[i])});
      ASSERT_EQ(img.pixels[i + 3], 255);
    }
    EXPECT_LE(worst, 2);
  }
}

TEST(Jpeg, HeaderAndProbeAgreeWithDecode) {
  const Bytes file = fixture("baseline-420.jpg");
  const auto header = read_jpeg_header(file);
  ASSERT_TRUE(header);
  EXPECT_EQ(*header, (ImageSize{61, 37}));
  const auto probe = run_format_probe(ImageFormat::Jpeg, file, 0);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->width, 61u);
  EXPECT_EQ(probe->height, 37u);
  const auto img = run_format_decoder(ImageFormat::Jpeg, file, DecodeCall{});
  ASSERT_TRUE(img);
  EXPECT_EQ(img->stored_width, 61u);
}

// ---- the decompressor ----

TEST(JpegDecompressor, HeaderValues) {
  struct Case {
    const char* name;
    int subsamp, colorspace;
    bool progressive, arithmetic;
  };
  const Case cases[] = {
      {"baseline-420.jpg", tj::kSamp420, tj::kCsYCbCr, false, false},
      {"baseline-444.jpg", tj::kSamp444, tj::kCsYCbCr, false, false},
      {"baseline-422.jpg", tj::kSamp422, tj::kCsYCbCr, false, false},
      {"grey.jpg", tj::kSampGray, tj::kCsGray, false, false},
      {"progressive.jpg", tj::kSamp420, tj::kCsYCbCr, true, false},
      {"arithmetic.jpg", tj::kSamp420, tj::kCsYCbCr, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = tj::Decompressor::init();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->get(tj::Param::JpegWidth), -1);
    ASSERT_TRUE(d->decompress_header(fixture(c.name))) << d->error_str();
    EXPECT_EQ(d->get(tj::Param::JpegWidth), 61);
    EXPECT_EQ(d->get(tj::Param::JpegHeight), 37);
    EXPECT_EQ(d->get(tj::Param::Subsamp), c.subsamp);
    EXPECT_EQ(d->get(tj::Param::Colorspace), c.colorspace);
    EXPECT_EQ(d->get(tj::Param::Lossless), 0);
    EXPECT_EQ(d->get(tj::Param::Progressive), c.progressive);
    EXPECT_EQ(d->get(tj::Param::Arithmetic), c.arithmetic);
  }
}

TEST(JpegDecompressor, CroppedDecodeMatchesTheWholePicture) {
  struct Case {
    const char* name;
    tj::ScalingFactor sf;
    tj::CroppingRegion region;
  };
  const Case cases[] = {
      {"baseline-420.jpg", {1, 1}, {16, 8, 30, 20}},
      {"baseline-420.jpg", {1, 1}, {5, 3, 40, 30}},  // left edge off the iMCU grid
      {"baseline-420.jpg", {1, 2}, {8, 2, 20, 10}},
      {"baseline-420.jpg", {3, 8}, {6, 1, 10, 8}},
      {"baseline-420.jpg", {1, 1}, {48, 20, 13, 17}},  // to both far edges
      {"progressive.jpg", {1, 1}, {16, 16, 45, 21}},
      {"grey.jpg", {1, 4}, {2, 1, 9, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.sf.num) + "/" + std::to_string(c.sf.denom) + " x " +
                 std::to_string(c.region.x));
    const Bytes file = fixture(c.name);
    const auto d = tj::Decompressor::init();
    ASSERT_TRUE(d->decompress_header(file));
    ASSERT_TRUE(d->set_scaling_factor(c.sf));
    const uint32_t sw = tj::scaled(61, c.sf), sh = tj::scaled(37, c.sf);
    Bytes whole(size_t(sw) * sh * 4);
    ASSERT_TRUE(d->decompress8(file, whole, sw * 4, tj::PixelFormat::Bgra)) << d->error_str();
    ASSERT_TRUE(d->set_cropping_region(c.region)) << d->error_str();
    const tj::CroppingRegion& r = c.region;
    Bytes part(size_t(r.w * 4 + 8) * r.h, 0xAB);  // a pitch of w x 4 + 8 leaves a gap at row ends
    ASSERT_TRUE(d->decompress8(file, part, r.w * 4 + 8, tj::PixelFormat::Bgra)) << d->error_str();
    int worst = 0;
    for (uint32_t y = 0; y < r.h; ++y)
      for (uint32_t x = 0; x < r.w * 4; ++x)
        worst = std::max(worst, std::abs(part[y * (r.w * 4 + 8) + x] - whole[(size_t(r.y + y) * sw + r.x) * 4 + x]));
    EXPECT_EQ(worst, 0);  // the region's edges match the whole picture's
    EXPECT_EQ(part[r.w * 4], 0xAB);  // the gap is left alone
  }
  const Bytes file = fixture("baseline-420.jpg");
  const auto d = tj::Decompressor::init();
  ASSERT_TRUE(d->decompress_header(file));
  EXPECT_FALSE(d->set_cropping_region({60, 0, 2, 1}));
  EXPECT_FALSE(d->set_scaling_factor({1, 3}));
  ASSERT_TRUE(d->set_cropping_region({0, 0, 10, 10}));
  Bytes small(10 * 10 * 4 - 1);
  EXPECT_FALSE(d->decompress8(file, small, 40, tj::PixelFormat::Bgra));
  EXPECT_FALSE(d->error_str().empty());
}

// The banded decode gives TurboJPEG's own bytes and error texts: each coding
// form at each factor and pixel format, pictures so small that several
// factors give one size (the largest of them is decoded), and damaged files.
TEST(JpegDecompressor, WholePicturesMatchTurboJpegByteForByte) {
  struct File {
    std::string name;
    Bytes bytes;
    bool inked = false;
  };
  std::vector<File> files;
  for (const char* name : {"baseline-420.jpg", "baseline-444.jpg", "baseline-422.jpg", "progressive.jpg", "grey.jpg",
                           "arithmetic.jpg", "restart.jpg"})
    files.push_back({name, fixture(name)});
  files.push_back({"1x1", compress(flat(1, 1, {200, 30, 90}), 1, 1, 3, JCS_RGB, JCS_YCbCr, false)});
  files.push_back({"3x3", compress(gradient_rgb(3, 3), 3, 3, 3, JCS_RGB, JCS_YCbCr, false)});
  files.push_back({"cmyk", compress(flat(19, 11, {10, 200, 30, 90}), 19, 11, 4, JCS_CMYK, JCS_CMYK, true), true});
  const tj::ScalingFactor factors[] = {{1, 8}, {1, 4}, {3, 8}, {1, 2}, {1, 1}};
  tjhandle reference = tjInitDecompress();
  ASSERT_TRUE(reference);
  const int flags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
  for (const File& f : files) {
    const std::vector<std::pair<tj::PixelFormat, int>> formats =
        f.inked ? std::vector<std::pair<tj::PixelFormat, int>>{{tj::PixelFormat::Cmyk, TJPF_CMYK}}
                : std::vector<std::pair<tj::PixelFormat, int>>{
                      {tj::PixelFormat::Bgra, TJPF_BGRA}, {tj::PixelFormat::Rgb, TJPF_RGB}, {tj::PixelFormat::Gray, TJPF_GRAY}};
    for (const tj::ScalingFactor sf : factors)
      for (const auto& [pf, tjpf] : formats) {
        SCOPED_TRACE(f.name + " at " + std::to_string(sf.num) + "/" + std::to_string(sf.denom) + " format " +
                     std::to_string(tjpf));
        const auto d = tj::Decompressor::init();
        ASSERT_TRUE(d->decompress_header(f.bytes)) << d->error_str();
        ASSERT_TRUE(d->set_scaling_factor(sf));
        const uint32_t sw = tj::scaled(uint32_t(d->get(tj::Param::JpegWidth)), sf);
        const uint32_t sh = tj::scaled(uint32_t(d->get(tj::Param::JpegHeight)), sf);
        const size_t pitch = sw * tj::pixel_size(pf) + 3;  // rows not packed
        Bytes ours(pitch * sh, 0x5A), theirs(pitch * sh, 0x5A);
        ASSERT_TRUE(d->decompress8(f.bytes, ours, pitch, pf)) << d->error_str();
        ASSERT_EQ(tjDecompress2(reference, f.bytes.data(), f.bytes.size(), theirs.data(), int(sw), int(pitch), int(sh),
                                tjpf, flags),
                  0)
            << tjGetErrorStr2(reference);
        EXPECT_TRUE(ours == theirs);
      }
  }
  const Bytes good = fixture("baseline-420.jpg");
  Bytes bad_scan = good;
  for (size_t i = good.size() - 300; i < good.size() - 2; ++i) bad_scan[i] = 0xFF;
  const Bytes damaged[] = {
      Bytes(good.begin(), good.begin() + 800),        // cut in the scan
      Bytes(good.begin(), good.end() - 2),            // no end marker
      bad_scan,
  };
  for (const Bytes& file : damaged) {
    SCOPED_TRACE(file.size());
    const auto d = tj::Decompressor::init();
    ASSERT_TRUE(d->decompress_header(file)) << d->error_str();
    Bytes out(size_t(61) * 37 * 4);
    const bool ours = d->decompress8(file, out, 61 * 4, tj::PixelFormat::Bgra);
    const bool theirs =
        tjDecompress2(reference, file.data(), file.size(), out.data(), 61, 61 * 4, 37, TJPF_BGRA, flags) == 0;
    ASSERT_EQ(ours, theirs);
    if (!ours) EXPECT_EQ(d->error_str(), tjGetErrorStr2(reference));
    EXPECT_FALSE(d->cancelled());
  }
  tjDestroy(reference);
}

// A stop asked midway ends the decode with decode-cancelled once the rows put
// out so far are done; a clear flag lets every band through. At a quarter:
// 750 rows in bands of 4.
TEST(JpegCancel, AStopMidwayEndsWithTheCancelledErrorAfterPartOfTheRows) {
  const Bytes file = fixture("big-4000x3000.jpg");
  ASSERT_FALSE(file.empty());
  std::atomic<bool> flag{false};
  uint64_t rows = 0;
  const DecodeTarget quarter{1, 1000, 750};
  const CancelPoll stop_at_256{&flag, [&](uint64_t done) {
                                 rows = done;
                                 if (done >= 256) flag = true;
                               }};
  auto stopped = decompress_jpeg_scaled(file, quarter, stop_at_256);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().is(ImageMsg::DecodeCancelled)) << stopped.error().text;
  EXPECT_GE(rows, 256u);
  EXPECT_LT(rows, 256u + 64);  // at the end too: no band after the stop, of 750 rows

  flag = false;
  uint64_t polls = 0;
  rows = 0;
  const CancelPoll watched{&flag, [&](uint64_t done) {
                             ++polls;
                             rows = done;
                           }};
  auto whole = decompress_jpeg_scaled(file, quarter, watched);
  ASSERT_TRUE(whole) << whole.error().text;
  EXPECT_EQ(whole->stored_height, 750u);
  EXPECT_EQ(rows, 750u);
  EXPECT_GE(polls, 750u / 64);

  // Through the decoder of the dispatch: the context's flag is polled.
  flag = true;
  DecodeCall call{0, quarter};
  call.context.cancel = &flag;
  auto refused = decode_jpeg(file, call);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(ImageMsg::DecodeCancelled)) << refused.error().text;
}

// A progressive file is mostly read in its scans, before any row: a stop
// there ends it at once, with no row put out.
TEST(JpegCancel, AProgressiveFileStopsWhileItsScansAreRead) {
  const Bytes file = fixture("progressive-1024x768.jpg");
  ASSERT_FALSE(file.empty());
  std::atomic<bool> flag{false};
  uint64_t polls = 0, rows = 0;
  const CancelPoll first{&flag, [&](uint64_t done) {
                           ++polls;
                           rows = done;
                           flag = true;
                         }};
  auto stopped = decompress_jpeg_scaled(file, DecodeTarget{}, first);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().is(ImageMsg::DecodeCancelled)) << stopped.error().text;
  EXPECT_EQ(polls, 2u);  // the stop, then the end
  EXPECT_EQ(rows, 0u);
  flag = false;
  EXPECT_TRUE(decompress_jpeg_scaled(file, DecodeTarget{}, CancelPoll{&flag}));
}

// ---- CMYK ----

TEST(Jpeg, CmykWithAndWithoutAdobeSegmentGiveSameColours) {
  // Ink values: cyan, magenta, half black, no ink; in 8 x 8 blocks.
  const uint8_t inks[4][4] = {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 0, 128}, {0, 0, 0, 0}};
  const uint8_t rgb[4][3] = {{0, 255, 255}, {255, 0, 255}, {127, 127, 127}, {255, 255, 255}};
  Bytes plain, inverted;
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 32; ++x)
      for (int k = 0; k < 4; ++k) {
        plain.push_back(inks[x / 8][k]);
        inverted.push_back(uint8_t(255 - inks[x / 8][k]));
      }
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"cmyk, no Adobe segment", compress(plain, 32, 8, 4, JCS_CMYK, JCS_CMYK, false)},
      {"cmyk, Adobe segment", compress(inverted, 32, 8, 4, JCS_CMYK, JCS_CMYK, true)},
      {"ycck, Adobe segment", compress(inverted, 32, 8, 4, JCS_CMYK, JCS_YCCK, true)},
  };
  EXPECT_FALSE(jpeg_has_adobe_segment(cases[0].file));
  EXPECT_TRUE(jpeg_has_adobe_segment(cases[1].file));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedImage img = decoded(c.file);
    ASSERT_EQ(img.stored_width, 32u);
    EXPECT_TRUE(img.opaque);
    for (uint32_t x = 0; x < 32; ++x)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(at(img, x, 4, k), rgb[x / 8][2 - k], 3) << "x " << x << " byte " << k;
  }
}

TEST(Jpeg, CmykConversionRule) {
  // blue = y k / 255, green = m k / 255, red = c k / 255, truncated; plain
  // values are inverted first.
  Bytes px = {200, 100, 50, 250};
  jpeg_detail::cmyk_to_bgra(px, true);
  EXPECT_EQ(px, (Bytes{49, 98, 196, 255}));
  px = {55, 155, 205, 5};
  jpeg_detail::cmyk_to_bgra(px, false);
  EXPECT_EQ(px, (Bytes{49, 98, 196, 255}));
}

// ---- scale choice ----

TEST(Jpeg, ScaleChoice) {
  using jpeg_detail::JpegHeader;
  struct Case {
    uint32_t w, h;
    bool lossless;
    DecodeTarget target;
    tj::ScalingFactor want;
  };
  const Case cases[] = {
      {4000, 3000, false, {1, 500, 375}, {1, 8}},
      {4000, 3000, false, {1, 501, 375}, {1, 4}},
      {4000, 3000, false, {1, 500, 376}, {1, 4}},
      {4000, 3000, false, {1, 1600, 1200}, {1, 2}},
      {4000, 3000, false, {1, 1500, 1125}, {3, 8}},
      {4000, 3000, false, {1, 4001, 3000}, {1, 1}},
      {4000, 3000, false, {0, 500, 375}, {1, 1}},  // no target
      {4000, 3000, true, {1, 500, 375}, {1, 1}},   // lossless: always whole
      {20000, 20000, false, {0, 0, 0}, {1, 2}},    // 1/1 is over 2^28 pixels
      {20000, 20000, false, {1, 100, 100}, {1, 8}},
      {20000, 20000, false, {1, 19000, 100}, {1, 2}},  // 1/1 would cover but is too large
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " to " + std::to_string(c.target.width) + "x" +
                 std::to_string(c.target.height));
    JpegHeader h;
    h.width = c.w, h.height = c.h, h.lossless = c.lossless;
    const auto got = jpeg_detail::choose_scale(h, c.target);
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(*got, c.want);
  }
  // Too wide at every scale: the size error of the 1/8 size.
  JpegHeader wide;
  wide.width = 600000, wide.height = 8;
  const auto got = jpeg_detail::choose_scale(wide, DecodeTarget{});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, check_image_size(75000, 1).error().text);
}

TEST(Jpeg, ScaledDecodeOfLargeFile) {
  const Bytes file = fixture("big-4000x3000.jpg");
  struct Case {
    uint32_t tw, th, w, h;
  };
  for (const Case c : {Case{500, 375, 500, 375}, Case{501, 375, 1000, 750}}) {
    const DecodedImage img = decoded(file, target(c.tw, c.th));
    EXPECT_EQ(img.full_width, 4000u);
    EXPECT_EQ(img.full_height, 3000u);
    EXPECT_EQ(img.stored_width, c.w);
    EXPECT_EQ(img.stored_height, c.h);
    EXPECT_EQ(img.pixels.size(), size_t(c.w) * c.h * 4);
  }
}

// ---- refused and damaged files ----

TEST(Jpeg, LosslessIsRefused) {
  // SOI, SOF3 (8-bit, 16 x 16, one component), EOI.
  const Bytes sof3 = {0xFF, 0xD8, 0xFF, 0xC3, 0, 11, 8, 0, 16, 0, 16, 1, 1, 0x11, 0, 0xFF, 0xD9};
  EXPECT_EQ(error_of(sof3), "JPEG: TurboJPEG error: Unsupported JPEG process: SOF type 0xc3");
  EXPECT_FALSE(read_jpeg_header(sof3));
}

TEST(Jpeg, DamagedFilesGiveErrors) {
  const Bytes good = fixture("baseline-420.jpg");
  ASSERT_GT(good.size(), 800u);
  const Bytes cases[] = {
      {},
      bytes_of("not a jpeg at all"),
      {0xFF, 0xD8},
      {0xFF, 0xD8, 0xFF, 0xD9},
      Bytes(good.begin(), good.begin() + 200),        // cut in the tables
  };
  for (const Bytes& file : cases) {
    SCOPED_TRACE(file.size());
    const std::string e = error_of(file);
    EXPECT_EQ(e.rfind("JPEG: TurboJPEG error: ", 0), 0u) << e;
  }
  Bytes bad_scan = good;
  for (size_t i = good.size() - 300; i < good.size() - 2; ++i) bad_scan[i] = 0xFF;
  // Damaged data part way: an error, or the rows before it as a damaged page.
  const auto scan = decode_jpeg(bad_scan, DecodeCall{});
  EXPECT_TRUE(!scan || (scan->other_flags & kDamagedFlag));
}

// A file cut in its scan is a damaged page: the rows it holds as the whole
// file decodes them, the rest transparent; cut before any whole row, an error.
TEST(Jpeg, AFileCutInItsScanGivesTheRowsItHolds) {
  const Bytes good = fixture("baseline-420.jpg");
  const DecodedImage whole = decoded(good);
  const size_t row = size_t(whole.stored_width) * 4;
  size_t partial = 0;
  for (size_t cut = 700; cut < good.size() - 2; cut += 97) {
    SCOPED_TRACE(cut);
    auto r = decode_jpeg(Bytes(good.begin(), good.begin() + long(cut)), DecodeCall{});
    if (!r) {
      EXPECT_EQ(r.error().text.rfind("JPEG: TurboJPEG error: ", 0), 0u) << r.error().text;
      continue;
    }
    EXPECT_TRUE(r->other_flags & kDamagedFlag);
    ASSERT_EQ(r->pixels.size(), whole.pixels.size());
    // The rows before the first transparent one are the whole file's.
    size_t kept = 0;
    while (kept < whole.stored_height && r->pixels[kept * row + 3] == 255) ++kept;
    EXPECT_GT(kept, 0u);
    EXPECT_EQ(r->opaque, kept == whole.stored_height);
    partial += kept < whole.stored_height;
    EXPECT_TRUE(std::equal(r->pixels.data(), r->pixels.data() + kept * row, whole.pixels.data()));
    EXPECT_TRUE(std::all_of(r->pixels.data() + kept * row, r->pixels.data() + r->pixels.size(),
                            [](uint8_t b) { return b == 0; }));
  }
  EXPECT_GT(partial, 0u) << "no cut gave part of the rows";
  EXPECT_FALSE(whole.other_flags & kDamagedFlag);
}

// ---- TIFF tables ----

TEST(Jpeg, HuffmanTableReader) {
  Bytes file(40, 0);
  // All counts 0 at the file's length minus 16: a 16-byte table.
  auto t = read_jpeg_huffman_table(file, 24);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->size(), 16u);
  EXPECT_EQ(t->data(), file.data() + 24);
  // Counts that add up to 3: the table ends with the file's last byte.
  file[21] = 2, file[23] = 1;  // counts at 8..23
  t = read_jpeg_huffman_table(file, 8);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->size(), 19u);
  EXPECT_TRUE(read_jpeg_huffman_table(std::span(file).first(27), 8));
  EXPECT_FALSE(read_jpeg_huffman_table(std::span(file).first(26), 8));
  EXPECT_FALSE(read_jpeg_huffman_table(file, 25));
  EXPECT_FALSE(read_jpeg_huffman_table(file, UINT64_MAX - 8));
}

TEST(Jpeg, QuantTableReader) {
  Bytes file(100);
  for (size_t i = 0; i < file.size(); ++i) file[i] = uint8_t(i);
  const auto t = read_jpeg_quant_table(file, 36);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->size(), 64u);
  EXPECT_EQ(t->back(), 99);
  EXPECT_FALSE(read_jpeg_quant_table(file, 37));
  EXPECT_FALSE(read_jpeg_quant_table(file, UINT64_MAX - 63));
  EXPECT_FALSE(read_jpeg_quant_table(file, UINT64_MAX));
}

// ---- gain maps ----

constexpr std::string_view kNs = "http://ns.adobe.com/hdr-gain-map/1.0/";

// Switches touched by a test, put back afterwards.
class GainMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mode_ = image_switches().hdr_decode_mode.load();
    headroom_ = image_switches().display_headroom.load();
    colour_ = image_switches().color_management.load();
  }
  void TearDown() override {
    image_switches().hdr_decode_mode = mode_;
    image_switches().display_headroom = headroom_;
    image_switches().color_management = colour_;
    set_sdr_only_decode(false);
  }
  HdrDecodeMode mode_{};
  float headroom_ = 1;
  bool colour_ = true;
};

TEST(GainMapXmp, Prefix) {
  struct Case {
    std::string xmp;
    std::optional<std::string_view> want;
  };
  const std::string ns(kNs);
  const Case cases[] = {
      {"<a xmlns:hdrgm=\"" + ns + "\"/>", "hdrgm"},
      {"<a xmlns:hg='" + ns + "'/>", "hg"},
      {"<a xmlns:gm \t= \"" + ns + "\"/>", "gm"},
      {"<a xmlns:bad prefix=\"" + ns + "\" xmlns:good=\"" + ns + "\"/>", "good"},
      {ns, std::nullopt},                                   // at position 0
      {"<a xmlns:gm=(" + ns + ")/>", std::nullopt},         // not quoted
      {"<a gm=\"" + ns + "\"/>", std::nullopt},             // no xmlns:
      {"<a xmlns:=\"" + ns + "\"/>", std::nullopt},         // empty prefix
      {"<a xmlns:x=\"http://ns.adobe.com/other/\"/>", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(find_gain_map_prefix(c.xmp), c.want) << c.xmp;
}

TEST(GainMapXmp, PropertyTextAndNumbers) {
  const std::string xmp =
      "<d hdrgm:Version=\"1.0\" hdrgm:GainMapMax=\" 2.5 \" hdrgm:Empty=''\n hdrgm:Word=\"abc\">"
      "<hdrgm:Gamma><rdf:Seq><rdf:li>1.5</rdf:li><rdf:li>2</rdf:li><rdf:li>+2.5e0</rdf:li></rdf:Seq></hdrgm:Gamma>"
      "<hdrgm:OffsetSDR><rdf:Seq><rdf:li>0.25</rdf:li><rdf:li>0.5</rdf:li></rdf:Seq></hdrgm:OffsetSDR>"
      "<hdrgm:Mixed><rdf:Seq><rdf:li>x</rdf:li><rdf:li>-3</rdf:li></rdf:Seq></hdrgm:Mixed></d>";
  EXPECT_EQ(xmp_property_text(xmp, "hdrgm", "Version"), "1.0");
  EXPECT_EQ(xmp_property_text(xmp, "hdrgm", "GainMapMax"), "2.5");
  EXPECT_EQ(xmp_property_text(xmp, "hdrgm", "Empty"), "");
  EXPECT_EQ(xmp_property_text(xmp, "hdrgm", "Missing"), std::nullopt);
  EXPECT_EQ(xmp_property_text("xhdrgm:Version=\"1\"", "hdrgm", "Version"), std::nullopt);  // not after a blank
  EXPECT_EQ(xmp_property_floats(xmp, "hdrgm", "GainMapMax"), (std::vector<float>{2.5f}));
  EXPECT_EQ(xmp_property_floats(xmp, "hdrgm", "Gamma"), (std::vector<float>{1.5f, 2.0f, 2.5f}));
  EXPECT_EQ(xmp_property_floats(xmp, "hdrgm", "OffsetSDR"), (std::vector<float>{0.25f, 0.5f}));
  EXPECT_EQ(xmp_property_floats(xmp, "hdrgm", "Mixed"), (std::vector<float>{-3.0f}));
  EXPECT_EQ(xmp_property_floats(xmp, "hdrgm", "Word"), std::nullopt);
  EXPECT_EQ(xmp_property_floats(xmp, "hdrgm", "Empty"), std::nullopt);
}

TEST(GainMapMpf, FindsTheGainMapImage) {
  GainFile little;
  const auto range = find_mpf_gain_map(little.file);
  ASSERT_TRUE(range);
  EXPECT_EQ(*range, (ByteInterval{little.gain_start, little.file.size()}));

  // Big-endian index: the same range.
  const Bytes gm = with_xmp(grey_gain_map(12, 8, 200), xmp_with("hdrgm:Version=\"1.0\""));
  const Bytes big = assemble_mpf(little.primary, {gm}, true);
  EXPECT_EQ(find_mpf_gain_map(big), (ByteInterval{big.size() - gm.size(), big.size()}));

  // The first secondary lacks the namespace declaration: the second is taken.
  const Bytes plain = with_xmp(grey_gain_map(4, 4, 9), "<x:xmpmeta hdrgm:Version=\"1.0\"/>");
  const Bytes two = assemble_mpf(little.primary, {plain, gm});
  EXPECT_EQ(find_mpf_gain_map(two), (ByteInterval{two.size() - gm.size(), two.size()}));

  // A size past the end of the file is cut there, and the map still decodes.
  const Bytes long_size = assemble_mpf(little.primary, {gm}, false, 1000);
  EXPECT_EQ(find_mpf_gain_map(long_size), (ByteInterval{long_size.size() - gm.size(), long_size.size()}));
  EXPECT_TRUE(parse_gain_map_xmp(long_size));

  // Only the primary listed, no index at all, a secondary that is no JPEG.
  EXPECT_FALSE(find_mpf_gain_map(assemble_mpf(little.primary, {})));
  EXPECT_FALSE(find_mpf_gain_map(little.primary));
  Bytes not_jpeg = gm;
  not_jpeg[1] = 0xD9;
  EXPECT_FALSE(find_mpf_gain_map(assemble_mpf(little.primary, {not_jpeg})));
}

TEST(GainMapMpf, DamagedIndexGivesNone) {
  const GainFile g;
  const size_t block = 10;  // the "II" of the index
  struct Case {
    const char* name;
    size_t at;
    uint8_t value;
  };
  const Case cases[] = {
      {"byte order", block, 'X'},
      {"directory offset", block + 4, 0xF0},
      {"no entries", block + 8, 0},
      {"entry tag", block + 8 + 2 + 24 + 1, 0x00},
      {"list offset", block + 8 + 2 + 24 + 8 + 3, 0x7F},
      {"image offset", block + 50 + 16 + 8 + 3, 0x7F},
  };
  for (const Case& c : cases) {
    Bytes file = g.file;
    file[c.at] = c.value;
    EXPECT_FALSE(find_mpf_gain_map(file)) << c.name;
  }
  for (size_t cut = 0; cut < g.file.size(); cut += 7) find_mpf_gain_map(std::span(g.file).first(cut));
}

TEST(GainMapMetadata, Parameters) {
  const GainFile defaults;
  const auto gm = parse_gain_map_xmp(defaults.file);
  ASSERT_TRUE(gm);
  EXPECT_EQ(gm->width, 12u);
  EXPECT_EQ(gm->height, 8u);
  EXPECT_EQ(gm->channels, 1);
  EXPECT_EQ(gm->pixels.size(), 96u);
  EXPECT_NEAR(gm->pixels[50], 200, 1);
  const GainMapParams want_defaults;
  EXPECT_EQ(gm->params.gain_map_max, want_defaults.gain_map_max);
  EXPECT_EQ(gm->params.offset_sdr, want_defaults.offset_sdr);
  EXPECT_EQ(gm->params.hdr_capacity_max, 1.0f);

  const GainFile set(
      "hdrgm:Version=\"1.0\" hdrgm:GainMapMin=\"-1\" hdrgm:GainMapMax=\"1 2 3\" hdrgm:Gamma=\"abc\" "
      "hdrgm:HDRCapacityMin=\"0.5\" hdrgm:HDRCapacityMax=\"2.5\"");
  // "1 2 3" is one text that is not a number: the default.
  const auto p = parse_gain_map_xmp(set.file);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->params.gain_map_min, (std::array<float, 3>{-1, -1, -1}));
  EXPECT_EQ(p->params.gain_map_max, want_defaults.gain_map_max);
  EXPECT_EQ(p->params.gamma, want_defaults.gamma);
  EXPECT_EQ(p->params.hdr_capacity_min, 0.5f);
  EXPECT_EQ(p->params.hdr_capacity_max, 2.5f);
}

TEST(GainMapMetadata, AcceptedAndRefused) {
  struct Case {
    const char* attrs;
    bool usable;
  };
  const Case cases[] = {
      {"hdrgm:Version=\"\"", true},
      {"", false},  // no Version
      {"hdrgm:Version=\"1.0\" hdrgm:BaseRenditionIsHDR=\"TRUE\"", false},
      {"hdrgm:Version=\"1.0\" hdrgm:BaseRenditionIsHDR=\"True\"", false},
      {"hdrgm:Version=\"1.0\" hdrgm:BaseRenditionIsHDR=\"1\"", true},
      {"hdrgm:Version=\"1.0\" hdrgm:BaseRenditionIsHDR=\"yes\"", true},
      {"hdrgm:Version=\"1.0\" hdrgm:BaseRenditionIsHDR=\"False\"", true},
      {"hdrgm:Version=\"1.0\" hdrgm:GainMapMax=\"17\"", false},
      {"hdrgm:Version=\"1.0\" hdrgm:GainMapMax=\"16\"", true},
      {"hdrgm:Version=\"1.0\" hdrgm:GainMapMin=\"-17\" hdrgm:GainMapMax=\"0\"", false},
      {"hdrgm:Version=\"1.0\" hdrgm:GainMapMin=\"2\" hdrgm:GainMapMax=\"1\"", false},
      {"hdrgm:Version=\"1.0\" hdrgm:Gamma=\"0\"", false},
      {"hdrgm:Version=\"1.0\" hdrgm:OffsetSDR=\"-0.1\"", false},
      {"hdrgm:Version=\"1.0\" hdrgm:OffsetHDR=\"1e999\"", false},
      {"hdrgm:Version=\"1.0\" hdrgm:HDRCapacityMax=\"0\"", false},
      {"hdrgm:Version=\"1.0\" hdrgm:HDRCapacityMin=\"1\" hdrgm:HDRCapacityMax=\"1\"", false},
      {"hdrgm:Version=\"1.0\" hdrgm:HDRCapacityMin=\"-1\"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_gain_map_xmp(GainFile(c.attrs).file).has_value(), c.usable) << c.attrs;
}

TEST(GainMapMetadata, ColourGainMapAndOversizedOne) {
  const Bytes primary = compress(gradient_rgb(16, 16), 16, 16, 3, JCS_RGB, JCS_YCbCr, false);
  const Bytes colour = with_xmp(compress(gradient_rgb(8, 4), 8, 4, 3, JCS_RGB, JCS_YCbCr, false),
                                xmp_with("hdrgm:Version=\"1.0\""));
  const auto gm = parse_gain_map_xmp(assemble_mpf(primary, {colour}));
  ASSERT_TRUE(gm);
  EXPECT_EQ(gm->channels, 3);
  EXPECT_EQ(gm->pixels.size(), 8u * 4 * 3);
  // A gain map whose header declares 65535 x 65535 pixels, above 2^28.
  Bytes wide = with_xmp(grey_gain_map(8, 8, 1), xmp_with("hdrgm:Version=\"1.0\""));
  for (size_t i = 0; i + 8 < wide.size(); ++i)
    if (wide[i] == 0xFF && wide[i + 1] == 0xC0) {
      for (size_t k = 5; k <= 8; ++k) wide[i + k] = 0xFF;
      break;
    }
  EXPECT_FALSE(parse_gain_map_xmp(assemble_mpf(primary, {wide})));
}

TEST_F(GainMapTest, PlanePresentOrAbsentByMode) {
  const GainFile g;
  image_switches().hdr_decode_mode = HdrDecodeMode::Sdr;
  DecodedImage img = decoded(g.file);
  EXPECT_FALSE(img.half_plane);
  const DecodedImage plain = decoded(g.primary);

  image_switches().hdr_decode_mode = HdrDecodeMode::Hdr;
  img = decoded(g.file);
  ASSERT_TRUE(img.half_plane);
  EXPECT_EQ(img.half_plane->size(), size_t(48) * 32 * 4);
  EXPECT_EQ(img.pixels, plain.pixels);  // the 8-bit plane is the SDR picture

  set_sdr_only_decode(true);
  EXPECT_FALSE(decoded(g.file).half_plane);
  set_sdr_only_decode(false);

  // A target that halves the picture: the plane has the stored size.
  img = decoded(g.file, target(24, 16));
  EXPECT_EQ(img.stored_width, 24u);
  ASSERT_TRUE(img.half_plane);
  EXPECT_EQ(img.half_plane->size(), size_t(24) * 16 * 4);

  // Undecided without a registered query: latches to HDR.
  image_switches().hdr_decode_mode = HdrDecodeMode::Undecided;
  EXPECT_TRUE(decoded(g.file).half_plane);
  EXPECT_EQ(image_switches().hdr_decode_mode.load(), HdrDecodeMode::Hdr);
}

bool g_display_hdr = false;
bool test_hdr_query() {
  image_switches().display_headroom = g_display_hdr ? 4.0f : 1.0f;
  return g_display_hdr;
}

TEST_F(GainMapTest, UndecidedModeAsksTheQuery) {
  register_hdr_query(test_hdr_query);
  const GainFile g;
  g_display_hdr = false;
  image_switches().hdr_decode_mode = HdrDecodeMode::Undecided;
  EXPECT_FALSE(decoded(g.file).half_plane);
  EXPECT_EQ(image_switches().hdr_decode_mode.load(), HdrDecodeMode::Sdr);
  g_display_hdr = true;
  image_switches().hdr_decode_mode = HdrDecodeMode::Undecided;
  EXPECT_TRUE(decoded(g.file).half_plane);
  EXPECT_EQ(image_switches().hdr_decode_mode.load(), HdrDecodeMode::Hdr);
  EXPECT_EQ(image_switches().display_headroom.load(), 4.0f);
}

float srgb_to_linear(uint8_t v) {
  const double x = v / 255.0;
  return float(x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4));
}

TEST_F(GainMapTest, HeadroomWeights) {
  image_switches().hdr_decode_mode = HdrDecodeMode::Hdr;
  image_switches().color_management = false;
  // Capacity 1 to 3: headroom 2 applies none, 8 all. Gain map 255 means
  // 2^GainMapMax, 0 means 2^GainMapMin.
  const char* attrs =
      "hdrgm:Version=\"1.0\" hdrgm:GainMapMin=\"-1\" hdrgm:GainMapMax=\"2\" hdrgm:OffsetSDR=\"0.1\" "
      "hdrgm:OffsetHDR=\"0.05\" hdrgm:HDRCapacityMin=\"1\" hdrgm:HDRCapacityMax=\"3\"";
  struct Case {
    float headroom;
    uint8_t gain;
    float factor;
  };
  const Case cases[] = {{2.0f, 255, 1.0f}, {1.0f, 0, 1.0f},  {8.0f, 255, 4.0f},
                        {16.0f, 0, 0.5f},  {4.0f, 255, 2.0f}, {std::numeric_limits<float>::infinity(), 255, 4.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headroom);
    image_switches().display_headroom = c.headroom;
    const GainFile g(attrs, c.gain);
    const DecodedImage img = decoded(g.file);
    ASSERT_TRUE(img.half_plane);
    for (uint32_t i : {0u, 700u, 48u * 32 - 1}) {
      for (int k = 0; k < 3; ++k) {
        const float lin = srgb_to_linear(img.pixels[i * 4 + 2 - k]);
        const float want = (lin + 0.1f) * c.factor - 0.05f;
        EXPECT_NEAR(half_to_float((*img.half_plane)[i * 4 + k]), want, std::fabs(want) * 0.002f + 1e-3f);
      }
      EXPECT_EQ((*img.half_plane)[i * 4 + 3], 0x3C00);
    }
  }
  EXPECT_EQ(gain_map_weight(GainMapParams{}, std::nanf("")), 0.0f);
}

TEST(GainMapApply, SamplingAndClamp) {
  // A 4 x 2 base of white; a gain map of the same size samples each pixel
  // exactly; gains of 2^16 clamp to the largest half.
  const Bytes base = flat(4, 2, {255, 255, 255, 255});
  GainMapImage gm;
  gm.width = 4, gm.height = 2, gm.channels = 1;
  gm.pixels = {0, 255, 0, 255, 255, 0, 255, 0};
  gm.params.gain_map_max = {16, 16, 16};
  const GainMapJob job = make_gain_map_job(base, 4, 2, gm, srgb_gain_map_curves(), 1.0f);
  for (uint32_t x = 0; x < 4; ++x) {
    EXPECT_EQ(job.columns[x].x0, x);
    EXPECT_EQ(job.columns[x].fx, 0.0f);
  }
  EXPECT_TRUE(job.same_params);
  EXPECT_EQ(job.gain_tables[0][1024], 65536.0f);
  std::vector<uint16_t> plane(4 * 2 * 4, 0x3C00);
  apply_gain_map(job, 0, 2, plane);
  EXPECT_EQ(plane[0], float_to_half((1.0f + 1.0f / 64) * 1.0f - 1.0f / 64));
  EXPECT_EQ(plane[4], 0x7BFF);  // 65504, not infinity
  EXPECT_EQ(plane[4 * 4], 0x7BFF);
  EXPECT_EQ(plane[3], 0x3C00);

  // A 1 x 1 gain map applies one gain everywhere.
  GainMapImage one = gm;
  one.width = one.height = 1;
  one.pixels = {255};
  one.params.gain_map_max = {1, 1, 1};
  const GainMapJob j1 = make_gain_map_job(base, 4, 2, one, srgb_gain_map_curves(), 1.0f);
  apply_gain_map(j1, 1, 1, std::span(plane).subspan(16));
  for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(plane[16 + x * 4], float_to_half((1.0f + 1.0f / 64) * 2 - 1.0f / 64));
}

// ---- ICC linearisation ----

Bytes saved_profile(cmsHPROFILE p) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(p, nullptr, &size);
  Bytes b(size);
  cmsSaveProfileToMem(p, b.data(), &size);
  cmsCloseProfile(p);
  return b;
}

Bytes rgb_profile(const cmsCIExyYTRIPLE& primaries, double gamma) {
  const cmsCIExyY d65{0.3127, 0.3290, 1.0};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  Bytes b = saved_profile(cmsCreateRGBProfile(&d65, &primaries, curves));
  cmsFreeToneCurve(curve);
  return b;
}

TEST(GainMapIcc, CurvesAndMatrix) {
  const GainMapCurves srgb = gain_map_curves_for_profile(saved_profile(cmsCreate_sRGBProfile()));
  EXPECT_FALSE(srgb.matrix);
  const GainMapCurves plain = srgb_gain_map_curves();
  for (size_t k = 0; k < 256; k += 17)
    for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(srgb.linear[c][k], plain.linear[c][k], 2e-3) << k;

  const cmsCIExyYTRIPLE p3{{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
  const GainMapCurves wide = gain_map_curves_for_profile(rgb_profile(p3, 2.2));
  ASSERT_TRUE(wide.matrix);
  const auto& m = *wide.matrix;
  EXPECT_GT(m[0], 1.1f);  // P3 red lies outside sRGB
  for (int row = 0; row < 3; ++row) EXPECT_NEAR(m[row * 3] + m[row * 3 + 1] + m[row * 3 + 2], 1.0f, 2e-3);
  EXPECT_NEAR(wide.linear[1][128], std::pow(128 / 255.0, 2.2), 2e-3);

  // Not RGB, not a profile: the sRGB curve.
  const Bytes grey = [] {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    Bytes b = saved_profile(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    cmsFreeToneCurve(curve);
    return b;
  }();
  for (const Bytes& icc : {grey, bytes_of("junk"), Bytes{}}) {
    const GainMapCurves c = gain_map_curves_for_profile(icc);
    EXPECT_FALSE(c.matrix);
    EXPECT_EQ(c.linear, plain.linear);
  }
}

TEST_F(GainMapTest, EmbeddedProfileLinearisesThePlane) {
  image_switches().hdr_decode_mode = HdrDecodeMode::Hdr;
  image_switches().display_headroom = 1.0f;  // weight 0: the plane is the linear base
  const Bytes icc = rgb_profile({{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}}, 1.8);
  Bytes chunk = {1, 1};
  chunk.insert(chunk.end(), icc.begin(), icc.end());
  GainFile g("hdrgm:Version=\"1.0\" hdrgm:OffsetSDR=\"0\" hdrgm:OffsetHDR=\"0\"");
  const Bytes primary = with_segment(g.primary, 0xE2, std::string_view("ICC_PROFILE\0", 12), chunk);
  const Bytes gm = Bytes(g.file.begin() + std::ptrdiff_t(g.gain_start), g.file.end());
  const Bytes file = assemble_mpf(primary, {gm});
  for (bool managed : {true, false}) {
    image_switches().color_management = managed;
    const DecodedImage img = decoded(file);
    ASSERT_TRUE(img.half_plane);
    const size_t i = 700;
    const uint8_t red = img.pixels[i * 4 + 2];
    const float want = managed ? float(std::pow(red / 255.0, 1.8)) : srgb_to_linear(red);
    EXPECT_NEAR(half_to_float((*img.half_plane)[i * 4]), want, 3e-3) << managed;
  }
}

}  // namespace jpeg_test
}  // namespace velk::image
