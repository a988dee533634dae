// HDR gain maps of JPEG files: the second JPEG that the Multi-Picture Format
// index points to, its hdrgm XMP parameters, and the half-float HDR plane made
// from the base picture and the gain map. Nothing here reports an error: a
// gain map that cannot be used is absent and the base picture stands alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "image/decode_context.h"
#include "image/decoded_image.h"
#include "image/switches.h"

namespace velk::image {

// The hdrgm parameters; three values per channel in the order red, green, blue.
struct GainMapParams {
  std::array<float, 3> gain_map_min{0.0f, 0.0f, 0.0f};  // log2 of the smallest gain
  std::array<float, 3> gain_map_max{1.0f, 1.0f, 1.0f};  // log2 of the largest gain
  std::array<float, 3> gamma{1.0f, 1.0f, 1.0f};
  std::array<float, 3> offset_sdr{1.0f / 64, 1.0f / 64, 1.0f / 64};
  std::array<float, 3> offset_hdr{1.0f / 64, 1.0f / 64, 1.0f / 64};
  float hdr_capacity_min = 0.0f;  // log2 headroom below which no gain applies
  float hdr_capacity_max = 1.0f;  // log2 headroom from which all of it applies
};

// The decoded gain-map picture: 8-bit samples, 1 (grey) or 3 (R G B)
// interleaved channels, rows packed; its own size.
struct GainMapImage {
  std::vector<uint8_t> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t channels = 0;
  GainMapParams params;
};

// Byte offsets within the file; end is past the last byte.
struct ByteInterval {
  size_t start = 0;
  size_t end = 0;
  bool operator==(const ByteInterval&) const = default;
};

// The range of the first secondary image of the MPF index that is a JPEG
// whose XMP declares the gain-map namespace.
std::optional<ByteInterval> find_mpf_gain_map(std::span<const uint8_t> file);

// The gain map of the whole file: found, its parameters read and checked,
// and its picture decoded at full size.
std::optional<GainMapImage> parse_gain_map_xmp(std::span<const uint8_t> file);

// The prefix an XMP packet binds to the gain-map namespace.
std::optional<std::string_view> find_gain_map_prefix(std::string_view xmp);
// The text of prefix:name, written as an attribute or as an element.
std::optional<std::string_view> xmp_property_text(std::string_view xmp, std::string_view prefix,
                                                  std::string_view name);
// The numbers of prefix:name: one per rdf:li item, or the whole text as one.
std::optional<std::vector<float>> xmp_property_floats(std::string_view xmp, std::string_view prefix,
                                                      std::string_view name);

// How much of the gain applies at a display headroom (linear, at least 1).
float gain_map_weight(const GainMapParams& params, float headroom);

// One output column's two gain-map columns and the fraction between them.
struct GainMapColumn {
  uint32_t x0 = 0;
  uint32_t x1 = 0;
  float fx = 0.0f;
};

// The base curves: linear value per 8-bit code of red, green and blue, and the
// matrix from the file's primaries to sRGB primaries when they differ.
struct GainMapCurves {
  std::array<std::array<float, 256>, 3> linear{};
  std::optional<std::array<float, 9>> matrix;  // row-major
};

// The sRGB decoding curve on all three channels, no matrix.
GainMapCurves srgb_gain_map_curves();
// Curves and matrix of an embedded RGB ICC profile through Little CMS; the
// sRGB curves when the profile cannot serve.
GainMapCurves gain_map_curves_for_profile(std::span<const uint8_t> icc);

// What every band worker reads; shared, read-only.
struct GainMapJob {
  std::span<const uint8_t> primary;  // B G R A, width x height
  uint32_t width = 0;
  uint32_t height = 0;
  std::span<const uint8_t> gain_map;
  uint32_t gain_width = 0;
  uint32_t gain_height = 0;
  uint8_t gain_channels = 1;
  GainMapCurves curves;
  std::array<std::array<float, 1025>, 3> gain_tables{};
  std::vector<GainMapColumn> columns;  // one per output column
  bool same_params = false;            // one table serves all channels
  GainMapParams params;
  uint32_t rows_per_chunk = 1;
};

// The tables of a job for a base picture of width x height, at `weight`.
GainMapJob make_gain_map_job(std::span<const uint8_t> primary, uint32_t width, uint32_t height,
                             const GainMapImage& gain_map, GainMapCurves curves, float weight);

// Fills red, green and blue of rows first_row .. first_row + row_count - 1
// into `rows`, that band's slice of the half-float plane.
void apply_gain_map(const GainMapJob& job, uint32_t first_row, uint32_t row_count, std::span<uint16_t> rows);

// The HDR plane of a decoded base picture: linearised through the file's ICC
// profile when the settings' colour management is on, weighted for their
// display headroom, computed in bands on worker threads.
HalfPlane build_gain_map_plane(const DecodedImage& base, const GainMapImage& gain_map,
                                           std::span<const uint8_t> file, const DecodeSettings& settings);

}  // namespace velk::image
