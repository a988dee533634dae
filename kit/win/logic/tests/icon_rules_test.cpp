/*
 * Tests the pieces behind icons and cursors: a small scanner for SVG path data, the choice of icon
 * document by size, the undoing of premultiplied alpha, and the hand cursor drawn from a text
 * design. The scanner reads the text of the d attribute into segments, and the gear documents are
 * run through it as real input.
 */
#include "kit/win/logic/icon_rules.h"

#include <gtest/gtest.h>

namespace velk::kit {
namespace icon_rules_test {

using K = IconPathKind;

TEST(SvgPathScanner, ReadsCommandsAndNumbers) {
  auto segs = scan_svg_path(R"(<path d="M1 2 3 4Z"/>)");
  ASSERT_EQ(segs.size(), 3u);
  EXPECT_EQ(segs[0], (IconPathSegment{K::MoveTo, {1, 2}}));
  // Number pairs left after a move become lines, as SVG defines.
  EXPECT_EQ(segs[1], (IconPathSegment{K::LineTo, {3, 4}}));
  EXPECT_EQ(segs[2].kind, K::Close);

  // Numbers need no separator: a second dot starts a new one, so "1.5.5" reads as 1.5 and 0.5, and
  // a minus sign does the same.
  segs = scan_svg_path(R"(<path d="L1.5.5 3-4">)");
  ASSERT_EQ(segs.size(), 2u);
  EXPECT_EQ(segs[0], (IconPathSegment{K::LineTo, {1.5f, 0.5f}}));
  EXPECT_EQ(segs[1], (IconPathSegment{K::LineTo, {3, -4}}));
}

TEST(SvgPathScanner, DropsWhatIsNotACommand) {
  // Lower-case commands are not commands; left-over numbers go; a missing
  // closing quote runs to the end.
  auto segs = scan_svg_path(R"(x d="C1 2 3 4 5 6 7 m8 9 l1 2 z)");
  ASSERT_EQ(segs.size(), 2u);
  // The curve takes six numbers. The 7, 8, 9, 1 and 2 after it are too few for another, and the
  // lower-case z still closes.
  EXPECT_EQ(segs[0], (IconPathSegment{K::CubicTo, {1, 2, 3, 4, 5, 6}}));
  EXPECT_EQ(segs[1].kind, K::Close);
  EXPECT_TRUE(scan_svg_path("no path data").empty());
  EXPECT_TRUE(scan_svg_path(R"(<p d=)").empty());
  // Numbers that are not floats are dropped: "-" alone, "1e99" beyond f32.
  segs = scan_svg_path(R"(<p d="M- 1e99 5 6")");
  // With both bad numbers gone, 5 and 6 become the move's point.
  ASSERT_EQ(segs.size(), 1u);
  EXPECT_EQ(segs[0], (IconPathSegment{K::MoveTo, {5, 6}}));
}

TEST(SvgPathScanner, GearsAreTwoClosedSubpaths) {
  for (bool large : {false, true}) {
    auto segs = scan_svg_path(gear_document(large));
    int moves = 0, closes = 0;
    for (const auto& s : segs) {
      moves += s.kind == K::MoveTo;
      closes += s.kind == K::Close;
      for (float v : s.points) {
        // Coordinates outside the view box would be cut off when the gear is drawn.
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, gear_view_box(large));
      }
    }
    EXPECT_EQ(moves, 2);
    EXPECT_EQ(closes, 2);
    EXPECT_GT(segs.size(), 30u);
  }
}

TEST(IconSize, DocumentByMetric) {
  EXPECT_EQ(icon_size_for_metric(16).side, 16);
  EXPECT_FALSE(icon_size_for_metric(16).large_document);
  EXPECT_FALSE(icon_size_for_metric(20).large_document);
  EXPECT_TRUE(icon_size_for_metric(24).large_document);
  EXPECT_TRUE(icon_size_for_metric(48).large_document);
  // Metrics below 16 are raised to 16.
  EXPECT_EQ(icon_size_for_metric(8).side, 16);
}

TEST(Unpremultiply, StraightensPartialAlpha) {
  std::vector<uint8_t> px = {64, 32, 128, 128, 10, 20, 30, 255, 9, 9, 9, 0, 200, 200, 200, 100};
  unpremultiply_bgra(px);
  // Colours are multiplied by 255 / alpha and rounded: 64 at alpha 128 gives 127.5, so 128. At
  // alpha 100, 200 would give 510 and is clamped to 255; the pixel with alpha 0 stays as it was.
  EXPECT_EQ(px, (std::vector<uint8_t>{128, 64, 255, 128, 10, 20, 30, 255, 9, 9, 9, 0, 255, 255, 255, 100}));
}

TEST(CursorLayout, ScaleAndHotSpot) {
  EXPECT_EQ(cursor_layout(32).scale, 1);
  EXPECT_EQ(cursor_layout(32).hot_spot, 13);
  EXPECT_EQ(cursor_layout(64).scale, 2);
  // The hot spot is the middle of the block for design pixel 13: at scale 2 that is 2 x 13 + 1 =
  // 27.
  EXPECT_EQ(cursor_layout(64).hot_spot, 27);
  // The scale is a whole number, so 48 still draws at 1.
  EXPECT_EQ(cursor_layout(48).scale, 1);
  EXPECT_EQ(cursor_layout(96).hot_spot, 3 * 13 + 1);
  // Sizes below the design are raised to it instead of breaking the scale.
  for (int32_t s : {0, 16, 20}) {
    EXPECT_EQ(cursor_layout(s).side, kCursorDesignSide) << s;
    EXPECT_EQ(cursor_layout(s).scale, 1) << s;
  }
}

TEST(CursorPixels, DesignDrawnInBlocksTopLeft) {
  CursorLayout layout = cursor_layout(64);
  auto px = hand_cursor_pixels(false, layout);
  ASSERT_EQ(px.size(), 64u * 64u);
  auto at = [&](int x, int y) { return px[static_cast<size_t>(y) * 64 + static_cast<size_t>(x)]; };
  // Open hand row 3 has '#' at columns 12 and 13; row 13 column 13 is white.
  EXPECT_EQ(at(24, 6), 0xFF000000u);
  // At scale 2 a pixel maps to the design by halving: (27, 7) is column 13 of row 3, while x = 22
  // in the next check is column 11, outside the outline.
  EXPECT_EQ(at(27, 7), 0xFF000000u);
  EXPECT_EQ(at(22, 6), 0u);
  EXPECT_EQ(at(27, 27), 0xFFFFFFFFu);
  // The doubled design ends before column 42; the rest of the bitmap must stay transparent.
  for (int y = 0; y < 64; ++y)
    for (int x = 42; x < 64; ++x) ASSERT_EQ(at(x, y), 0u);
  for (bool closed : {false, true}) {
    auto rows = hand_design(closed);
    ASSERT_EQ(rows.size(), size_t(kCursorDesignSide));
    for (auto r : rows) EXPECT_EQ(r.size(), size_t(kCursorDesignSide));
  }
}

}  // namespace icon_rules_test
}  // namespace velk::kit
