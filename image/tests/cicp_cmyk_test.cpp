// HDR signal descriptions of coded primaries, and the cached CMYK transforms
// of profiles built by Little CMS.
#include "image/cicp_cmyk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "image/switches.h"
#include "image/tests/fixtures.h"
#include "kit/core/os.h"

namespace velk::image {
namespace cicp_cmyk_test {

using Bytes = std::vector<uint8_t>;

Bytes profile(const std::string& name) { return fixtures::read_fixture("VELK_FIXTURES_IMAGE_ICC", name); }

TEST(CicpColorTransform, Bt709HasNoMatrix) {
  // BT.709 is the space the matrices lead to, so state 0 says that no matrix has to be applied;
  // the transfer is passed through unchanged.
  const HdrSignal s = cicp_color_transform(CicpPrimaries::Bt709, HdrTransfer::Hlg);
  EXPECT_EQ(s.matrix_state, 0u);
  EXPECT_EQ(s.luma, (std::array<float, 3>{0.2126f, 0.7152f, 0.0722f}));
  EXPECT_EQ(s.transfer, HdrTransfer::Hlg);
}

TEST(CicpColorTransform, WideGamutMatrices) {
  struct Case {
    CicpPrimaries primaries;
    std::array<float, 9> want;
    std::array<float, 3> luma;
  };
  const Case cases[] = {
      {CicpPrimaries::Bt2020,
       {1.6605f, -0.5876f, -0.0728f, -0.1246f, 1.1329f, -0.0083f, -0.0182f, -0.1006f, 1.1187f},
       {0.2627f, 0.6780f, 0.0593f}},
      {CicpPrimaries::DisplayP3,
       {1.2249f, -0.2249f, 0.0f, -0.0421f, 1.0421f, 0.0f, -0.0196f, -0.0786f, 1.0983f},
       {0.2290f, 0.6917f, 0.0793f}},
  };
  for (const Case& c : cases) {
    const HdrSignal s = cicp_color_transform(c.primaries, HdrTransfer::Pq);
    EXPECT_EQ(s.matrix_state, 1u);
    EXPECT_EQ(s.transfer, HdrTransfer::Pq);
    EXPECT_EQ(s.luma, c.luma);
    // The wanted values are rounded to four places, hence the loose tolerance. The matrix is
    // stored row by row, and a row that sums to 1 maps equal red, green and blue to the same
    // value, which is why the sums are held to the much tighter 1e-5.
    for (size_t i = 0; i < 9; ++i) EXPECT_NEAR(s.matrix[i], c.want[i], 2e-3) << "element " << i;
    for (size_t row = 0; row < 3; ++row)  // white stays white
      EXPECT_NEAR(s.matrix[row * 3] + s.matrix[row * 3 + 1] + s.matrix[row * 3 + 2], 1.0f, 1e-5f);
  }
}

// The cache and the switch are shared by the whole process, so both are reset before and after a
// test; otherwise the exact cache sizes checked below would depend on the order of the tests.
class CmykTransformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_cmyk_cache();
    image_switches().color_management = true;
  }
  void TearDown() override {
    image_switches().color_management = true;
    clear_cmyk_cache();
  }
};

TEST_F(CmykTransformTest, ConvertsAndIsSharedBetweenEqualProfiles) {
  const Bytes a = profile("cmyk.icc");
  const Bytes b = a;  // another file's byte-identical copy
  // The two buffers have different addresses but equal bytes, so one shared transform shows that
  // the lookup goes by content.
  const CmykTransformRef ta = cmyk_transform_for_profile(std::span<const uint8_t>(a));
  const CmykTransformRef tb = cmyk_transform_for_profile(std::span<const uint8_t>(b));
  ASSERT_TRUE(ta);
  EXPECT_EQ(ta.get(), tb.get());
  EXPECT_EQ(cmyk_cache_size(), 1u);
  const Bytes cmyk = {0, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0};
  // Three pixels of four inks give three of three bytes. The filler 7 would fail the paper-white
  // check if nothing were written.
  Bytes rgb(9, 7);
  ta->convert(cmyk, rgb);
  for (int i = 0; i < 3; ++i) EXPECT_GE(rgb[i], 245) << "paper white";
  for (int i = 3; i < 6; ++i) EXPECT_LE(rgb[i], 10) << "full black";
  EXPECT_LT(rgb[6], 60);  // full cyan: little red,
  EXPECT_GT(rgb[8], 180);  // much blue
}

TEST_F(CmykTransformTest, UnusableProfilesGiveNoneAndAreRemembered) {
  const Bytes rgb = profile("srgb.icc"), grey = profile("grey.icc");
  const Bytes damaged = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'I', 'C', 'C'};
  // The second request for the same bytes must find the stored failure: three profiles asked for
  // twice leave three entries, not six. Having no profile at all adds no entry.
  for (const Bytes* p : {&rgb, &grey, &damaged}) {
    EXPECT_FALSE(cmyk_transform_for_profile(std::span<const uint8_t>(*p)));
    EXPECT_FALSE(cmyk_transform_for_profile(std::span<const uint8_t>(*p)));
  }
  EXPECT_EQ(cmyk_cache_size(), 3u);
  EXPECT_FALSE(cmyk_transform_for_profile(std::nullopt));
  EXPECT_EQ(cmyk_cache_size(), 3u);
}

TEST_F(CmykTransformTest, ColourManagementOffGivesNoneAndCachesNothing) {
  // The profile itself is usable, so the missing transform comes from the switch alone. Nothing
  // may be stored here, or a "none" could outlast the switch being off.
  image_switches().color_management = false;
  const Bytes cmyk = profile("cmyk.icc");
  EXPECT_FALSE(cmyk_transform_for_profile(std::span<const uint8_t>(cmyk)));
  EXPECT_EQ(cmyk_cache_size(), 0u);
}

TEST_F(CmykTransformTest, CacheKeepsTheMostRecentProfiles) {
  const Bytes cmyk = profile("cmyk.icc");
  const CmykTransformRef first = cmyk_transform_for_profile(std::span<const uint8_t>(cmyk));
  // Failures take up cache slots too, so these distinct junk profiles push out older entries.
  // `first` holds on to its transform throughout, so one rebuilt after eviction would show up as a
  // different pointer.
  for (size_t i = 0; i < kCmykCacheCapacity + 10; ++i) {
    Bytes junk = {'j', uint8_t(i), uint8_t(i >> 8)};
    EXPECT_FALSE(cmyk_transform_for_profile(std::span<const uint8_t>(junk)));
    // Used again and again, the real profile stays cached.
    EXPECT_EQ(cmyk_transform_for_profile(std::span<const uint8_t>(cmyk)).get(), first.get());
  }
  EXPECT_EQ(cmyk_cache_size(), kCmykCacheCapacity);
}

}  // namespace cicp_cmyk_test
}  // namespace velk::image
