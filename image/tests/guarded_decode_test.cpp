// The isolated decode's answer: bytes as the child gave them, and an error
// with its kind and catalogue id as well as its text.
#include "image/decode/internal/guarded_decode.h"

#include <gtest/gtest.h>

#include <vector>

#include "image/messages.h"

namespace velk::image {
namespace {

using Answer = Result<std::vector<uint8_t>, ImageError>;

TEST(GuardedDecode, TheChildsBytesAndErrorsComeBackWhole) {
  auto answered = run_guarded_decode("SVG", []() -> Answer { return std::vector<uint8_t>{1, 2, 3}; });
  ASSERT_TRUE(answered) << answered.error().text;
  EXPECT_EQ(*answered, (std::vector<uint8_t>{1, 2, 3}));

  const ImageError sent = image_error(ImageMsg::DecodePngImageTooLarge);
  auto message = run_guarded_decode("SVG", [&]() -> Answer { return Err(sent); });
  ASSERT_FALSE(message);
  EXPECT_TRUE(message.error().is(ImageMsg::DecodePngImageTooLarge));
  EXPECT_EQ(message.error().text, sent.text);

  auto codec = run_guarded_decode("JPEG XR", []() -> Answer { return Err(codec_error("JPEG XR", "the file is damaged (-1)")); });
  ASSERT_FALSE(codec);
  EXPECT_EQ(codec.error().kind, ImageErrorKind::Codec);
  EXPECT_EQ(codec.error().text, "JPEG XR: the file is damaged (-1)");
}

}  // namespace
}  // namespace velk::image
