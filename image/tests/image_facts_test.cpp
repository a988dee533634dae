/*
 * Checks what the fact scan reports for an image's bytes: format, HDR kind, animation figures,
 * size as shown and EXIF. A parameterised table runs one scan per fixture file and compares three
 * of those facts, while the tests after it look at size, camera data and unknown bytes. The HEIF
 * cases need no files: small helpers assemble boxes in memory and hand them straight to the box
 * walk, so their size fields can be wrong on purpose. The last test scans every prefix of several
 * animations, from no bytes to the whole file.
 */
#include "image/image_facts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/decode/ffmpeg.h"
#include "image/decode/info_facts.h"
#include "image/tests/fixtures.h"

namespace velk::image {
namespace image_facts_test {

std::vector<uint8_t> info_fixture(const std::string& name) {
  return fixtures::read_fixture("VELK_FIXTURES_IMAGE_INFO", name);
}

DecodeOptions no_hint() { return DecodeOptions{}; }

// An empty hdr or animation is an expectation too: the scan must report none. It does not mean
// that the field is left unchecked.
struct FactsCase {
  const char* file;
  ImageFormat format;
  std::optional<HdrKind> hdr;
  std::optional<AnimationFigures> animation;
};

class ImageFactsTable : public ::testing::TestWithParam<FactsCase> {};

TEST_P(ImageFactsTable, FormatHdrAndAnimation) {
  const FactsCase& c = GetParam();
  const auto bytes = info_fixture(c.file);
  const ImageFacts facts = image_facts(bytes, no_hint());
  // Two optionals are equal when both are empty or both hold equal values, so an unexpected HDR
  // kind fails just as a missing one does.
  EXPECT_EQ(facts.format, c.format);
  EXPECT_EQ(facts.hdr, c.hdr);
  EXPECT_EQ(facts.animation, c.animation);
}

// Play counts, the first figure of an animation. An endless loop is an empty optional inside a
// present AnimationFigures, which differs from an absent AnimationFigures, where the file is a
// still.
constexpr auto kOnce = std::optional<uint32_t>(1);
constexpr auto kForever = std::optional<uint32_t>();

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ImageFactsTable,
    ::testing::Values(
        // Delays of 0 and 1 cs play as 100 ms each; no loop block plays once.
        FactsCase{"two-frames.gif", ImageFormat::Gif, std::nullopt, AnimationFigures{kOnce, 2, 200}},
        FactsCase{"forever.gif", ImageFormat::Gif, std::nullopt, AnimationFigures{kForever, 2, 750}},
        FactsCase{"four-plays.gif", ImageFormat::Gif, std::nullopt, AnimationFigures{4, 3, 300}},
        FactsCase{"still.gif", ImageFormat::Gif, std::nullopt, std::nullopt},
        FactsCase{"truncated.gif", ImageFormat::Gif, std::nullopt, std::nullopt},
        FactsCase{"two-frames.png", ImageFormat::Png, std::nullopt, AnimationFigures{2, 2, 200}},
        FactsCase{"one-frame.png", ImageFormat::Png, std::nullopt, std::nullopt},
        FactsCase{"fctl-first.png", ImageFormat::Png, std::nullopt, std::nullopt},
        FactsCase{"loop-three.webp", ImageFormat::WebP, std::nullopt, AnimationFigures{3, 2, 350}},
        FactsCase{"still.webp", ImageFormat::WebP, std::nullopt, std::nullopt},
        FactsCase{"cicp-16.png", ImageFormat::Png, HdrKind::Pq, std::nullopt},
        FactsCase{"cicp-1.png", ImageFormat::Png, std::nullopt, std::nullopt},
        FactsCase{"plain.jpg", ImageFormat::Jpeg, std::nullopt, std::nullopt},
        FactsCase{"adobe.jpg", ImageFormat::Jpeg, HdrKind::AdobeGainMap, std::nullopt},
        FactsCase{"ultra.jpg", ImageFormat::Jpeg, HdrKind::UltraHdr, std::nullopt},
        FactsCase{"adobe-iso.jpg", ImageFormat::Jpeg, HdrKind::IsoGainMap, std::nullopt},
        FactsCase{"apple.jpg", ImageFormat::Jpeg, HdrKind::AppleGainMap, std::nullopt},
        FactsCase{"image.hdr", ImageFormat::RadianceHdr, HdrKind::Linear, std::nullopt},
        FactsCase{"image.pfm", ImageFormat::Pfm, HdrKind::Linear, std::nullopt},
        FactsCase{"image.exr", ImageFormat::OpenExr, HdrKind::Linear, std::nullopt},
        FactsCase{"logluv.tif", ImageFormat::Tiff, HdrKind::Linear, std::nullopt},
        // avifenc writes no edit list: the sequence repeats without end.
        FactsCase{"two-frames.avifs", ImageFormat::Avif, std::nullopt, AnimationFigures{kForever, 2, 350}},
        FactsCase{"half.jxr", ImageFormat::JpegXr, HdrKind::Linear, std::nullopt},
        FactsCase{"float.jxr", ImageFormat::JpegXr, HdrKind::Linear, std::nullopt},
        FactsCase{"rgbe.jxr", ImageFormat::JpegXr, HdrKind::Linear, std::nullopt},
        FactsCase{"bgr.jxr", ImageFormat::JpegXr, std::nullopt, std::nullopt},
        FactsCase{"plain.tif", ImageFormat::Tiff, std::nullopt, std::nullopt}),
    [](const auto& p) {
      // GoogleTest takes only letters, digits and underscores in these names and needs each to be
      // unique. "two-frames.gif" becomes "two_frames_gif"; keeping the extension separates it from
      // "two-frames.png". The cast in the loop matters because isalnum is undefined for a negative
      // char.
      std::string name = p.param.file;
      for (char& ch : name)
        if (!isalnum(uint8_t(ch))) ch = '_';
      return name;
    });

TEST(ImageFacts, PhotoGivesSizeAsShownCameraSectionsAndPosition) {
  const auto bytes = info_fixture("photo.jpg");
  const ImageFacts facts = image_facts(bytes, no_hint());
  ASSERT_TRUE(facts.size);
  // Orientation 6 turns the 24 x 16 picture upright.
  EXPECT_EQ(facts.size->width, 16u);
  EXPECT_EQ(facts.size->height, 24u);
  ASSERT_TRUE(facts.exif);
  EXPECT_FALSE(facts.exif->sections.empty());
  ASSERT_TRUE(facts.exif->has_position);
  // EXIF holds degrees, minutes and seconds as fractions, so the sum is compared with a tolerance;
  // 1e-3 of a degree is about 111 m of latitude.
  EXPECT_NEAR(facts.exif->latitude, 37.5665, 1e-3);
  EXPECT_NEAR(facts.exif->longitude, 126.978, 1e-3);
}

TEST(ImageFacts, ExifComesFromThePngChunkAndATiffHeaderOnly) {
  const auto png = info_fixture("exif.png");
  const ImageFacts from_png = image_facts(png, no_hint());
  ASSERT_TRUE(from_png.exif);
  // The value is searched for in all sections, so the test does not depend on their order or on
  // the entry's label.
  bool model = false;
  for (const auto& s : from_png.exif->sections)
    for (const auto& e : s.entries) model = model || e.value.find("Png Camera") != std::string::npos;
  EXPECT_TRUE(model);
  EXPECT_FALSE(image_facts(info_fixture("plain.jpg"), no_hint()).exif);
  // A plain TIFF's header is an EXIF block of its own, even with no camera lines.
  EXPECT_TRUE(image_facts(info_fixture("plain.tif"), no_hint()).exif);
}

TEST(ImageFacts, ProbeCanBeSkippedAndUnknownBytesGiveNothing) {
  const auto bytes = info_fixture("photo.jpg");
  // The third argument turns the size probe off. The same photo does give a size in the test
  // above, so the empty result comes from the argument and not from the file.
  EXPECT_FALSE(image_facts(bytes, no_hint(), false).size);
  const std::vector<uint8_t> junk{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  const ImageFacts facts = image_facts(junk, no_hint());
  EXPECT_EQ(facts.format, ImageFormat::None);
  EXPECT_FALSE(facts.size || facts.hdr || facts.animation || facts.exif);
}

// Top-level boxes: size, type, payload.
std::vector<uint8_t> box(uint32_t size, const char* type, std::string_view payload) {
  // The size is written big-endian exactly as given and never checked against the payload. An
  // honest one is 8 header bytes plus the payload: "infe....tmap" has 12, which makes 20.
  std::vector<uint8_t> b{uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)};
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
// The first argument is a copy, so the caller's ftyp stays as it was and can start each of the
// cases below.
std::vector<uint8_t> join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ImageFacts, HeifMetaBoxWalk) {
  const auto ftyp = box(16, "ftyp", "avifmif1");
  // A tone-map item after an item entry is the ISO gain map.
  EXPECT_EQ(heif_hdr_kind(join(ftyp, box(20, "meta", "infe....tmap"))), HdrKind::IsoGainMap);
  // The same two names in the other order give nothing: the tone-map item counts only after an
  // item entry.
  EXPECT_EQ(heif_hdr_kind(join(ftyp, box(20, "meta", "tmap....infe"))), std::nullopt);
  const std::string apple = "urn:com:apple:photo:2020:aux:hdrgainmap";
  EXPECT_EQ(heif_hdr_kind(join(ftyp, box(uint32_t(8 + apple.size()), "meta", apple))), HdrKind::AppleGainMap);
  // Size 0 runs to the end of the file.
  EXPECT_EQ(heif_hdr_kind(join(ftyp, box(0, "meta", "infe tmap"))), HdrKind::IsoGainMap);
  // A box that claims more than the file is clipped to it.
  EXPECT_EQ(heif_hdr_kind(join(ftyp, box(4000, "meta", "infe tmap"))), HdrKind::IsoGainMap);
  // Size 1: a 64-bit size follows.
  std::vector<uint8_t> large = box(1, "meta", "");
  // The header is 16 bytes here (4 of size, 4 of type, 8 of 64-bit size) and the body is 9, so the
  // box declares 25.
  const uint64_t size = 16 + 9;
  for (int i = 7; i >= 0; --i) large.push_back(uint8_t(size >> (8 * i)));
  const std::string body = "infe tmap";
  large.insert(large.end(), body.begin(), body.end());
  EXPECT_EQ(heif_hdr_kind(join(ftyp, large)), HdrKind::IsoGainMap);
  // A size below its header, a 64-bit size cut off, or a size that overflows ends the walk.
  EXPECT_EQ(heif_hdr_kind(join(box(4, "ftyp", ""), box(17, "meta", "infetmap0"))), std::nullopt);
  // Size 1 promises 8 more bytes of size, but only 3 are there.
  EXPECT_EQ(heif_hdr_kind(join(ftyp, box(1, "meta", "abc"))), std::nullopt);
  // The declared size is 2^64 - 1. Added to this box's offset of 16 it would wrap round to 15,
  // back inside the file. The meta box joined after it would give a gain map if the walk went on,
  // so an empty result shows that it stopped.
  std::vector<uint8_t> huge = box(1, "free", "");
  for (int i = 0; i < 8; ++i) huge.push_back(0xFF);
  EXPECT_EQ(heif_hdr_kind(join(join(ftyp, huge), box(17, "meta", "infetmap0"))), std::nullopt);
  EXPECT_EQ(heif_hdr_kind(ftyp), std::nullopt);
}

TEST(ImageFacts, HevcSequenceCountsThePictureTrack) {
  // A sequence of HEVC plays through FFmpeg; without it the file is a still.
  if (!ffmpeg_api()) GTEST_SKIP() << "no FFmpeg on this machine";
  const ImageFacts facts = image_facts(info_fixture("three-frames.heics"), no_hint());
  EXPECT_EQ(facts.format, ImageFormat::Heic);
  // Stops the test here when there is no animation, since the next lines dereference it.
  ASSERT_TRUE(facts.animation);
  EXPECT_EQ(facts.animation->frames, 3u);
  EXPECT_EQ(facts.animation->total_ms, 300u);
}

TEST(ImageFacts, CutContainersKeepWhatWasCounted) {
  // Every prefix of the animations is walked without reading past it.
  for (const char* name : {"two-frames.gif", "two-frames.png", "loop-three.webp", "two-frames.avifs"}) {
    const auto bytes = info_fixture(name);
    // The bound is inclusive, so both the empty span and the whole file are scanned. Each fixture
    // is scanned once per byte and once more, so large files would make this slow.
    for (size_t n = 0; n <= bytes.size(); ++n) {
      const std::span<const uint8_t> cut(bytes.data(), n);
      const ImageFacts facts = image_facts(cut, no_hint());
      if (facts.animation) {
        // The whole files hold two frames each, so no cut may count more. A cut that reports no
        // animation at all is accepted as well.
        EXPECT_LE(facts.animation->frames, 2u) << name << " " << n;
      }
    }
  }
  // A GIF cut inside its second image still counts the first only: no section.
  const auto gif = info_fixture("two-frames.gif");
  EXPECT_FALSE(gif_animation_figures(std::span(gif).first(gif.size() - 4)));
}

}  // namespace image_facts_test
}  // namespace velk::image
