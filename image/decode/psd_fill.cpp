/*
 * Turns a layer's fill blocks into a solid colour or a linear gradient and works out its colour at
 * a pixel. Parsing goes from block to descriptor to stop lists, and any missing required value
 * drops the whole fill. The sampler prepares the angle, span and stop exponents once; at() then
 * projects a pixel onto the gradient axis and interpolates colour and opacity stops separately.
 * at() changes no member, so threads drawing different rows can share one sampler.
 */
#include "image/decode/psd_fill.h"

#include <algorithm>
#include <cmath>

#include "image/decode/psd_records.h"
#include "kit/core/byte_reader.h"

namespace velk::image {
namespace psd_fill_detail {

using Span = std::span<const uint8_t>;

// The first of duplicate keys wins. The result points into `items`, so the descriptor must outlive
// it.
const DescriptorValue* first_item(std::span<const DescriptorItem> items, std::string_view key) {
  for (const auto& item : items)
    if (item.key == key) return &item.value;
  return nullptr;
}

// The descriptor after a block's 4-byte version.
std::optional<Descriptor> block_descriptor(Span data) {
  // subspan(4) on a shorter block would be undefined, hence the check first.
  if (data.size() < 4) return std::nullopt;
  ByteReader r(data.subspan(4));
  return read_descriptor(r);
}

// The next element of the list that is a descriptor.
const Descriptor* next_descriptor(StopIterator& it) {
  // Elements of other kinds are passed over without an error; `next` ends up one past the
  // descriptor returned.
  while (it.next < it.list.size()) {
    const auto* d = std::get_if<Descriptor>(&it.list[it.next++].v);
    if (d) return d;
  }
  return nullptr;
}

std::optional<SolidFill> read_solid(Span data) {
  const auto d = block_descriptor(data);
  if (!d) return std::nullopt;
  const DescriptorValue* color = first_item(d->items, "Clr ");
  if (!color) return std::nullopt;
  const auto rgb = descriptor_color(*color);
  if (!rgb) return std::nullopt;
  return SolidFill{*rgb};
}

std::optional<GradientFill> read_gradient(Span data) {
  const auto d = block_descriptor(data);
  if (!d) return std::nullopt;
  // A missing "Type", or one that is not an enum, is taken as linear; an enum naming another type
  // gives no fill.
  if (const DescriptorValue* type = first_item(d->items, "Type"))
    if (const auto* e = std::get_if<DescriptorEnum>(&type->v); e && e->value_id != "Lnr ") return std::nullopt;
  const DescriptorValue* grad_value = first_item(d->items, "Grad");
  const auto* grad = grad_value ? std::get_if<Descriptor>(&grad_value->v) : nullptr;
  if (!grad || grad->items.empty()) return std::nullopt;
  const DescriptorValue* colors = first_item(grad->items, "Clrs");
  const DescriptorValue* opacities = first_item(grad->items, "Trns");
  const auto* color_list = colors ? std::get_if<std::vector<DescriptorValue>>(&colors->v) : nullptr;
  const auto* opacity_list = opacities ? std::get_if<std::vector<DescriptorValue>>(&opacities->v) : nullptr;
  if (!color_list || !opacity_list) return std::nullopt;
  GradientFill g;
  bool error = false;
  StopIterator ci{*color_list};
  while (auto stop = gradient_color_stops(ci, error)) g.color_stops.push_back(*stop);
  StopIterator oi{*opacity_list};
  // A bad colour stop has already set `error`, so the opacity list is then not walked.
  while (!error)
    if (auto stop = gradient_opacity_stops(oi, error)) g.opacity_stops.push_back(*stop);
    else break;
  // along() calls front() and back() on both lists, so neither may be empty.
  if (error || g.color_stops.empty() || g.opacity_stops.empty()) return std::nullopt;
  if (const auto angle = descriptor_number(d->items, "Angl")) g.angle = float(*angle);
  if (const auto scale = descriptor_number(d->items, "Scl ")) g.scale = float(*scale / 100);
  // Flag 2, for a missing or non-boolean item, counts as not reversed.
  g.reverse = descriptor_reverse_flag(d->items) == 1;
  if (const auto smooth = descriptor_number(grad->items, "Intr"))
    g.smoothness = std::clamp(float(*smooth / 4096), 0.0f, 1.0f);
  return g;
}

// The colour or opacity at t along stops of one kind.
template <typename Stop, typename Value>
auto along(const std::vector<Stop>& stops, const std::vector<float>& exponents, float t, float smoothness,
           Value value) {
  // Finds the first stop strictly after t, in file order. With stops at 0, 0.5 and 0.5, t = 0.5
  // passes all three and takes the last one's value.
  size_t k = 0;
  while (k < stops.size() && !(stops[k].location > t)) ++k;
  if (k == 0) return value(stops.front());
  if (k == stops.size()) return value(stops.back());
  const Stop& l = stops[k - 1];
  const Stop& r = stops[k];
  // The floor of 2^-23 keeps nearly coincident stops from dividing by a vanishing gap.
  const float span = std::max(r.location - l.location, 0x1p-23f);
  // The left stop's midpoint shapes the segment: midpoint 0.25 has exponent 0.5, so u = 0.25
  // becomes 0.5, halfway between the two values.
  float u = std::pow(std::clamp((t - l.location) / span, 0.0f, 1.0f), exponents[k - 1]);
  // Moves u up to half way towards the smoothstep curve: at smoothness 1, 0.25 becomes 0.203. Keep
  // this equal to gradient_ease, which computes its exponent on the spot.
  u = u + ((3 - 2 * u) * u * u - u) * smoothness * 0.5f;
  auto a = value(l);
  const auto b = value(r);
  for (size_t i = 0; i < a.size(); ++i) a[i] += (b[i] - a[i]) * u;
  return a;
}

template <typename Stop>
std::vector<float> exponents_of(const std::vector<Stop>& stops) {
  std::vector<float> out;
  for (const Stop& s : stops) out.push_back(midpoint_exponent(s.midpoint));
  return out;
}

}  // namespace psd_fill_detail

// Clamping keeps the logarithm finite and nonzero, as midpoint 1 would divide by zero. Midpoint
// 0.5 gives about 1, a straight ramp.
float midpoint_exponent(float midpoint) { return -0.6931472f / std::log(std::clamp(midpoint, 0.01f, 0.99f)); }

float gradient_ease(float u, float midpoint, float smoothness) {
  u = std::pow(u, midpoint_exponent(midpoint));
  return u + ((3 - 2 * u) * u * u - u) * smoothness * 0.5f;
}

std::optional<ColorStop> gradient_color_stops(StopIterator& it, bool& error) {
  const Descriptor* d = psd_fill_detail::next_descriptor(it);
  if (!d) return std::nullopt;
  const auto location = descriptor_number(d->items, "Lctn");
  const auto midpoint = descriptor_number(d->items, "Mdpn");
  const DescriptorValue* color_value = psd_fill_detail::first_item(d->items, "Clr ");
  const auto color = color_value ? descriptor_color(*color_value) : std::nullopt;
  // Moving to the list's end makes later calls return none as well, so a caller's loop stops.
  if (!location || !midpoint || !color) {
    error = true;
    it.next = it.list.size();
    return std::nullopt;
  }
  // Locations run to 4096 and midpoints are percentages: 2048 and 50 both become 0.5.
  return ColorStop{float(*location / 4096), float(*midpoint / 100), *color};
}

std::optional<OpacityStop> gradient_opacity_stops(StopIterator& it, bool& error) {
  const Descriptor* d = psd_fill_detail::next_descriptor(it);
  if (!d) return std::nullopt;
  const auto location = descriptor_number(d->items, "Lctn");
  const auto midpoint = descriptor_number(d->items, "Mdpn");
  const auto opacity = descriptor_number(d->items, "Opct");
  if (!location || !midpoint || !opacity) {
    error = true;
    it.next = it.list.size();
    return std::nullopt;
  }
  return OpacityStop{float(*location / 4096), float(*midpoint / 100), float(*opacity / 100)};
}

std::optional<PsdFill> read_psd_fill(psd_fill_detail::Span blocks, bool psb) {
  // A "SoCo" block that cannot be read falls through to "GdFl" rather than ending the search.
  if (const auto solid = psd_find_layer_info(blocks, psb, "SoCo"))
    if (auto fill = psd_fill_detail::read_solid(*solid)) return PsdFill{*fill};
  if (const auto gradient = psd_find_layer_info(blocks, psb, "GdFl"))
    if (auto fill = psd_fill_detail::read_gradient(*gradient)) return PsdFill{std::move(*fill)};
  return std::nullopt;
}

PsdFillSampler::PsdFillSampler(const PsdFill& fill, uint32_t width, uint32_t height, bool grey)
    : fill_(fill), grey_(grey) {
  const auto* g = std::get_if<GradientFill>(&fill);
  if (!g) return;
  const float theta = g->angle * 0.017453292f;
  sin_ = std::sin(theta), cos_ = std::cos(theta);
  half_w_ = float(width) / 2, half_h_ = float(height) / 2;
  // The document's extent along the gradient axis: for 200 x 100 at scale 1, about 200 at 0
  // degrees and 100 at 90. The minimum of 1 keeps at() from dividing by zero or a negative scale.
  span_ = std::max((std::fabs(sin_ * float(height)) + std::fabs(cos_ * float(width))) * g->scale, 1.0f);
  color_exponents_ = psd_fill_detail::exponents_of(g->color_stops);
  opacity_exponents_ = psd_fill_detail::exponents_of(g->opacity_stops);
}

PsdRgba PsdFillSampler::at(uint32_t x, uint32_t y) const {
  PsdRgba out;
  if (const auto* solid = std::get_if<SolidFill>(&fill_)) {
    out = {solid->color[0], solid->color[1], solid->color[2], 1};
  } else {
    const auto& g = std::get<GradientFill>(fill_);
    // Samples the pixel's centre. The y term is subtracted because rows run downwards while the
    // angle turns upwards: at 90 degrees and height 100, the top row has t = 0.995.
    float t = ((float(x) + 0.5f - half_w_) * cos_ - (float(y) + 0.5f - half_h_) * sin_) / span_ + 0.5f;
    if (g.reverse) t = 1 - t;
    t = std::clamp(t, 0.0f, 1.0f);
    const PsdRgb rgb = psd_fill_detail::along(g.color_stops, color_exponents_, t, g.smoothness,
                                              [](const ColorStop& stop) { return stop.color; });
    // Opacity is wrapped in a one-element array because along() interpolates by index.
    const auto alpha =
        psd_fill_detail::along(g.opacity_stops, opacity_exponents_, t, g.smoothness,
                               [](const OpacityStop& stop) { return std::array<float, 1>{stop.opacity}; });
    out = {rgb[0], rgb[1], rgb[2], alpha[0]};
  }
  if (grey_) out[1] = out[2] = out[0];
  return out;
}

PsdRgba psd_fill_at(const PsdFill& fill, uint32_t x, uint32_t y, uint32_t width, uint32_t height, bool grey) {
  // Rebuilds the exponents on each call, so loops over pixels should keep one sampler instead.
  return PsdFillSampler(fill, width, height, grey).at(x, y);
}

}  // namespace velk::image
