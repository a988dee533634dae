// Vector masks of Photoshop layers: the path records of "vmsk"/"vsms"
// blocks, their flattening into polygons, and an anti-aliased scan-line
// rasteriser that turns the shapes into one coverage plane.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velk::image {

// Polygon points a vector mask may hold; the records after are not read.
inline constexpr size_t kMaxVectorMaskPoints = size_t(1) << 20;
// Edge crossings (edges x sub-rows) the rasteriser may work out for one
// mask; a mask that asks for more is not drawn.
inline constexpr uint64_t kMaxVectorMaskCrossings = uint64_t(1) << 27;

struct PathPoint {
  double x = 0, y = 0;
};
using Polygon = std::vector<PathPoint>;

struct VectorShape {
  std::vector<Polygon> polygons;
  int16_t operation = 1;
  bool even_odd = false;  // else non-zero winding
};

struct VectorMask {
  std::vector<VectorShape> shapes;
  bool fill_when_empty = false;
  bool invert = false;
};

// A knot of a subpath: control point before, anchor, control point after.
struct PathKnot {
  PathPoint before, anchor, after;
};

// The vector mask of a layer's tagged blocks, scaled to a W x H document;
// none without one, or when it is disabled or shorter than 8 bytes.
std::optional<VectorMask> read_vector_mask(std::span<const uint8_t> blocks, bool psb, uint32_t width,
                                           uint32_t height);
// The same from the block's own data.
std::optional<VectorMask> parse_vector_mask(std::span<const uint8_t> data, uint32_t width, uint32_t height);

// Appends the polygon of `knots` to the last shape and clears `knots`.
void flatten_subpath(std::vector<PathKnot>& knots, bool closed, std::vector<VectorShape>& shapes);

struct PathEdge {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // y0 < y1
  int winding = 0;                        // +1 running down, -1 up
};

// Walks a shape's polygons edge by edge, each closed back to its start.
class PathEdgeWalker {
 public:
  explicit PathEdgeWalker(std::span<const Polygon> polygons) : polygons_(polygons) {}
  friend std::optional<PathEdge> next_path_edge(PathEdgeWalker& walker);

 private:
  std::span<const Polygon> polygons_;
  size_t polygon_ = 0, point_ = 0;
};

// The next non-horizontal edge, or none at the end.
std::optional<PathEdge> next_path_edge(PathEdgeWalker& walker);

// Rows [top, top + rows) of an H-row document, as one band is composited.
struct VectorBand {
  uint32_t top = 0;
  uint32_t rows = 0;
};

// The coverage (0..1) of one shape, written into `plane` (W x H, row-major),
// or over the band's rows only into a plane of W x band rows.
void rasterize_shape(std::span<const Polygon> polygons, bool even_odd, uint32_t width, uint32_t height,
                     std::span<float> plane, std::optional<VectorBand> band = std::nullopt);

// The edge crossings rasterising the polygons on H rows works out.
uint64_t raster_crossings(std::span<const Polygon> polygons, uint32_t height);

// The coverage of the whole mask into `plane`, using `scratch` for each
// shape in turn; both are W x H, or W x band rows for a band. False, and
// nothing drawn, when the mask needs more than kMaxVectorMaskCrossings.
bool vector_mask_coverage(uint32_t width, uint32_t height, const VectorMask& mask, std::span<float> plane,
                          std::span<float> scratch, std::optional<VectorBand> band = std::nullopt);

// The mask when the layer is visible and its pixel rectangle is empty.
const VectorMask* vector_mask_applies(const VectorMask* mask, const std::vector<bool>& visible, size_t layer,
                                      bool rect_not_empty);

}  // namespace velk::image
