// Image sequences played through the animation rows: avifenc sequences give
// the frames avifdec decodes, with their delays, then the end;
// the first frame stands in for a missing still picture.
#include "image/decode/heif_sequence.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixtures.h"
#include "image/animation.h"
#include "image/decode/ffmpeg.h"
#include "image/decode/heif.h"
#include "image/decode/heif_movie.h"
#include "image/formats.h"
#include "image/messages.h"

namespace velk::image {
namespace heif_sequence_test {

constexpr const char* kDir = "VELK_FIXTURES_IMAGE_HEIF";
std::vector<uint8_t> fixture(const std::string& name) { return fixtures::read_fixture(kDir, name); }
SharedBytes shared(std::vector<uint8_t> bytes) { return std::make_shared<const std::vector<uint8_t>>(std::move(bytes)); }

// Renames every box of type `from` to `to` (same length), as a test-side patch.
std::vector<uint8_t> rename_boxes(std::vector<uint8_t> file, const std::string& from, const std::string& to) {
  for (size_t i = 4; i + 4 <= file.size(); ++i)
    if (std::equal(from.begin(), from.end(), file.begin() + long(i))) std::copy(to.begin(), to.end(), file.begin() + long(i));
  return file;
}

// The frame against straight RGBA: colour premultiplied by its alpha.
void expect_frame(const DecodedImage& image, const std::vector<uint8_t>& rgba, const std::string& what,
                  int tolerance = 1) {
  ASSERT_EQ(image.pixels.size(), rgba.size()) << what;
  int worst = 0;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    const uint32_t a = rgba[i + 3];
    for (int k = 0; k < 3; ++k) {
      const uint32_t c = rgba[i + 2 - size_t(k)];
      const int expected = a == 255 ? int(c) : int((c * a + 127) / 255);
      worst = std::max(worst, std::abs(int(image.pixels[i + size_t(k)]) - expected));
    }
    worst = std::max(worst, std::abs(int(image.pixels[i + 3]) - int(a)));
  }
  EXPECT_LE(worst, tolerance) << what;
}

TEST(HeifSequence, PlaysEveryFrameWithItsDelayThenEnds) {
  const auto bytes = fixture("seq4.avifs");
  EXPECT_TRUE(image_animates(bytes));
  auto source = open_animation_decoder(shared(bytes));
  ASSERT_TRUE(source);
  const uint32_t delays[] = {100, 20, 50, 100};  // 10 and 5 ms show for 100
  for (int i = 0; i < 4; ++i) {
    auto frame = source->next_frame();
    ASSERT_TRUE(frame) << frame.error().text;
    ASSERT_TRUE(*frame) << "frame " << i;
    const DecodedImage& image = (*frame)->image;
    EXPECT_EQ(image.stored_width, 24u);
    EXPECT_EQ(image.stored_height, 16u);
    EXPECT_TRUE(image.opaque);
    EXPECT_EQ((*frame)->delay_ms, delays[i]) << i;
    expect_frame(image, fixture("seq4." + std::to_string(i) + ".rgba"), "frame " + std::to_string(i));
  }
  for (int again = 0; again < 3; ++again) {
    auto end = source->next_frame();
    ASSERT_TRUE(end) << end.error().text;
    EXPECT_FALSE(*end);
  }
}

TEST(HeifSequence, AlphaTrackIsMergedPremultiplied) {
  auto source = open_heif_sequence(shared(fixture("seq-alpha.avifs")));
  ASSERT_TRUE(source) << source.error().text;
  for (int i = 0; i < 2; ++i) {
    auto frame = (*source)->next_frame();
    ASSERT_TRUE(frame) << frame.error().text;
    ASSERT_TRUE(*frame);
    EXPECT_FALSE((*frame)->image.opaque);
    EXPECT_EQ((*frame)->delay_ms, 100u);
    expect_frame((*frame)->image, fixture("seq-alpha." + std::to_string(i) + ".rgba"), "frame " + std::to_string(i));
  }
}

TEST(HeifSequence, FirstFrameStandsInForTheStillOnlyWhenBranded) {
  // The movie alone: the meta box renamed away, so no still picture is left.
  const auto movie_only = rename_boxes(fixture("seq4.avifs"), "meta", "free");
  auto still = decode_avif(movie_only);
  ASSERT_TRUE(still) << still.error().text;
  expect_frame(*still, fixture("seq4.0.rgba"), "first frame");
  EXPECT_EQ(probe_heif_sequence(movie_only, image_error(ImageMsg::DecodeSizeIspeMissing))->width, 24u);

  // Branded as a still image only, the still path's error stands.
  auto unbranded = rename_boxes(rename_boxes(movie_only, "avis", "avif"), "msf1", "mif1");
  EXPECT_FALSE(image_animates(unbranded));
  auto refused = decode_avif(unbranded);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().is(ImageMsg::DecodePictureTrackHasNoSamples));
  auto probe = probe_heif_sequence(unbranded, image_error(ImageMsg::DecodeSizeIspeMissing));
  ASSERT_FALSE(probe);
  EXPECT_TRUE(probe.error().is(ImageMsg::DecodeSizeIspeMissing));
}

TEST(HeifSequence, HevcTracksPlayThroughFfmpeg) {
  // ffmpeg brands the file msf1 but lists no HEVC image brand; give it one.
  const auto bytes = rename_boxes(fixture("seq-hevc.heics"), "iso2", "hevc");
  if (!ffmpeg_api()) GTEST_SKIP() << "no FFmpeg on this machine";
  EXPECT_EQ(detect_image_format(bytes), ImageFormat::Heic);
  EXPECT_TRUE(is_heif_sequence(bytes));
  auto source = open_animation_decoder(shared(bytes));
  ASSERT_TRUE(source);
  for (int i = 0; i < 4; ++i) {
    auto frame = source->next_frame();
    ASSERT_TRUE(frame) << frame.error().text;
    ASSERT_TRUE(*frame) << "frame " << i;
    EXPECT_EQ((*frame)->delay_ms, 100u);
    EXPECT_TRUE((*frame)->image.opaque);
    expect_frame((*frame)->image, fixture("seq-hevc." + std::to_string(i) + ".rgba"), "frame " + std::to_string(i), 2);
  }
  auto end = source->next_frame();
  ASSERT_TRUE(end) << end.error().text;
  EXPECT_FALSE(*end);
}

TEST(HeifSequence, HevcWithoutFfmpegCannotPlay) {
  // An HEVC track given to a process whose FFmpeg could not be bound.
  const auto hevc = rename_boxes(rename_boxes(fixture("seq4.avifs"), "av01", "hvc1"), "av1C", "hvcC");
  auto tracks = read_movie_tracks(hevc);
  ASSERT_TRUE(tracks) << tracks.error().text;
  EXPECT_EQ(tracks->picture.codec, MovieTrack::Codec::Hevc);
  if (ffmpeg_api()) {
    // Bound: the AV1 bytes are no HEVC configuration, so opening fails as the record does.
    EXPECT_FALSE(is_heif_sequence(hevc));
    EXPECT_FALSE(open_heif_sequence(shared(hevc)));
  } else {
    auto opened = open_heif_sequence(shared(hevc));
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().is(ImageMsg::DecodeCannotPlayHeifSequenceCopy));
  }
}

}  // namespace heif_sequence_test
}  // namespace velk::image
