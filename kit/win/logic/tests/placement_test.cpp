#include "kit/win/logic/placement.h"

#include <gtest/gtest.h>

#include <vector>

#include "kit/core/jsonc.h"

namespace velk::kit {
namespace placement_test {

std::optional<WindowPlacement> parse(std::string_view text) {
  auto doc = jsonc_parse(text);
  EXPECT_TRUE(doc.ok()) << text;
  if (!doc || !doc->root) return std::nullopt;
  return window_placement_from_json(clone_json_value(*doc->root));
}

TEST(PlacementJson, ReadsTheSavedShape) {
  EXPECT_EQ(parse(R"({"frame":[10,-20,800,600],"maximized":true})"), (WindowPlacement{10, -20, 800, 600, true}));
  // Missing or non-boolean "maximized" is a normal placement; the last member wins.
  EXPECT_EQ(parse(R"({"frame":[1,2,3,4]})"), (WindowPlacement{1, 2, 3, 4, false}));
  EXPECT_EQ(parse(R"({"frame":[1,2,3,4],"maximized":1})"), (WindowPlacement{1, 2, 3, 4, false}));
  EXPECT_EQ(parse(R"({"frame":[9,9,9,9],"frame":[1,2,3,4],"maximized":true,"maximized":false})"),
            (WindowPlacement{1, 2, 3, 4, false}));
}

TEST(PlacementJson, RefusesWrongShapes) {
  for (const char* text : {
           R"([1,2,3,4])", R"({"frame":[1,2,3]})", R"({"frame":[1,2,3,4,5]})", R"({"frame":[1.5,2,3,4]})",
           R"({"frame":[1,2,0,4]})", R"({"frame":[1,2,3,-4]})", R"({"frame":[4294967296,2,3,4]})",
           R"({"frame":[1,2,"3",4]})", R"({"frame":{"x":1}})", R"({"maximized":true})",
           R"({"frame":[1e300,2,3,4]})",
           // Edges past 32 bits: x + width and y + height must still fit.
           R"({"frame":[2147483000,0,1000,600]})", R"({"frame":[0,100,800,2147483647]})",
       })
    EXPECT_EQ(parse(text), std::nullopt) << text;
  EXPECT_EQ(parse(R"({"frame":[-2147483648,0,2147483647,1]})"), (WindowPlacement{INT32_MIN, 0, INT32_MAX, 1, false}));
}

TEST(PlacementJson, WritesFrameThenMaximized) {
  WindowPlacement p{-5, 7, 1024, 768, true};
  JsonValue v = window_placement_to_json(p);
  const auto* object = v.as_object();
  ASSERT_NE(object, nullptr);
  ASSERT_EQ(object->size(), 2u);
  EXPECT_EQ((*object)[0].key, "frame");
  EXPECT_EQ((*object)[1].key, "maximized");
  EXPECT_EQ(window_placement_from_json(v), p);
}

const std::vector<MonitorArea> kTwoMonitors = {
    {false, {1920, 0, 3200, 1024}},
    {true, {0, 0, 1920, 1040}},
};

TEST(PlacementRestore, KeepsARectangleWhoseCaptionMeetsAMonitor) {
  // The caption band reaches a single pixel row into the secondary monitor.
  WindowPlacement p{2000, 1023, 800, 600, false};
  EXPECT_EQ(restore_rect_on_monitors(p, kTwoMonitors, 23), (PlacedRect{2000, 1023, 800, 600}));
  // Just below: the 24-pixel caption band from y = 1024 meets nothing.
  p.y = 1040;
  p.x = 2000;
  EXPECT_EQ(restore_rect_on_monitors(p, kTwoMonitors, 23), (PlacedRect{560, 220, 800, 600}));
}

TEST(PlacementRestore, CentresALostRectangleOnThePrimaryShrunkToFit) {
  WindowPlacement gone{5000, 100, 2500, 700, true};
  EXPECT_EQ(restore_rect_on_monitors(gone, kTwoMonitors, 30), (PlacedRect{0, 170, 1920, 700}));
  // A caption above every monitor.
  WindowPlacement above{100, -500, 801, 601, false};
  EXPECT_EQ(restore_rect_on_monitors(above, kTwoMonitors, 30), (PlacedRect{559, 219, 801, 601}));
  EXPECT_EQ(restore_rect_on_monitors(above, {}, 30), std::nullopt);
}

TEST(PlacementRestore, ExtremeRectanglesStayInside32Bits) {
  WindowPlacement far{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, false};
  EXPECT_EQ(restore_rect_on_monitors(far, kTwoMonitors, 30), (PlacedRect{0, 0, 1920, 1040}));
}

TEST(PlacementClamp, CentresOnTheWindowAndStaysInTheArea) {
  ScreenRect area{0, 0, 1920, 1040};
  EXPECT_EQ(clamp_rect_to_area({100, 100, 500, 400}, area, 200, 100), (PlacedRect{200, 200, 200, 100}));
  EXPECT_EQ(clamp_rect_to_area({1800, 900, 1900, 1000}, area, 600, 400), (PlacedRect{1320, 640, 600, 400}));
  EXPECT_EQ(clamp_rect_to_area({0, 0, 10, 10}, area, 4000, 3000), (PlacedRect{0, 0, 1920, 1040}));
  // Sums that would wrap in 32 bits.
  EXPECT_EQ(clamp_rect_to_area({INT32_MAX - 10, INT32_MAX - 10, INT32_MAX, INT32_MAX}, area, 100, 100),
            (PlacedRect{1820, 940, 100, 100}));
}

TEST(PlacementSnap, SnapsWithinASixthOfTheDpi) {
  ScreenRect area{0, 0, 1920, 1040};
  ScreenRect frame{7, 0, 7, 7};  // the invisible borders of a themed window
  // The visible left edge 10 px from the area's edge snaps at 96 dpi; 20 px stays.
  EXPECT_EQ(snap_rect_to_area({3, 300, 803, 900}, area, frame, 96), (ScreenRect{-7, 300, 793, 900}));
  EXPECT_EQ(snap_rect_to_area({13, 300, 813, 900}, area, frame, 96), (ScreenRect{13, 300, 813, 900}));
  // At 144 dpi the tolerance is 24 px, so 20 px snaps.
  EXPECT_EQ(snap_rect_to_area({13, 300, 813, 900}, area, frame, 144), (ScreenRect{-7, 300, 793, 900}));
  // Right and bottom edges, when the left and top are far.
  EXPECT_EQ(snap_rect_to_area({1100, 430, 1915, 1035}, area, frame, 96), (ScreenRect{1112, 442, 1927, 1047}));
  // Below 96 dpi the tolerance stays 16.
  EXPECT_EQ(snap_rect_to_area({-7 + 15, 500, 800, 900}, area, frame, 48).left, -7);
}

TEST(PlacementColors, DimmedCaptionsMatchTheOverlay) {
  EXPECT_EQ(dimmed_caption_colors(true).caption, 0xB5B5BAu);
  EXPECT_EQ(dimmed_caption_colors(true).text, 0x17171Du);
  EXPECT_EQ(dimmed_caption_colors(false).caption, 0x0D0D10u);
  EXPECT_EQ(dimmed_caption_colors(false).text, 0x6F6F72u);
  EXPECT_EQ(colorref_of(0x112233), 0x332211u);
}

TEST(PlacementWheel, NotchDistance) {
  EXPECT_EQ(wheel_notch_dip(3u), 96.0f);
  EXPECT_EQ(wheel_notch_dip(1u), 32.0f);
  EXPECT_EQ(wheel_notch_dip(0u), 0.0f);
  EXPECT_EQ(wheel_notch_dip(0xFFFFFFFFu), 96.0f);
  EXPECT_EQ(wheel_notch_dip(std::nullopt), 96.0f);
}

}  // namespace placement_test
}  // namespace velk::kit
