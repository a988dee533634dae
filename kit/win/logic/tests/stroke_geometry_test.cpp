#include "kit/win/logic/stroke_geometry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/win/logic/tests/path_recorder.h"

namespace velk::kit {
namespace stroke_geometry_test {

TEST(DashPattern, MeasuredInStrokeWidths) {
  struct Case {
    float width, dash, gap;
    bool ok;
    DashPattern expected;
  } cases[] = {{2, 4, 2, true, {2, 1}}, {1, 3, 3, true, {3, 3}}, {0.5f, 1, 2, true, {2, 4}},
               {0, 4, 2, false, {}},    {-1, 4, 2, false, {}}};
  for (const Case& c : cases) {
    DashPattern got;
    EXPECT_EQ(dash_pattern(c.width, c.dash, c.gap, got), c.ok);
    if (c.ok) {
      EXPECT_EQ(got, c.expected);
    }
  }
}

PathSegment seg(PathSegment::Kind kind, std::initializer_list<float> v, uint8_t large = 0, uint8_t sweep = 0) {
  PathSegment s;
  s.kind = kind;
  s.large_arc = large;
  s.sweep = sweep;
  int i = 0;
  for (float f : v) s.v[i++] = f;
  return s;
}

using K = PathSegment::Kind;

TEST(TranslatePath, FiguresOpenAndClosed) {
  const std::vector<PathSegment> path = {
      seg(K::Move, {0, 0}),     seg(K::Line, {10, 0}), seg(K::Close, {}),
      seg(K::Line, {5, 5}),     // after a close: dropped
      seg(K::Move, {1, 1}),     seg(K::Quadratic, {2, 2, 3, 1}),
      seg(K::Move, {4, 4}),     seg(K::Cubic, {1, 2, 3, 4, 5, 6}),
  };
  PathRecorder rec;
  translate_path(path, rec);
  EXPECT_EQ(rec.lines, (std::vector<std::string>{"begin 0 0", "line 10 0", "end closed", "begin 1 1",
                                                  "quad 2 2 3 1", "end open", "begin 4 4", "bezier 1 2 3 4 5 6",
                                                  "end open"}));
}

TEST(TranslatePath, ArcFlags) {
  struct Case {
    uint8_t large, sweep;
    const char* expected;
  } cases[] = {{0, 0, "arc 10 0 5 5 0 ccw small"},
               {1, 0, "arc 10 0 5 5 0 ccw large"},
               {0, 1, "arc 10 0 5 5 0 cw small"},
               {3, 3, "arc 10 0 5 5 0 cw large"},
               {2, 2, "arc 10 0 5 5 0 ccw small"}};  // only bit 0 counts
  for (const Case& c : cases) {
    PathRecorder rec;
    const std::vector<PathSegment> path = {seg(K::Move, {0, 0}), seg(K::Arc, {10, 0, 5, 5, 0}, c.large, c.sweep)};
    translate_path(path, rec);
    ASSERT_EQ(rec.lines.size(), 3u);
    EXPECT_EQ(rec.lines[1], c.expected);
  }
}

TEST(TranslatePath, NothingBeforeAMove) {
  PathRecorder rec;
  const std::vector<PathSegment> path = {seg(K::Line, {1, 1}), seg(K::Close, {})};
  translate_path(path, rec);
  EXPECT_TRUE(rec.lines.empty());
}

}  // namespace stroke_geometry_test
}  // namespace velk::kit
