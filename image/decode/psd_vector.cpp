/*
 * Turns a vector mask's path records into coverage from 0 to 1 per pixel. Parsing flattens the
 * Bezier subpaths into polygons in document pixels and groups them in shapes. Each shape with
 * polygons is then rasterised by scanline, and the results are combined in document order into one
 * plane by the shapes' operations. Points are limited while parsing and edge crossings before
 * drawing. With a band only its rows are drawn, and row 0 of the plane is the band's first row.
 */
#include "image/decode/psd_vector.h"

#include <algorithm>
#include <cmath>

#include "image/decode/internal/float_key_sort.h"
#include "image/decode/psd_records.h"
#include "kit/core/byte_reader.h"

namespace velk::image {
namespace {

using Span = std::span<const uint8_t>;

// A 2-byte selector and three points of 8 bytes each.
constexpr size_t kRecordBytes = 26;
// The weight 0.25 in rasterize_shape is one over this and must change with it.
constexpr int kSubRows = 4;

// Coordinates are signed fixed-point fractions of the document size with 24 fraction bits,
// vertical first: 0x00800000 is 0.5, or 100 pixels at a width of 200.
PathPoint read_point(ByteReader& r, uint32_t width, uint32_t height) {
  const double vertical = double(int32_t(r.u32be())) * 0x1p-24;
  const double horizontal = double(int32_t(r.u32be())) * 0x1p-24;
  return {horizontal * width, vertical * height};
}

double distance(const PathPoint& a, const PathPoint& b) { return std::hypot(b.x - a.x, b.y - a.y); }

PathPoint bezier(const PathPoint& p0, const PathPoint& p1, const PathPoint& p2, const PathPoint& p3, double d) {
  const double e = 1 - d;
  const double a = e * e * e, b = 3 * e * e * d, c = 3 * e * d * d, f = d * d * d;
  return {a * p0.x + b * p1.x + c * p2.x + f * p3.x, a * p0.y + b * p1.y + c * p2.y + f * p3.y};
}

// Steps of one segment: half its control polygon's length, 1 to 64.
int segment_steps(const PathPoint& p0, const PathPoint& p1, const PathPoint& p2, const PathPoint& p3) {
  const double length = distance(p0, p1) + distance(p1, p2) + distance(p2, p3);
  // A length of 10 gives 5 steps. Large values are caught before the cast to int, and a NaN falls
  // through to 1.
  const double n = std::ceil(length / 2);
  return n >= 64 ? 64 : n > 1 ? int(n) : 1;
}

// NaN counts as lo.
double clampd(double v, double lo, double hi) { return v > lo ? (v < hi ? v : hi) : lo; }

// Where an edge meets a sample row; the winding is 1 for an edge that ran downwards and -1 for one
// that ran upwards.
struct Crossing {
  double x;
  int winding;
};

// Adds the horizontal coverage of [a, b] to the cells.
void add_span(std::vector<float>& cells, double a, double b, uint32_t width) {
  a = clampd(a, 0, width);
  b = clampd(b, 0, width);
  if (!(a < b)) return;
  const size_t ia = size_t(std::floor(a)), ib = size_t(std::floor(b));
  if (ia == ib) {
    cells[ia] += float(b - a);
    return;
  }
  // The span [1.25, 3.5] adds 0.75 to cell 1, 1 to cell 2 and 0.5 to cell 3.
  cells[ia] += float(double(ia + 1) - a);
  for (size_t k = ia + 1; k < ib; ++k) cells[k] += 1;
  if (ib < width) cells[ib] += float(b - double(ib));
}

}  // namespace

// Yields edges with the smaller y first, keeping the original direction in the winding. The modulo
// joins the last point to the first, so open subpaths are closed by a straight edge.
std::optional<PathEdge> next_path_edge(PathEdgeWalker& w) {
  while (w.polygon_ < w.polygons_.size()) {
    const Polygon& poly = w.polygons_[w.polygon_];
    if (w.point_ >= poly.size()) {
      ++w.polygon_;
      w.point_ = 0;
      continue;
    }
    const PathPoint& a = poly[w.point_];
    const PathPoint& b = poly[(w.point_ + 1) % poly.size()];
    ++w.point_;
    // A horizontal edge has no single crossing with a row, and the crossing formula divides by the
    // height.
    if (a.y == b.y) continue;
    if (a.y < b.y) return PathEdge{a.x, a.y, b.x, b.y, 1};
    if (b.y < a.y) return PathEdge{b.x, b.y, a.x, a.y, -1};
    return PathEdge{a.x, a.y, b.x, b.y, 1};  // a NaN y
  }
  return std::nullopt;
}

// Clears the knots in every case; a lone knot, or knots before any shape exists, are dropped.
void flatten_subpath(std::vector<PathKnot>& knots, bool closed, std::vector<VectorShape>& shapes) {
  if (knots.size() >= 2 && !shapes.empty()) {
    Polygon poly{knots[0].anchor};
    // A closed subpath has one more segment, from the last knot back to the first.
    const size_t segments = closed ? knots.size() : knots.size() - 1;
    for (size_t i = 0; i < segments; ++i) {
      const PathKnot& from = knots[i];
      const PathKnot& to = knots[(i + 1) % knots.size()];
      const int n = segment_steps(from.anchor, from.after, to.before, to.anchor);
      for (int s = 1; s <= n; ++s)
        poly.push_back(bezier(from.anchor, from.after, to.before, to.anchor, double(s) / n));
    }
    shapes.back().polygons.push_back(std::move(poly));
  }
  knots.clear();
}

std::optional<VectorMask> parse_vector_mask(Span data, uint32_t width, uint32_t height) {
  if (data.size() < 8) return std::nullopt;
  ByteReader r(data);
  r.skip(4);
  const uint32_t flags = r.u32be();
  if (flags & 4) return std::nullopt;
  VectorMask mask;
  mask.invert = (flags & 1) != 0;
  std::vector<PathKnot> knots;
  bool closed = true;
  size_t points = 0;
  // Flattens the pending knots while the point limit allows; false once not.
  const auto flush = [&] {
    // Charges the worst case of 64 steps per knot before flattening: 10 knots count as 641 points,
    // however few they yield.
    const size_t most = knots.size() * 64 + 1;
    if (points + most > kMaxVectorMaskPoints) return false;
    points += most;
    flatten_subpath(knots, closed, mask.shapes);
    return true;
  };
  while (r.remaining() >= kRecordBytes) {
    ByteReader rec(*r.take(kRecordBytes));
    const uint16_t selector = rec.u16be();
    switch (selector) {
      // These selectors are read alike: whether the subpath is closed comes from its header
      // record, not from its knots.
      case 1:
      case 2:
      case 4:
      case 5: {
        PathKnot k;
        k.before = read_point(rec, width, height);
        k.anchor = read_point(rec, width, height);
        k.after = read_point(rec, width, height);
        knots.push_back(k);
        break;
      }
      case 0:
      case 3: {
        // A header ends the previous subpath, so that one is flattened before `closed` and the
        // shape list change. At the point limit the shapes gathered so far are returned.
        if (!flush()) return mask;
        closed = selector == 0;
        rec.skip(2);
        const int16_t operation = int16_t(rec.u16be());
        const bool even_odd = rec.u16be() == 1;
        // Operation -1 adds the subpath to the preceding shape, under that shape's operation and
        // fill rule; with no shape yet it starts one.
        if (!(operation == -1 && !mask.shapes.empty())) mask.shapes.push_back({{}, operation, even_odd});
        break;
      }
      case 8: mask.fill_when_empty = rec.u16be() != 0; break;
      default: break;
    }
  }
  // The last subpath has no header behind it to trigger this.
  flush();
  return mask;
}

std::optional<VectorMask> read_vector_mask(Span blocks, bool psb, uint32_t width, uint32_t height) {
  const auto data = psd_find_layer_info(blocks, psb, "vmsk", "vsms");
  if (!data) return std::nullopt;
  return parse_vector_mask(*data, width, height);
}

void rasterize_shape(std::span<const Polygon> polygons, bool even_odd, uint32_t width, uint32_t height,
                     std::span<float> plane, std::optional<VectorBand> band) {
  const VectorBand rows = band.value_or(VectorBand{0, height});
  std::fill(plane.begin(), plane.end(), 0.0f);
  std::vector<PathEdge> edges;
  PathEdgeWalker walker(polygons);
  double top = INFINITY, bottom = -INFINITY;
  while (const auto e = next_path_edge(walker)) {
    if (!(e->y0 < e->y1)) continue;  // a NaN edge crosses no row
    edges.push_back(*e);
    top = std::min(top, e->y0);
    bottom = std::max(bottom, e->y1);
  }
  if (edges.empty()) return;
  // Sorted by upper end, so `next` only moves forward as the sample rows descend.
  std::sort(edges.begin(), edges.end(), [](const PathEdge& a, const PathEdge& b) { return a.y0 < b.y0; });
  // Rows above the band only add edges: each row finds its active ones anew.
  const int64_t first = int64_t(std::max(std::floor(top), double(rows.top)));
  const int64_t last = int64_t(std::min(std::ceil(bottom), double(std::min<uint64_t>(height, uint64_t(rows.top) + rows.rows))));
  std::vector<float> cells(size_t(width) + 1);
  std::vector<size_t> active;
  std::vector<Crossing> crossings;
  size_t next = 0;
  for (int64_t row = first; row < last; ++row) {
    std::fill(cells.begin(), cells.end(), 0.0f);
    for (int k = 0; k < kSubRows; ++k) {
      // Samples lie at the middle of each quarter row: 0.125, 0.375, 0.625 and 0.875.
      const double ys = double(row) + (k + 0.5) / kSubRows;
      while (next < edges.size() && edges[next].y0 <= ys) active.push_back(next++);
      // An edge is active for y0 <= ys < y1, so a vertex shared by two edges of a descending line
      // is counted once.
      std::erase_if(active, [&](size_t i) { return !(ys < edges[i].y1); });
      if (active.size() < 2) continue;
      crossings.clear();
      for (size_t i : active) {
        const PathEdge& e = edges[i];
        crossings.push_back({e.x0 + (e.x1 - e.x0) * (ys - e.y0) / (e.y1 - e.y0), e.winding});
      }
      detail::sort_by_float_key(std::span(crossings), [](const Crossing& c) { return c.x; });
      int sum = 0;
      for (size_t i = 0; i + 1 < crossings.size(); ++i) {
        // The sum describes the span to the right of crossing i. Windings 1, 1, -1, -1 give 1, 2,
        // 1: the nonzero rule fills all three spans, even-odd leaves out the middle one.
        sum += crossings[i].winding;
        const bool inside = even_odd ? (sum & 1) != 0 : sum != 0;
        if (inside) add_span(cells, crossings[i].x, crossings[i + 1].x, width);
      }
    }
    float* out = plane.data() + size_t(row - rows.top) * width;
    // Three fully covered sub-rows give 0.75.
    for (uint32_t x = 0; x < width; ++x) out[x] = std::min(cells[x] * 0.25f, 1.0f);
  }
}

uint64_t raster_crossings(std::span<const Polygon> polygons, uint32_t height) {
  uint64_t crossings = 0;
  PathEdgeWalker walker(polygons);
  while (const auto e = next_path_edge(walker)) {
    if (!(e->y0 < e->y1)) continue;
    // Counts whole rows, an upper bound: an edge from 2.3 to 5.1 spans rows 2 to 5 and costs 16.
    // The full height is counted, whatever band is drawn.
    const double top = clampd(std::floor(e->y0), 0, height), bottom = clampd(std::ceil(e->y1), 0, height);
    if (bottom > top) crossings += uint64_t(bottom - top) * kSubRows;
  }
  return crossings;
}

// Returns false before touching the plane when the shapes cost too much. `scratch` must be at
// least as large as `plane`.
bool vector_mask_coverage(uint32_t width, uint32_t height, const VectorMask& mask, std::span<float> plane,
                          std::span<float> scratch, std::optional<VectorBand> band) {
  uint64_t crossings = 0;
  for (const VectorShape& shape : mask.shapes) {
    crossings += raster_crossings(shape.polygons, height);
    if (crossings > kMaxVectorMaskCrossings) return false;
  }
  bool any = false;
  for (const VectorShape& shape : mask.shapes) {
    if (shape.polygons.empty()) continue;
    if (!any) {
      rasterize_shape(shape.polygons, shape.even_odd, width, height, plane, band);
      // A first shape that subtracts cuts from a full plane; any other operation starts from the
      // shape itself.
      if (shape.operation == 2)
        for (float& h : plane) h = 1 - h;
      any = true;
      continue;
    }
    rasterize_shape(shape.polygons, shape.even_odd, width, height, scratch, band);
    const float* f = scratch.data();
    float* h = plane.data();
    const size_t n = plane.size();
    // Coverages combine as exclusive or (0), subtraction (2), intersection (3) and otherwise
    // union: 0.5 and 0.5 unite to 0.75.
    switch (shape.operation) {
      case 0:
        for (size_t i = 0; i < n; ++i) h[i] = f[i] + h[i] - 2 * f[i] * h[i];
        break;
      case 2:
        for (size_t i = 0; i < n; ++i) h[i] = (1 - f[i]) * h[i];
        break;
      case 3:
        for (size_t i = 0; i < n; ++i) h[i] = f[i] * h[i];
        break;
      default:
        for (size_t i = 0; i < n; ++i) h[i] = f[i] + h[i] - f[i] * h[i];
    }
  }
  if (!any) std::fill(plane.begin(), plane.end(), mask.fill_when_empty ? 1.0f : 0.0f);
  // Inversion comes last, so it also turns the value used for a mask without polygons.
  if (mask.invert)
    for (float& h : plane) h = 1 - h;
  return true;
}

const VectorMask* vector_mask_applies(const VectorMask* mask, const std::vector<bool>& visible, size_t layer,
                                      bool rect_not_empty) {
  // The mask is returned only for a visible layer with an empty rectangle; an index beyond the
  // list counts as hidden.
  if (!mask || layer >= visible.size() || !visible[layer] || rect_not_empty) return nullptr;
  return mask;
}

}  // namespace velk::image
