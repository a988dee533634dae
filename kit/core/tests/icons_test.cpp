/*
 * Pins the icon outlines and the reader that takes numbers out of them. The paths lie end to end
 * in one string, cut up by a table of offsets and one of lengths, and the first test compares each
 * slice and checks that together they cover the string without gaps. The other tests feed path
 * text to next_path_number, which moves a cursor held by the caller, mostly through a helper that
 * reads until no number follows.
 */
#include "kit/core/icons.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace velk::kit {
namespace icons_test {

TEST(Icons, PathDataByteForByte) {
  // Order matters: entry i is compared with the icon whose enum value is i. Listing more paths
  // than kIconCount doesn't compile.
  const char* expected[kIconCount] = {
      "M15 18l-6-6 6-6",
      "M9 18l6-6-6-6",
      "M18 15l-6-6-6 6",
      "M6 9l6 6 6-6",
      "M5 12h14",
      "M5 12h14M12 5v14",
      "M21 12a9 9 0 1 1-9-9c2.52 0 4.93 1 6.74 2.74L21 8M21 3v5h-5",
      "M3 12a9 9 0 1 0 9-9 9.75 9.75 0 0 0-6.74 2.74L3 8M3 3v5h5",
      "M11 19H5v-6M13 5h6v6M19 5 5 19",
      "M14 10l7-7M20 10h-6V4M3 21l7-7M4 14h6v6",
      "M12 19h8M4 17l6-6-6-6",
      "M20 6L9 17l-5-5",
      "M11 3a8 8 0 1 0 0 16a8 8 0 1 0 0-16M21 21l-4.34-4.34",
      "M5 11h14a2 2 0 0 1 2 2v7a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-7a2 2 0 0 1 2-2zM7 11V7a5 5 0 0 1 10 0v4",
      "M3 6h18M19 6v14a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2V6M8 6V4a2 2 0 0 1 2-2h4a2 2 0 0 1 2 2v2",
      "M18 6L6 18M6 6l12 12",
      "M12 11a1 1 0 1 0 0 2a1 1 0 1 0 0-2M19 11a1 1 0 1 0 0 2a1 1 0 1 0 0-2M5 11a1 1 0 1 0 0 2a1 1 0 1 0 0-2",
      "M15 3h6v6M10 14L21 3M18 13v6a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h6",
      "M5 3h14a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2zM3 15h18",
      "M22 3H2l8 9.46V19l4 2v-8.54L22 3z",
      "M7.5 10.5v-3h3M13.5 7.5h3v3M16.5 13.5v3h-3M10.5 16.5h-3v-3",
      "M7 12.5h10",
      "M7.5 7.5h9v9h-9z",
      "M7.5 9.5h7v7h-7zM9.5 9.5v-2h7v7h-2",
      "M7 7l10 10M17 7L7 17",
  };
  EXPECT_EQ(kIconPathData.size(), 842u + 58 + 10 + 16 + 34 + 20);
  size_t at = 0;
  for (size_t i = 0; i < kIconCount; ++i) {
    EXPECT_EQ(icon_path(static_cast<Icon>(i)), expected[i]) << i;
    // Icon 0 has 15 characters and icon 1 has 13, so icon 1 must start at 15 and icon 2 at 28.
    EXPECT_EQ(kIconPathOffsets[i], at) << "icon " << i << " starts where the previous ends";
    at += kIconPathLengths[i];
  }
  EXPECT_EQ(at, kIconPathData.size());
}

// Collects numbers until the reader gives none, then reports through end where the cursor stopped,
// which shows how much text was consumed.
std::vector<float> numbers(std::string_view text, size_t* end = nullptr) {
  std::vector<float> out;
  size_t cursor = 0;
  while (auto n = next_path_number(text, cursor)) out.push_back(*n);
  if (end) *end = cursor;
  return out;
}

TEST(Icons, PathNumbers) {
  size_t end = 0;
  EXPECT_EQ(numbers("-6-6", &end), (std::vector<float>{-6, -6}));
  EXPECT_EQ(end, 4u);
  EXPECT_EQ(numbers("2.74L21", &end), (std::vector<float>{2.74f}));
  EXPECT_EQ(end, 4u);  // stops before the command letter
  // A number holds one point at most, so the second point starts the next number without a
  // separator.
  EXPECT_EQ(numbers("0.5.5"), (std::vector<float>{0.5f, 0.5f}));
  EXPECT_EQ(numbers(" 1,\t2\r\n+3 ,-.5"), (std::vector<float>{1, 2, 3, -0.5f}));
  // An e with no digits after it is no exponent, so 4e still reads as 4.
  EXPECT_EQ(numbers("1e2 2.5E-1 3e+1 4e"), (std::vector<float>{100, 0.25f, 30, 4}));
  EXPECT_EQ(numbers("5.x"), (std::vector<float>{5}));
  // Beyond float's range: infinite, or zero for tiny magnitudes.
  EXPECT_EQ(numbers("1e39 -1e39 1e-50"), (std::vector<float>{std::numeric_limits<float>::infinity(),
                                                             -std::numeric_limits<float>::infinity(), 0}));
  EXPECT_EQ(numbers("-"), std::vector<float>{});
  EXPECT_EQ(numbers("."), std::vector<float>{});
  EXPECT_EQ(numbers(""), std::vector<float>{});
}

TEST(Icons, PathNumbersOfTheArcIcon) {
  // Icon 6 after "M21 12a": radii, rotation, the two flags, then the end point.
  std::string_view path = icon_path(Icon::RotateClockwise);
  size_t cursor = std::string_view("M21 12a").size();
  std::vector<float> got;
  // A failed read is recorded as 999, so it shows up in the comparison below instead of an empty
  // optional being read.
  for (int i = 0; i < 7; ++i) got.push_back(next_path_number(path, cursor).value_or(999));
  EXPECT_EQ(got, (std::vector<float>{9, 9, 0, 1, 1, -9, -9}));
  EXPECT_EQ(path[cursor], 'c');
}

}  // namespace icons_test
}  // namespace velk::kit
