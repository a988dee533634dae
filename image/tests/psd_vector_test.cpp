// Vector masks: path records, flattening, the scan-line rasteriser and the
// combination of shapes.
#include "image/decode/psd_vector.h"

#include <gtest/gtest.h>

#include "image/tests/psd_builder.h"

namespace velk::image {
namespace psd_vector_test {

using namespace psd_test;

constexpr uint32_t kW = 32, kH = 8;

std::vector<float> coverage_of(const Bytes& records, uint32_t flags = 0, uint32_t w = kW, uint32_t h = kH) {
  const auto mask = parse_vector_mask(vector_mask_data(records, flags), w, h);
  EXPECT_TRUE(mask);
  std::vector<float> plane(size_t(w) * h, -1), scratch(size_t(w) * h);
  if (mask) EXPECT_TRUE(vector_mask_coverage(w, h, *mask, plane, scratch));
  return plane;
}

float at(const std::vector<float>& plane, uint32_t x, uint32_t y) { return plane[size_t(y) * kW + x]; }

bool all_equal(const std::vector<float>& plane, float v) {
  for (float f : plane)
    if (f != v) return false;
  return true;
}

TEST(PsdVector, InitialFillWithoutShapes) {
  EXPECT_TRUE(all_equal(coverage_of(path_initial_fill(1)), 1));
  EXPECT_TRUE(all_equal(coverage_of(path_initial_fill(0)), 0));
  EXPECT_TRUE(all_equal(coverage_of({}), 0));
  // A subpath of one knot adds nothing, so the initial fill still holds.
  Bytes one = path_initial_fill(1);
  put(one, path_subpath(true, 1));
  put(one, path_knot(3, 3, kW, kH));
  EXPECT_TRUE(all_equal(coverage_of(one), 1));
}

TEST(PsdVector, BlockFlagsAndLength) {
  EXPECT_FALSE(parse_vector_mask(Bytes(7, 0), kW, kH));
  EXPECT_FALSE(parse_vector_mask(vector_mask_data(path_rect(0, 0, 4, 4, kW, kH), 4), kW, kH));
  // A partial record at the end is ignored; what came before stays.
  Bytes cut = vector_mask_data(path_rect(0, 0, 4, 4, kW, kH));
  put(cut, path_knot(9, 9, kW, kH));
  cut.resize(cut.size() - 3);
  const auto mask = parse_vector_mask(cut, kW, kH);
  ASSERT_TRUE(mask);
  ASSERT_EQ(mask->shapes.size(), 1u);
  ASSERT_EQ(mask->shapes[0].polygons.size(), 1u);
  EXPECT_EQ(mask->shapes[0].polygons[0].front().x, 0);
  EXPECT_EQ(mask->shapes[0].polygons[0][2].x, 4);  // two steps along the top edge
  // Found as "vmsk" or "vsms" among other blocks.
  Bytes run = tagged_block("luni", Bytes(4, 0));
  put(run, tagged_block("vsms", vector_mask_data(path_rect(0, 0, 4, 4, kW, kH), 1)));
  const auto found = read_vector_mask(run, false, kW, kH);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->invert);
}

TEST(PsdVector, RectangleEdgesHaveExactCoverage) {
  const auto plane = coverage_of(path_rect(10.25, 0, 20.75, 5, kW, kH));
  for (uint32_t y = 0; y < kH; ++y) {
    SCOPED_TRACE(y);
    const bool row = y < 5;
    EXPECT_EQ(at(plane, 9, y), 0);
    EXPECT_FLOAT_EQ(at(plane, 10, y), row ? 0.75f : 0);
    for (uint32_t x = 11; x < 20; ++x) EXPECT_FLOAT_EQ(at(plane, x, y), row ? 1 : 0);
    EXPECT_FLOAT_EQ(at(plane, 20, y), row ? 0.75f : 0);
    EXPECT_EQ(at(plane, 21, y), 0);
  }
  // A half-row top edge covers two of the four sub-rows.
  EXPECT_FLOAT_EQ(coverage_of(path_rect(0, 2.5, 4, 6, kW, kH))[2 * kW + 1], 0.5f);
}

TEST(PsdVector, FillRules) {
  // Two overlapping squares of one orientation in one shape.
  const auto squares = [](bool even_odd) {
    Bytes b = path_rect(0, 0, 6, 6, kW, kH, 1, even_odd);
    put(b, path_rect(3, 3, 8, 8, kW, kH, -1, even_odd));
    return b;
  };
  const auto eo = coverage_of(squares(true)), nz = coverage_of(squares(false));
  EXPECT_EQ(at(eo, 4, 4), 0);
  EXPECT_EQ(at(nz, 4, 4), 1);
  EXPECT_EQ(at(eo, 1, 1), 1);
  EXPECT_EQ(at(eo, 7, 7), 1);
  // Opposite orientations cancel under non-zero too.
  Bytes opposite = path_rect(0, 0, 6, 6, kW, kH);
  put(opposite, path_subpath(true, -1));
  for (auto [x, y] : {std::pair{3, 3}, {3, 8}, {8, 8}, {8, 3}}) put(opposite, path_knot(x, y, kW, kH));
  EXPECT_EQ(at(coverage_of(opposite), 4, 4), 0);
}

TEST(PsdVector, CombineOperations) {
  const Bytes left = path_rect(0, 0, 4, 8, kW, kH, 1);
  const auto with = [&](int16_t op, double x0, double x1) {
    Bytes b = left;
    put(b, path_rect(x0, 0, x1, 8, kW, kH, op));
    return b;
  };
  struct Case {
    int16_t op;
    float only_left, both, only_right;
  };
  for (const Case c : {Case{1, 1, 1, 1}, Case{0, 1, 0, 1}, Case{2, 1, 0, 0}, Case{3, 0, 1, 0}}) {
    SCOPED_TRACE(c.op);
    const auto plane = coverage_of(with(c.op, 2, 6));
    EXPECT_EQ(at(plane, 0, 3), c.only_left);
    EXPECT_EQ(at(plane, 3, 3), c.both);
    EXPECT_EQ(at(plane, 5, 3), c.only_right);
    EXPECT_EQ(at(plane, 9, 3), 0);
  }
  // Intersection of disjoint squares is empty; inverted, full.
  EXPECT_TRUE(all_equal(coverage_of(with(3, 10, 14)), 0));
  EXPECT_TRUE(all_equal(coverage_of(with(3, 10, 14), 1), 1));
  // A first shape of operation 2 inverts its own raster first.
  const auto sub = coverage_of(path_rect(0, 0, 4, 8, kW, kH, 2));
  EXPECT_EQ(at(sub, 1, 1), 0);
  EXPECT_EQ(at(sub, 10, 1), 1);
}

TEST(PsdVector, FlatteningSteps) {
  std::vector<VectorShape> shapes(1);
  const auto knot = [](double x, double y) { return PathKnot{{x, y}, {x, y}, {x, y}}; };
  std::vector<PathKnot> knots = {knot(0, 0), knot(300, 0)};
  flatten_subpath(knots, false, shapes);
  EXPECT_TRUE(knots.empty());
  ASSERT_EQ(shapes[0].polygons.size(), 1u);
  EXPECT_EQ(shapes[0].polygons[0].size(), 65u);
  EXPECT_DOUBLE_EQ(shapes[0].polygons[0][32].x, 150);
  knots = {knot(0, 0), knot(0.5, 0)};
  flatten_subpath(knots, false, shapes);
  EXPECT_EQ(shapes[0].polygons[1].size(), 2u);
  // Closed: the segment back to the start is flattened too.
  knots = {knot(0, 0), knot(10, 0), knot(10, 10)};
  flatten_subpath(knots, true, shapes);
  EXPECT_EQ(shapes[0].polygons[2].size(), 1u + 5 + 5 + 8);
  // One knot, or no shape yet: nothing.
  knots = {knot(1, 1)};
  flatten_subpath(knots, true, shapes);
  EXPECT_EQ(shapes[0].polygons.size(), 3u);
  std::vector<VectorShape> none;
  knots = {knot(0, 0), knot(4, 4)};
  flatten_subpath(knots, true, none);
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(knots.empty());
}

TEST(PsdVector, EdgesRunTopToBottom) {
  const std::vector<Polygon> polys = {{{0, 0}, {4, 0}, {4, 2}, {0, 2}}};
  PathEdgeWalker walker(polys);
  std::vector<PathEdge> edges;
  while (auto e = next_path_edge(walker)) edges.push_back(*e);
  ASSERT_EQ(edges.size(), 2u);  // the horizontal ones are left out
  EXPECT_EQ(edges[0].winding, 1);
  EXPECT_EQ(edges[0].x0, 4);
  EXPECT_EQ(edges[1].winding, -1);
  EXPECT_LT(edges[1].y0, edges[1].y1);
  // A polygon off the document, or of fewer than two points, covers nothing.
  std::vector<float> plane(16, 5);
  rasterize_shape(std::vector<Polygon>{{{-9, -9}, {-1, -9}, {-1, -1}}, {{2, 2}}}, false, 4, 4, plane);
  EXPECT_TRUE(all_equal(plane, 0));
}

TEST(PsdVector, CrossingsAreCountedBeforeRasterising) {
  // Two edges of five rows, four sub-rows each; rows off the document do not count.
  EXPECT_EQ(raster_crossings(std::vector<Polygon>{{{10.25, 0}, {20.75, 0}, {20.75, 5}, {10.25, 5}}}, 8), 40u);
  EXPECT_EQ(raster_crossings(std::vector<Polygon>{{{0, -3}, {4, -3}, {4, 2.5}, {0, 2.5}}}, 8), 24u);
  // A mask asking for more than the limit draws nothing.
  const uint32_t rows = 1u << 20;
  VectorMask mask;
  mask.shapes.push_back({{{{0, 0}, {1, 0}, {1, double(rows)}, {0, double(rows)}}}, 1, false});
  for (int k = 0; k < 64; ++k) mask.shapes.push_back(mask.shapes.front());
  std::vector<float> plane(rows, 5), scratch(rows);
  EXPECT_FALSE(vector_mask_coverage(1, rows, mask, plane, scratch));
  mask.shapes.resize(1);
  EXPECT_TRUE(vector_mask_coverage(1, rows, mask, plane, scratch));
  EXPECT_EQ(plane[rows / 2], 1);
}

TEST(PsdVector, AppliesToVisibleLayersWithAnEmptyRect) {
  const VectorMask mask;
  const std::vector<bool> visible = {true, false};
  EXPECT_EQ(vector_mask_applies(&mask, visible, 0, false), &mask);
  EXPECT_EQ(vector_mask_applies(&mask, visible, 0, true), nullptr);
  EXPECT_EQ(vector_mask_applies(&mask, visible, 1, false), nullptr);
  EXPECT_EQ(vector_mask_applies(nullptr, visible, 0, false), nullptr);
}

}  // namespace psd_vector_test
}  // namespace velk::image
