// Display colour transforms: tables built with Little CMS from the profiles
// that ImageMagick embedded, the identity test, clamping, and the cache.
#include "image/color.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "image/hash.h"
#include "image/switches.h"
#include "image/tests/fixtures.h"
#include "kit/core/os.h"

namespace velk::image {
namespace color_test {

using Bytes = std::vector<uint8_t>;

Bytes fixture(const std::string& name) { return fixtures::read_fixture("VELK_FIXTURES_IMAGE_ICC", name); }

// A JPEG start whose one APP2 segment carries `profile` (below 64 KiB).
Bytes jpeg_with_icc(const Bytes& profile) {
  Bytes j = {0xFF, 0xD8, 0xFF, 0xE2};
  // The segment length counts its own two bytes, the 12-byte identifier, the chunk number and
  // count, and the profile, but not the marker. A 7-byte profile gives 23, stored high byte first
  // as 0x00, 0x17.
  const size_t len = 2 + 12 + 2 + profile.size();
  j.push_back(uint8_t(len >> 8)), j.push_back(uint8_t(len));
  // The explicit length keeps the zero byte that ends the identifier; built from the literal
  // alone, the view would stop at 11 characters.
  const std::string_view id("ICC_PROFILE\0", 12);
  j.insert(j.end(), id.begin(), id.end());
  // Chunk 1 of 1.
  j.insert(j.end(), {1, 1});
  j.insert(j.end(), profile.begin(), profile.end());
  // An empty scan header and the end marker close the file. It has no picture data, as the tests
  // use it just to look up the profile.
  j.insert(j.end(), {0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9});
  return j;
}

const DecodeOptions kNoOptions{};

// Reads one point of the 33 x 33 x 33 grid, four 16-bit values each. Red varies fastest, then
// green in steps of 33, then blue in steps of 1089 = 33 x 33: entry (32, 0, 0) starts at value 128
// and (32, 32, 32) at 143744, the last point.
std::array<uint16_t, 4> entry(const ColorTransform& t, size_t r, size_t g, size_t b) {
  const size_t i = 4 * (r + 33 * g + 1089 * b);
  return {t.table[i], t.table[i + 1], t.table[i + 2], t.table[i + 3]};
}

// Resets the process-wide cache and switch around a test, since the tests count cache entries
// exactly. The span from monitor() points into monitor_, so it is valid for as long as the fixture
// object.
class ColorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_color_cache();
    image_switches().color_management = true;
  }
  void TearDown() override {
    image_switches().color_management = true;
    clear_color_cache();
  }
  std::span<const uint8_t> monitor() { return monitor_; }
  Bytes monitor_ = fixture("p3.icc");
};

TEST_F(ColorTest, SwitchOffWithoutTargetIsNoneAndRemembered) {
  image_switches().color_management = false;
  EXPECT_FALSE(color_transform_for_image(fixture("p3.png"), kNoOptions, std::nullopt));
  EXPECT_EQ(color_cache_size(), 1u);
  // With the switch off the embedded profile is left out of the key as well, so the stored entry
  // is the one for "no profile, no monitor".
  EXPECT_TRUE(color_cache_contains(ColorTransformKey{false, 0, false, 0}));
  // Switched off, an embedded profile is not used, but a monitor profile is.
  EXPECT_TRUE(color_transform_for_image(fixture("p3.png"), kNoOptions, monitor()));
}

TEST_F(ColorTest, UntaggedImagesShareTheSrgbToMonitorTable) {
  // Neither file carries a profile, so both requests have the same key although the file formats
  // differ, and the second one finds the first one's table.
  const ColorTransformRef a = color_transform_for_image(fixture("plain.png"), kNoOptions, monitor());
  const ColorTransformRef b = color_transform_for_image(fixture("plain.jpg"), kNoOptions, monitor());
  ASSERT_TRUE(a);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(color_cache_size(), 1u);
  EXPECT_EQ(a->table.size(), kColorTableValues);
  // The same pair built afresh gives the same table.
  EXPECT_EQ(build_color_transform(std::nullopt, monitor())->table, a->table);
}

TEST_F(ColorTest, EquivalentProfileIsAnIdentity) {
  // An empty result means that no conversion is needed: without a monitor profile the target is
  // sRGB, which this file's own profile already matches.
  EXPECT_FALSE(color_transform_for_image(fixture("srgb.png"), kNoOptions, std::nullopt));
  EXPECT_FALSE(color_transform_for_image(fixture("p3.png"), kNoOptions, monitor()));  // P3 to P3
}

TEST_F(ColorTest, WideGamutTableLayoutAndClamping) {
  const ColorTransformRef t = color_transform_for_image(fixture("p3.png"), kNoOptions, std::nullopt);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->table.size(), kColorTableValues);
  // The fourth value of an entry is full alpha. ASSERT stops at the first bad one instead of
  // reporting thousands.
  for (size_t i = 3; i < t->table.size(); i += 4) ASSERT_EQ(t->table[i], 65535) << i;
  const auto black = entry(*t, 0, 0, 0);
  const auto white = entry(*t, 32, 32, 32);
  for (int c = 0; c < 3; ++c) {
    EXPECT_LT(black[c], 300);
    EXPECT_GT(white[c], 65000);
  }
  // Display P3 red lies outside sRGB: red above 1 and green and blue below 0
  // are clamped, not wrapped.
  const auto red = entry(*t, 32, 0, 0);
  // The limits tell clamping from wrapping: a value slightly below 0 that wrapped to 16 bits would
  // land near 65535, far above 300.
  EXPECT_EQ(red[0], 65535);
  EXPECT_LT(red[1], 300);
  EXPECT_LT(red[2], 300);
  const auto grey = entry(*t, 16, 16, 16);  // neutral stays neutral
  EXPECT_NEAR(grey[0], grey[1], 200);
  EXPECT_NEAR(grey[1], grey[2], 200);
}

TEST_F(ColorTest, GreyProfileDependsOnTheRedIndexOnly) {
  for (const char* name : {"grey.png", "grey.jpg"}) {
    SCOPED_TRACE(name);
    const ColorTransformRef t = color_transform_for_image(fixture(name), kNoOptions, std::nullopt);
    ASSERT_TRUE(t);
    // Red is checked at all 33 steps, while green and blue are sampled at coarser steps that still
    // include both ends, 0 and 32.
    for (size_t r = 0; r < 33; ++r)
      for (size_t g = 0; g < 33; g += 8)
        for (size_t b = 0; b < 33; b += 4) ASSERT_EQ(entry(*t, r, g, b), entry(*t, r, 0, 0));
    EXPECT_GT(entry(*t, 20, 0, 0)[0], entry(*t, 10, 0, 0)[0]);
  }
}

TEST_F(ColorTest, UnusableProfilesGiveNone) {
  const Bytes cmyk_image = jpeg_with_icc(fixture("cmyk.icc"));
  // The profile is a valid one, but for CMYK, and this path takes RGB or grey sources. Below, a
  // grey profile serves as a source elsewhere but is refused as the monitor, with or without an
  // embedded profile.
  EXPECT_FALSE(color_transform_for_image(cmyk_image, kNoOptions, std::nullopt));
  EXPECT_FALSE(color_transform_for_image(cmyk_image, kNoOptions, monitor()));
  const Bytes grey_monitor = fixture("grey.icc");
  EXPECT_FALSE(color_transform_for_image(fixture("plain.png"), kNoOptions, std::span<const uint8_t>(grey_monitor)));
  EXPECT_FALSE(color_transform_for_image(fixture("p3.png"), kNoOptions, std::span<const uint8_t>(grey_monitor)));

  const Bytes junk = {'d', 'a', 'm', 'a', 'g', 'e', 'd'};
  const Bytes damaged = jpeg_with_icc(junk);
  EXPECT_FALSE(color_transform_for_image(damaged, kNoOptions, std::nullopt));
  // The key hashes the profile's bytes alone, not the JPEG around them, and its flag is set even
  // though the profile cannot be read. That is how the failure is found again without a new entry.
  const ColorTransformKey key{true, fnv1a64(junk), false, 0};
  EXPECT_TRUE(color_cache_contains(key));
  const size_t before = color_cache_size();
  EXPECT_FALSE(color_transform_for_image(damaged, kNoOptions, std::nullopt));
  EXPECT_EQ(color_cache_size(), before);
}

TEST_F(ColorTest, CacheIsBoundedAndKeepsWhatIsInUse) {
  const ColorTransformRef kept = color_transform_for_image(fixture("plain.png"), kNoOptions, monitor());
  // Each junk profile leaves a remembered failure, enough to overflow the cache. Asking for the
  // real pair in between keeps it recent, and the same pointer shows that it was not rebuilt.
  for (size_t i = 0; i < kColorCacheCapacity + 6; ++i) {
    const Bytes junk = {'p', uint8_t(i), uint8_t(i >> 8)};
    EXPECT_FALSE(color_transform_for_image(jpeg_with_icc(junk), kNoOptions, std::nullopt));
    EXPECT_EQ(color_transform_for_image(fixture("plain.png"), kNoOptions, monitor()).get(), kept.get());
  }
  EXPECT_EQ(color_cache_size(), kColorCacheCapacity);
}

TEST(ColorTransformKey, HashesCountOnlyWithTheirFlag) {
  // A hash without its flag is ignored, so 1 and 3 compare equal here. With the flag set they
  // differ, and the same hash with and without the flag differs too.
  EXPECT_EQ((ColorTransformKey{false, 1, false, 2}), (ColorTransformKey{false, 3, false, 4}));
  EXPECT_NE((ColorTransformKey{true, 1, false, 2}), (ColorTransformKey{true, 3, false, 2}));
  EXPECT_NE((ColorTransformKey{true, 1, false, 0}), (ColorTransformKey{false, 1, false, 0}));
  const Bytes p = {1, 2, 3};
  EXPECT_EQ(color_transform_key(std::span<const uint8_t>(p), std::nullopt), (ColorTransformKey{true, fnv1a64(p), false, 0}));
}

}  // namespace color_test
}  // namespace velk::image
