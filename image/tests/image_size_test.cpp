#include "image/image_size.h"

#include <gtest/gtest.h>

#include <optional>

#include "image/messages.h"

namespace velk::image {
namespace {

TEST(CheckDeclaredSize, JudgesSidesThenArea) {
  struct Case {
    uint32_t width, height;
    std::optional<ImageMsg> error;
  };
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
    ASSERT_FALSE(result.ok()) << c.width << " x " << c.height;
    const ImageError want =
        format_image_message(*c.error, {{"width", double(c.width)}, {"height", double(c.height)}});
    EXPECT_EQ(result.error().text, want.text) << c.width << " x " << c.height;
  }
}

}  // namespace
}  // namespace velk::image
