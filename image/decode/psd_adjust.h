// Adjustment layers of Photoshop documents: the blocks they are read from,
// which block a layer uses, and the colour each one makes of a pixel.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "image/decode/psd_blend.h"

namespace velk::image {

// One levels record on the 0..255 scale; gamma is x 100, 100 neutral.
struct LevelRecord {
  uint16_t input_floor = 0, input_ceiling = 255, output_floor = 0, output_ceiling = 255, gamma = 100;
};

// Composite curve, then the curves of channels 1 to 3; an absent curve is
// the identity.
struct CurveTable {
  std::array<bool, 4> present{};
  std::array<std::array<uint8_t, 256>, 4> table{};
};

struct CurvePoint {
  float x = 0, y = 0;
};

namespace adjust {
struct Invert {};
struct Posterize {
  uint16_t levels = 2;  // 2..255
};
struct Threshold {
  uint16_t level = 1;  // 1..255
};
struct Levels {
  std::array<LevelRecord, 4> records;  // composite, red, green, blue
};
struct Exposure {
  float exposure = 0, offset = 0, gamma = 1;
};
struct Curves {
  CurveTable curves;
};
struct BrightnessContrast {
  float brightness = 0, contrast = 0, mean = 127;
};
}  // namespace adjust

using Adjustment = std::variant<adjust::Invert, adjust::Posterize, adjust::Threshold, adjust::Levels,
                                adjust::Exposure, adjust::Curves, adjust::BrightnessContrast>;

// The adjustment of one block ("nvrt", "post", "thrs", "levl", "expA",
// "curv", "brit", "CgEd"); none when short or malformed.
std::optional<Adjustment> parse_adjustment(std::string_view key, std::span<const uint8_t> data);

// Sorts by x, keeping the file order of equal x.
void sort_curve_points(std::span<CurvePoint> points);

// The 256 entries of one curve through `points` (natural cubic spline).
std::array<uint8_t, 256> curve_table(std::span<CurvePoint> points);

struct LayerAdjustment {
  std::optional<Adjustment> adjustment;
  // A kind of adjustment is present that is not rendered.
  bool not_rendered = false;
};

// The adjustment a layer's tagged blocks give: "CgEd" alone when present,
// else the first of the others that parses.
LayerAdjustment find_layer_adjustment(std::span<const uint8_t> blocks, bool psb);

// The adjusted colour of a pixel; `gamma` is the document gamma (exposure).
PsdRgb psd_adjust_color(const Adjustment& adjustment, const PsdRgb& color, bool grey, float gamma);

// `color` moved towards `adjusted` by the weight w; w <= 0 leaves it alone.
inline void mix_adjusted(float* color, const PsdRgb& adjusted, float w) {
  if (!(w > 0)) return;
  for (int c = 0; c < 3; ++c) color[c] += (adjusted[c] - color[c]) * w;
}

}  // namespace velk::image
