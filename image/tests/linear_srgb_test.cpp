// The shared linear-to-sRGB table.
#include "image/decode/linear_srgb.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velk::image {
namespace linear_srgb_test {

TEST(LinearSrgb, TableEndsAndKnownValues) {
  const auto& t = linear_srgb_table();
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[16383], 255);
  EXPECT_EQ(t[8192], 188);  // linear 0.5
  EXPECT_EQ(t[3], 1);       // the linear segment: 12.92 x 3 / 16383 x 255 = 0.6
  for (size_t i = 1; i < t.size(); ++i) ASSERT_LE(t[i - 1], t[i]) << i;
}

TEST(LinearSrgb, ThreeChannelsPackLowByteFirstAndClamp) {
  EXPECT_EQ(linear_to_srgb8(1.0f, 0.0f, 0.5f), 0xBC00FFu);
  EXPECT_EQ(linear_to_srgb8(7.0f, -1.0f, NAN), 0x0000FFu);
}

}  // namespace linear_srgb_test
}  // namespace velk::image
