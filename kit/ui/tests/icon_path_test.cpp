#include "kit/ui/icon_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/core/icons.h"

namespace velk::kit {
namespace icon_path_test {

using K = PathSegment::Kind;

std::vector<PathSegment> parse(std::string_view data, float ox = 0, float oy = 0, float factor = 1) {
  std::vector<PathSegment> out;
  append_icon_path(data, ox, oy, factor, out);
  return out;
}

PathSegment seg(K kind, std::initializer_list<float> v, uint8_t large = 0, uint8_t sweep = 0) {
  PathSegment s;
  s.kind = kind;
  s.large_arc = large;
  s.sweep = sweep;
  size_t i = 0;
  for (const float x : v) s.v[i++] = x;
  return s;
}

struct Case {
  const char* data;
  std::vector<PathSegment> want;
};

TEST(IconPath, Grammar) {
  const Case cases[] = {
      {"M5 12h14M12 5v14",
       {seg(K::Move, {5, 12}), seg(K::Line, {19, 12}), seg(K::Move, {12, 5}), seg(K::Line, {12, 19})}},
      // Numbers after a move repeat as lines, relative after m.
      {"m1 1 2 0 0 2", {seg(K::Move, {1, 1}), seg(K::Line, {3, 1}), seg(K::Line, {3, 3})}},
      {"M1 1L4 5 6 7", {seg(K::Move, {1, 1}), seg(K::Line, {4, 5}), seg(K::Line, {6, 7})}},
      // Numbers before any letter are an absolute move.
      {"3,4 5,6", {seg(K::Move, {3, 4}), seg(K::Line, {5, 6})}},
      {"M15 18l-6-6 6-6", {seg(K::Move, {15, 18}), seg(K::Line, {9, 12}), seg(K::Line, {15, 6})}},
      {"M2 2H8V9h-1v-2", {seg(K::Move, {2, 2}), seg(K::Line, {8, 2}), seg(K::Line, {8, 9}), seg(K::Line, {7, 9}),
                          seg(K::Line, {7, 7})}},
      // Relative cubic: every point from the command's start.
      {"M10 10c1 2 3 4 5 6", {seg(K::Move, {10, 10}), seg(K::Cubic, {11, 12, 13, 14, 15, 16})}},
      // S reflects the previous cubic's second control point.
      {"M0 0C1 1 2 2 3 3S5 5 6 6",
       {seg(K::Move, {0, 0}), seg(K::Cubic, {1, 1, 2, 2, 3, 3}), seg(K::Cubic, {4, 4, 5, 5, 6, 6})}},
      // Without a cubic before, S starts its curve at the current point.
      {"M1 1L2 2S5 5 6 6", {seg(K::Move, {1, 1}), seg(K::Line, {2, 2}), seg(K::Cubic, {2, 2, 5, 5, 6, 6})}},
      {"M0 0s1 1 2 2s1 1 2 2",
       {seg(K::Move, {0, 0}), seg(K::Cubic, {0, 0, 1, 1, 2, 2}), seg(K::Cubic, {3, 3, 3, 3, 4, 4})}},
      {"M0 0Q2 4 4 0T8 0",
       {seg(K::Move, {0, 0}), seg(K::Quadratic, {2, 4, 4, 0}), seg(K::Quadratic, {6, -4, 8, 0})}},
      {"M0 0q1 2 3 0t3 0t3 0",
       {seg(K::Move, {0, 0}), seg(K::Quadratic, {1, 2, 3, 0}), seg(K::Quadratic, {5, -2, 6, 0}),
        seg(K::Quadratic, {7, 2, 9, 0})}},
      {"M0 0T4 0", {seg(K::Move, {0, 0}), seg(K::Quadratic, {0, 0, 4, 0})}},
      // Arcs: radii made positive, flags as single digits even when packed.
      {"M21 12a9 9 0 1 1-9-9", {seg(K::Move, {21, 12}), seg(K::Arc, {12, 3, 9, 9, 0}, 1, 1)}},
      {"M0 0A-2 3 45 0110 10", {seg(K::Move, {0, 0}), seg(K::Arc, {10, 10, 2, 3, 45}, 0, 1)}},
      // Z returns to the figure's start; a relative command after it starts there.
      {"M5 5l5 0l0 5zl1 1",
       {seg(K::Move, {5, 5}), seg(K::Line, {10, 5}), seg(K::Line, {10, 10}), seg(K::Close, {}),
        seg(K::Line, {6, 6})}},
      {"M0 0 1e1 2.5e-1", {seg(K::Move, {0, 0}), seg(K::Line, {10, 0.25f})}},
      {"M0 0 .5.5", {seg(K::Move, {0, 0}), seg(K::Line, {0.5f, 0.5f})}},
  };
  for (const Case& k : cases) EXPECT_EQ(parse(k.data), k.want) << k.data;
}

TEST(IconPath, EarlyStopKeepsWhatWasRead) {
  const Case cases[] = {
      {"M1 1L2 2X3 3L4 4", {seg(K::Move, {1, 1}), seg(K::Line, {2, 2})}},  // unknown letter
      {"M1 1L2 2 e5", {seg(K::Move, {1, 1}), seg(K::Line, {2, 2})}},
      {"M1 1L2", {seg(K::Move, {1, 1})}},                                // incomplete pair
      {"M1 1L2 -", {seg(K::Move, {1, 1})}},                              // lone sign
      {"M1 1L2 2Z3 3", {seg(K::Move, {1, 1}), seg(K::Line, {2, 2}), seg(K::Close, {})}},  // number after Z
      {"M0 0A1 1 0 2 0 5 5", {seg(K::Move, {0, 0})}},                    // flag neither 0 nor 1
      {"M0 0A1 1 0 0", {seg(K::Move, {0, 0})}},
      {"M0 0C1 2 3 L4 4", {seg(K::Move, {0, 0})}},
      {"", {}},
      {" ,\t", {}},
  };
  for (const Case& k : cases) EXPECT_EQ(parse(k.data), k.want) << k.data;
}

TEST(IconPath, PlacedAtTheOriginAndScaled) {
  const auto got = parse("M5 12h14M0 0a2 4 30 0 0 4 4", 10, 20, 0.5f);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], seg(K::Move, {12.5f, 26}));
  EXPECT_EQ(got[1], seg(K::Line, {19.5f, 26}));
  EXPECT_EQ(got[3], seg(K::Arc, {12, 22, 1, 2, 30}));  // radii scaled, rotation not
}

TEST(IconPath, EveryBuiltInIconReadsToItsEnd) {
  // Each icon's figures: one move per M, and no command cut short.
  const size_t moves[kIconCount] = {1, 1, 1, 1, 1, 2, 2, 2, 3, 4, 2, 1, 2, 2, 3, 2, 3, 3, 2, 1, 4, 1, 1, 2, 2};
  for (size_t i = 0; i < kIconCount; ++i) {
    const auto path = icon_path(static_cast<Icon>(i));
    const auto segments = parse(path);
    size_t m = 0, letters = 0;
    for (const auto& s : segments) m += s.kind == K::Move;
    for (const char c : path) letters += (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    EXPECT_EQ(m, moves[i]) << path;
    EXPECT_GE(segments.size(), letters) << path;
  }
}

}  // namespace icon_path_test
}  // namespace velk::kit
