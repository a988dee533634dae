// The isolated decode inside a Windows program under Wine: a child that
// crashes or passes its deadline ends alone, and the program gets the
// format's error; a real SVG decodes through it.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "image/decode/internal/guarded_decode.h"
#include "image/decode/svg.h"

namespace velk::image {
namespace {

using Answer = Result<std::vector<uint8_t>, ImageError>;

TEST(GuardedDecodeWin32, CrashAndDeadlineEndOnlyTheChild) {
  auto crashed = run_guarded_decode("SVG", []() -> Answer { std::abort(); }, GuardedDecodeLimits{5'000, 0});
  ASSERT_FALSE(crashed);
  EXPECT_EQ(crashed.error().text.rfind("SVG: the decoder crashed", 0), 0u) << crashed.error().text;

  auto hung = run_guarded_decode(
      "JPEG XR",
      []() -> Answer {
        for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      },
      GuardedDecodeLimits{1'000, 0});
  ASSERT_FALSE(hung);
  EXPECT_EQ(hung.error().text, "JPEG XR: the decoder did not finish within 1 s");

  auto answered = run_guarded_decode("SVG", []() -> Answer { return std::vector<uint8_t>{1, 2, 3}; });
  ASSERT_TRUE(answered) << answered.error().text;
  EXPECT_EQ(*answered, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_NE(GetCurrentProcessId(), 0u);  // this process goes on, Win32 calls and all
}

TEST(GuardedDecodeWin32, SvgDecodesThroughTheChild) {
  const std::string doc =
      "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='4'><rect width='8' height='4' fill='#00f'/></svg>";
  const std::vector<uint8_t> bytes(doc.begin(), doc.end());
  auto img = decode_svg(bytes, {});
  ASSERT_TRUE(img) << img.error().text;
  EXPECT_EQ(img->stored_width, 8u);
  ASSERT_EQ(img->pixels.size(), 8u * 4 * 4);
  EXPECT_EQ(img->pixels[0], 255);  // blue, B G R A
  EXPECT_EQ(img->pixels[3], 255);
}

}  // namespace
}  // namespace velk::image
