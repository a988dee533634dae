/*
 * Draws through a context onto a display list and checks the commands that come out, which shows
 * how rectangles, strokes, lines and icons are snapped to device pixels before a painter gets
 * them. Most tests go through commands(), which ends the context before it copies the list; the
 * clip tests keep the context alive because they also read its clip stack. The last test leaves
 * drawing aside and checks how a scoped theme flag on one thread relates to the process-wide one.
 */
#include "kit/ui/draw_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "kit/ui/display_list.h"
#include "kit/ui/icon_path.h"
#include "kit/ui/tests/support.h"
#include "kit/ui/theme.h"

namespace velk::kit {
namespace draw_context_test {

using test::painter_calls;
using test::TableMeasure;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Draws on a context over a display list and returns the commands.
template <class Frame>
std::vector<DrawCommand> commands(Frame frame, float scale = 1) {
  // The measure and the list are declared outside the block, so both outlive the context that
  // refers to them.
  TableMeasure m;
  DisplayList list;
  {
    DrawContext c = new_draw_context(std::make_unique<DisplayListPainter>(list, scale), m);
    frame(c);
  }
  return list.commands();
}

// Snapped values are divided back by the scale, so thirds such as 1 / 1.5 need a tolerance instead
// of exact equality.
void expect_rect(Rect got, Rect want) {
  EXPECT_NEAR(got.x, want.x, 1e-4);
  EXPECT_NEAR(got.y, want.y, 1e-4);
  EXPECT_NEAR(got.width, want.width, 1e-4);
  EXPECT_NEAR(got.height, want.height, 1e-4);
}

TEST(DrawContext, FillSnapsBothCornersToDevicePixels) {
  struct Case {
    float scale, t, dx, dy;
    Rect in, out;
  };
  // Each corner is scaled, rounded and mapped back by itself, so the size follows from the
  // corners. In the first row 0.4 * 1.5 = 0.6 rounds to 1 and 10.4 * 1.5 = 15.6 to 16, giving x =
  // 1 / 1.5 and width 15 / 1.5. In the third, x = 1 * 2 + 0.25 = 2.25 rounds to 2 and maps back to
  // (2 - 0.25) / 2 = 0.875.
  const Case cases[] = {
      {1.5f, 1, 0, 0, {0.4f, 0.4f, 10, 10}, {2.0f / 3, 2.0f / 3, 10, 10}},  // corners at 1 and 16 pixels
      {1, 1, 0, 0, {0.5f, -0.5f, 2, 3}, {1, -1, 2, 4}},                      // halves away from zero
      {1, 2, 0.25f, 0, {1, 1, 1.1f, 1}, {0.875f, 1, 1, 1}},                  // under a transform
      {2, 1, 0, 0, {3, 3, -1, 0.2f}, {3, 3, -1, 0}},                          // width not clamped
  };
  for (const Case& k : cases) {
    const auto list = commands(
        [&](DrawContext& c) {
          draw_set_transform(c, k.t, k.dx, k.dy);
          draw_fill(c, k.in, 3, 0x102030, 1);
        },
        k.scale);
    // Setting the transform is a command too, so the fill is the second entry.
    ASSERT_EQ(list.size(), 2u);
    const auto& fill = std::get<cmd::Fill>(list[1]);
    expect_rect(fill.rect, k.out);
  }
}

TEST(DrawContext, NegativeFillRadiusIsDrawnSquare) {
  const auto list = commands([](DrawContext& c) { draw_fill(c, {0, 0, 4, 4}, -2, 0, 1); });
  EXPECT_EQ(std::get<cmd::Fill>(list.at(0)).radius, 0);
}

TEST(DrawContext, StrokeIsWholePixelsInsideTheRectangle) {
  struct Case {
    float width, radius;
    Rect rect_out;
    float radius_out, width_out;
  };
  // The width is rounded to whole pixels, at least 1, and the rectangle moves in by half of it:
  // 2.4 becomes 2, so the sides shrink from 10 to 8. The radius loses the same half, 6 - 1 = 5. A
  // positive radius that would drop to 0 or below stays at 0.01, while a radius of 0 remains
  // square.
  const Case cases[] = {
      {0.2f, 0.3f, {0.5f, 0.5f, 9, 9}, 0.01f, 1},
      {0.2f, 0, {0.5f, 0.5f, 9, 9}, 0, 1},
      {2.4f, 6, {1, 1, 8, 8}, 5, 2},
      {30, 4, {15, 15, 0, 0}, 0.01f, 30},  // sides clamped at 0
  };
  for (const Case& k : cases) {
    const auto list = commands([&](DrawContext& c) { draw_stroke(c, {0, 0, 10, 10}, k.radius, 0, 1, k.width); });
    const auto& s = std::get<cmd::Stroke>(list.at(0));
    expect_rect(s.rect, k.rect_out);
    EXPECT_FLOAT_EQ(s.radius, k.radius_out) << k.width << " " << k.radius;
    EXPECT_FLOAT_EQ(s.width, k.width_out);
  }
}

TEST(DrawContext, AxisAlignedLinesBecomeSnappedFills) {
  const auto list = commands([](DrawContext& c) {
    draw_line(c, 5, 10, 5, 2, 0xff0000, 1, 1);     // x = 4.5 rounds to 5
    // The top is 3.2 - 2 / 2 = 2.2, which rounds to 2, and the ends are put in order, so x starts
    // at 1.
    draw_line(c, 9, 3.2f, 1, 3.2f, 0x00ff00, 1, 2);  // horizontal, right to left
    draw_line(c, 2, 2, 2, 2, 0, 1, 1);             // a point is vertical
    // With neither coordinate shared, the line stays a line and its width of 1.5 is not rounded.
    draw_line(c, 0, 0, 10, 10, 0x0000ff, 0.5f, 1.5f);
  });
  ASSERT_EQ(list.size(), 4u);
  expect_rect(std::get<cmd::Fill>(list[0]).rect, {5, 2, 1, 8});
  expect_rect(std::get<cmd::Fill>(list[1]).rect, {1, 2, 8, 2});
  expect_rect(std::get<cmd::Fill>(list[2]).rect, {2, 2, 1, 0});
  const auto& diagonal = std::get<cmd::Line>(list[3]);
  EXPECT_EQ(diagonal.x2, 10);
  EXPECT_EQ(diagonal.width, 1.5f);
  EXPECT_EQ(diagonal.alpha, 0.5f);
}

TEST(DrawContext, LineWithNaNEndKeepsTheOtherEnd) {
  // max(y1, NaN) is y1: the fill ends where it starts instead of vanishing.
  const auto list = commands([](DrawContext& c) { draw_line(c, 3, 4, 3, kNaN, 0, 1, 1); });
  const auto& fill = std::get<cmd::Fill>(list.at(0));
  expect_rect(fill.rect, {3, 4, 1, 0});
}

TEST(DrawContext, ClipStackIntersectsAndPainterGetsTheGivenRectangle) {
  TableMeasure m;
  DisplayList list;
  DrawContext c = new_draw_context(std::make_unique<DisplayListPainter>(list, 1), m);
  draw_push_clip(c, {0, 0, 100, 50});
  draw_push_clip(c, {80, 40, 50, 50});
  ASSERT_EQ(c.clips().size(), 2u);
  // The stack holds the overlap with the clip below, here 80..100 by 40..50, while the painter
  // receives the rectangle as it was passed.
  EXPECT_EQ(c.clips()[1], (Rect{80, 40, 20, 10}));
  EXPECT_EQ(std::get<cmd::Clip>(list.commands()[1]).rect, (Rect{80, 40, 50, 50}));
  draw_push_clip(c, {200, 0, 10, 10});  // disjoint: empty, not negative
  // The origin is the larger of both starts, (200, 40). The right end stays at 100, left of it, so
  // the width becomes 0.
  EXPECT_EQ(c.clips()[2], (Rect{200, 40, 0, 0}));
  draw_pop_clip(c);
  draw_pop_clip(c);
  draw_pop_clip(c);
  draw_pop_clip(c);  // empty stack: still reaches the painter
  EXPECT_TRUE(c.clips().empty());
  // Three clips and four unclips.
  EXPECT_EQ(list.commands().size(), 7u);
  EXPECT_TRUE(std::holds_alternative<cmd::Unclip>(list.commands().back()));
}

TEST(DrawContext, ClipUnderNaNTopTakesTheNewRectangle) {
  TableMeasure m;
  DisplayList list;
  DrawContext c = new_draw_context(std::make_unique<DisplayListPainter>(list, 1), m);
  draw_push_clip(c, {kNaN, kNaN, kNaN, kNaN});
  draw_push_clip(c, {1, 2, 3, 4});
  // NaN equals nothing, itself included, so a NaN left in any side would fail this comparison.
  EXPECT_EQ(c.clips()[1], (Rect{1, 2, 3, 4}));
}

TEST(DrawContext, TransformIsStoredAndPassedOn) {
  TableMeasure m;
  const auto calls = painter_calls(m, [](DrawContext& c) {
    draw_set_transform(c, 2, -16, 8);
    EXPECT_EQ(c.transform_scale(), 2);
    EXPECT_EQ(c.offset_x(), -16);
    EXPECT_EQ(c.offset_y(), 8);
  });
  EXPECT_EQ(calls, (std::vector<std::string>{"set_transform 2.0000 -16.0000 8.0000"}));
}

TEST(DrawContext, PlusIconAtHalfSizeFromSnappedOrigin) {
  const auto list = commands([](DrawContext& c) { draw_icon(c, Icon::Plus, 10.4f, 20.6f, 12, 0xececf1, 1, 1.5f); });
  const auto& path = std::get<cmd::Path>(list.at(0));
  ASSERT_EQ(path.segments.size(), 4u);
  using K = PathSegment::Kind;
  // The origin rounds to (10, 21) and the 24-unit drawing is halved for size 12: its coordinates
  // 5, 12 and 19 become 2.5, 6 and 9.5.
  const float want[4][3] = {{float(K::Move), 10 + 2.5f, 21 + 6}, {float(K::Line), 10 + 9.5f, 21 + 6},
                            {float(K::Move), 10 + 6, 21 + 2.5f}, {float(K::Line), 10 + 6, 21 + 9.5f}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(float(path.segments[i].kind), want[i][0]);
    EXPECT_FLOAT_EQ(path.segments[i].v[0], want[i][1]);
    EXPECT_FLOAT_EQ(path.segments[i].v[1], want[i][2]);
  }
  EXPECT_EQ(path.width, 1.5f);  // not scaled
}

TEST(DrawContext, EveryIconIsItsPathReadInPlace) {
  for (const float scale : {1.0f, 1.25f}) {
    const float x = 3.3f, y = 7.9f, size = 20;
    const auto list = commands(
        [&](DrawContext& c) {
          for (size_t i = 0; i < kIconCount; ++i) draw_icon(c, static_cast<Icon>(i), x, y, size, 0, 1, 1);
        },
        scale);
    ASSERT_EQ(list.size(), kIconCount);
    // Only the origin is snapped. At scale 1.25, 3.3 * 1.25 = 4.125 rounds to 4 and gives 3.2.
    const float ox = std::round(x * scale) / scale, oy = std::round(y * scale) / scale;
    for (size_t i = 0; i < kIconCount; ++i) {
      std::vector<PathSegment> want;
      append_icon_path(icon_path(static_cast<Icon>(i)), ox, oy, size / 24, want);
      // The comparison is exact, so the origin and factor above must be computed just as draw_icon
      // does.
      EXPECT_EQ(std::get<cmd::Path>(list[i]).segments, want) << i;
    }
  }
}

TEST(DrawContext, IconNamesInRecords) {
  // The order is that of the Icon enumerators. A name left out would leave a null pointer at the
  // end of the array, so add the name together with the icon.
  const char* names[kIconCount] = {"ChevronLeft", "ChevronRight", "ChevronUp", "ChevronDown", "Minus",
                                   "Plus", "RotateCw", "RotateCcw", "MoveDiagonal", "Minimize2",
                                   "Terminal", "Check", "Search", "Lock", "Trash",
                                   "X", "Ellipsis", "ExternalLink", "PanelBottom", "Funnel",
                                   "WindowFullScreen", "WindowMinimize", "WindowMaximize", "WindowRestore",
                                   "WindowClose"};
  for (size_t i = 0; i < kIconCount; ++i) EXPECT_EQ(icon_record_name(static_cast<Icon>(i)), names[i]);
}

TEST(DrawContext, FolderGlyphIsFourteenUnsnappedSegments) {
  const auto list = commands([](DrawContext& c) { draw_folder_glyph(c, 0.5f, 0.5f, 0xf0c45c, 1); });
  const auto& path = std::get<cmd::Path>(list.at(0));
  ASSERT_EQ(path.segments.size(), 14u);
  EXPECT_EQ(path.width, 2.4f);
  EXPECT_EQ(path.segments[1].kind, PathSegment::Kind::Arc);
  EXPECT_EQ(path.segments[1].sweep, 1);
  // The arc ends 9 to the right of the given origin. Snapping 0.5 to 1 would have given 10.
  EXPECT_FLOAT_EQ(path.segments[1].v[0], 9.5f);
  EXPECT_FLOAT_EQ(path.segments[1].v[2], 3);
  EXPECT_EQ(path.segments[9].sweep, 0);
  EXPECT_EQ(path.segments[7].kind, PathSegment::Kind::Move);
  EXPECT_FLOAT_EQ(path.segments[13].v[0], 8.5f);
  EXPECT_FLOAT_EQ(path.segments[13].v[1], 32.5f);
}

TEST(ScopedThemeFlag, OnlyThisThreadDrawsInTheOtherThemeAndTheFlagComesBack) {
  set_theme_flag(1);
  // Neither flag value, so the check below fails if the thread never writes it.
  uint8_t seen_elsewhere = 9;
  {
    const ScopedThemeFlag dark(0);
    EXPECT_FALSE(light_theme());
    EXPECT_EQ(&theme_colors(), &dark_theme_colors());
    {
      const ScopedThemeFlag light(1);  // nested: the inner one wins, then the outer again
      EXPECT_TRUE(light_theme());
    }
    EXPECT_FALSE(light_theme());
    // The thread is started and joined while the dark scope is still open, otherwise it would
    // prove nothing about the scope.
    std::thread other([&] { seen_elsewhere = theme_flag(); });
    other.join();
  }
  EXPECT_EQ(seen_elsewhere, 1) << "another thread keeps the process-wide flag";
  EXPECT_TRUE(light_theme());
  // A light override still held by this thread would hide this change of the process-wide flag.
  set_theme_flag(0);
  EXPECT_FALSE(light_theme()) << "no scope left behind";
  set_theme_flag(0);
}

}  // namespace draw_context_test
}  // namespace velk::kit
