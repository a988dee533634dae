// Fill layers of Photoshop documents: solid colours and linear gradients,
// read from their tagged blocks and evaluated at a document pixel.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "image/decode/psd_blend.h"
#include "image/decode/psd_descriptor.h"

namespace velk::image {

struct SolidFill {
  PsdRgb color{};  // as the colour object gives it, not clamped
};

struct ColorStop {
  float location = 0, midpoint = 0.5f;
  PsdRgb color{};
};

struct OpacityStop {
  float location = 0, midpoint = 0.5f, opacity = 1;
};

struct GradientFill {
  std::vector<ColorStop> color_stops;      // at least one, file order
  std::vector<OpacityStop> opacity_stops;  // at least one, file order
  float angle = 90;                        // degrees
  float scale = 1;
  bool reverse = false;
  float smoothness = 1;  // 0..1
};

using PsdFill = std::variant<SolidFill, GradientFill>;

// A walk over the elements of a descriptor list.
struct StopIterator {
  std::span<const DescriptorValue> list;
  size_t next = 0;
};

// The next colour stop of a "Clrs" list, or none at its end or on a bad
// stop (then `error` is set).
std::optional<ColorStop> gradient_color_stops(StopIterator& it, bool& error);
// The next opacity stop of a "Trns" list, the same way.
std::optional<OpacityStop> gradient_opacity_stops(StopIterator& it, bool& error);

// The fill of a layer's tagged blocks: "SoCo" first, else a linear "GdFl".
std::optional<PsdFill> read_psd_fill(std::span<const uint8_t> blocks, bool psb);

// Red, green, blue and alpha of the fill at pixel (x, y) of a W x H document.
PsdRgba psd_fill_at(const PsdFill& fill, uint32_t x, uint32_t y, uint32_t width, uint32_t height, bool grey);

// psd_fill_at for every pixel of one document, with what does not depend
// on the pixel worked out once. Holds a reference to the fill.
class PsdFillSampler {
 public:
  PsdFillSampler(const PsdFill& fill, uint32_t width, uint32_t height, bool grey);
  PsdRgba at(uint32_t x, uint32_t y) const;

 private:
  const PsdFill& fill_;
  bool grey_;
  float half_w_ = 0, half_h_ = 0, sin_ = 0, cos_ = 0, span_ = 1;
  // Each stop's midpoint exponent: -ln 2 / ln(midpoint clamped).
  std::vector<float> color_exponents_, opacity_exponents_;
};

// The gradient's eased position between two stops: u in 0..1 shaped by the
// left stop's midpoint, then by the smoothness.
float gradient_ease(float u, float midpoint, float smoothness);
// The exponent gradient_ease takes u to for a midpoint.
float midpoint_exponent(float midpoint);

}  // namespace velk::image
