/*
 * Pins the two size limits at their edges. One check judges the size a file declares and must name
 * the right error; the other decides whether a picture fits in memory, together with the scale
 * that would make it fit. Both tables pair values on a limit with values just past it.
 */
#include "image/image_size.h"

#include <gtest/gtest.h>

#include <optional>

#include "image/messages.h"
#include "image/tests/error_checks.h"

namespace velk::image {
namespace image_size_test {

TEST(CheckDeclaredSize, JudgesSidesThenArea) {
  struct Case {
    uint32_t width, height;
    std::optional<ImageMsg> error;
  };
  // A side must be 1 to 2^20 and the area at most 2^36. Sides come first, so 4294967295 squared is
  // an invalid size, not a too large one. 1048576 x 65537 passes on sides and is 2^20 over in
  // area.
  const Case cases[] = {
      {1, 1, std::nullopt},
      {1048576, 1, std::nullopt},
      {1048576, 65536, std::nullopt},  // exactly 2^36
      {65536, 1048576, std::nullopt},
      {0, 5, ImageMsg::DecodeInvalidImageSizeX},
      {5, 0, ImageMsg::DecodeInvalidImageSizeX},
      {0, 0, ImageMsg::DecodeInvalidImageSizeX},
      {1048577, 1, ImageMsg::DecodeInvalidImageSizeX},
      {1, 1048577, ImageMsg::DecodeInvalidImageSizeX},
      {4294967295u, 4294967295u, ImageMsg::DecodeInvalidImageSizeX},
      {1048576, 65537, ImageMsg::DecodeImageTooLargeX},
      {262145, 262144, ImageMsg::DecodeImageTooLargeX},
      {1048576, 1048576, ImageMsg::DecodeImageTooLargeX},
  };
  for (const Case& c : cases) {
    auto result = check_declared_size(c.width, c.height);
    if (!c.error) {
      EXPECT_TRUE(result.ok()) << c.width << " x " << c.height;
      continue;
    }
    // The message is compared with its numbers filled in; a double holds any 32-bit side exactly.
    ASSERT_FALSE(result.ok()) << c.width << " x " << c.height;
    const ImageError want =
        format_image_message(*c.error, {{"width", double(c.width)}, {"height", double(c.height)}});
    EXPECT_TRUE(testing::same_message(result.error(), want)) << c.width << " x " << c.height;
  }
}

// The one in-memory test the program and the canvas share. 65281 x 4112 is
// 16 pixels over 2^28: a scale computed in float rounds to 1 there and once
// counted it as fitting, while the canvas mapped it.
TEST(FitsInMemory, EdgesOfTheLimits) {
  // 65536 x 1 fails on its side alone, as 65535 is the longest that fits. 61823 x 4342 is only 10
  // pixels over 2^28.
  struct Case {
    uint32_t w, h;
    bool fits;
  } cases[] = {
      {16384, 16384, true}, {65535, 4096, true},   {65536, 1, false},
      {65281, 4112, false}, {61823, 4342, false}, {16385, 16384, false}, {1, 1, true},
  };
  for (const Case& c : cases) EXPECT_EQ(fits_in_memory(c.w, c.h), c.fits) << c.w << "x" << c.h;
  EXPECT_DOUBLE_EQ(in_memory_scale(16384, 16384), 1.0);
  // The side decides here: 65535 / 131070 is 0.5, though the area is far below its limit. The
  // scale is not capped at 1, as the next line shows.
  EXPECT_DOUBLE_EQ(in_memory_scale(131070, 10), 0.5);
  EXPECT_GT(in_memory_scale(100, 100), 1.0);
}

}  // namespace image_size_test
}  // namespace velk::image
