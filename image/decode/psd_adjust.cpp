/*
 * Turns the adjustment blocks of a layer into typed parameters and applies them to single colours.
 * find_layer_adjustment picks the block and parse_adjustment decodes it; psd_adjust_color then
 * dispatches on the resulting variant to the matching Adjuster overload. Curves are expanded into
 * 256-entry tables during parsing, so applying one is only a lookup. Colours come and go on a 0 to
 * 1 scale, while levels, curves, threshold and brightness are reckoned on 0 to 255.
 */
#include "image/decode/psd_adjust.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "image/decode/internal/float_key_sort.h"
#include "image/decode/psd_descriptor.h"
#include "image/decode/psd_records.h"
#include "kit/core/byte_reader.h"

namespace velk::image {
namespace {

using Span = std::span<const uint8_t>;

float f32be(ByteReader& r) { return std::bit_cast<float>(r.u32be()); }

// clamp to lo..hi; NaN becomes lo.
float clampf(float v, float lo, float hi) { return v > lo ? (v < hi ? v : hi) : lo; }

// round(clamp(c, 0, 1) x 255): halves away from zero.
int c8(float c) { return int(std::round(clampf(c, 0, 1) * 255.0f)); }

// The inner clamp also turns NaN into 0, which keeps the cast to a byte defined.
uint8_t curve_byte(float v) { return uint8_t(clampf(std::round(clampf(v, 0, 255)), 0, 255)); }

std::optional<Adjustment> parse_levels(Span data) {
  // Two leading bytes and four records of five 16-bit values: 2 + 4 x 10 = 42.
  if (data.size() < 42) return std::nullopt;
  ByteReader r(data.subspan(2));
  adjust::Levels levels;
  for (LevelRecord& rec : levels.records) {
    rec.input_floor = r.u16be();
    rec.input_ceiling = r.u16be();
    rec.output_floor = r.u16be();
    rec.output_ceiling = r.u16be();
    rec.gamma = r.u16be();
  }
  return levels;
}

std::optional<Adjustment> parse_curves(Span data) {
  if (data.size() < 7) return std::nullopt;
  ByteReader r(data);
  r.skip(3);
  const uint32_t bitmap = r.u32be();
  adjust::Curves out;
  // Every table starts as the identity, so curves missing from the bitmap leave values unchanged.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 256; ++j) out.curves.table[size_t(i)][size_t(j)] = uint8_t(j);
  std::vector<CurvePoint> points;
  for (int bit = 0; bit < 32; ++bit) {
    if (!(bitmap >> bit & 1)) continue;
    const uint16_t count = r.u16be();
    // Each point takes four bytes. Checking the whole set first means the loop cannot run out of
    // data.
    if (!r || r.remaining() < size_t(count) * 4) return std::nullopt;
    points.clear();
    for (uint16_t k = 0; k < count; ++k) {
      // The output value is stored ahead of the input value.
      const float y = r.u16be();
      const float x = r.u16be();
      points.push_back({x, y});
    }
    // Sets above bit 3 are read but dropped, so a truncated one still rejects the block.
    if (bit >= 4) continue;
    out.curves.present[size_t(bit)] = true;
    out.curves.table[size_t(bit)] = curve_table(points);
  }
  return out;
}

std::optional<Adjustment> parse_legacy_contrast(Span data) {
  if (data.size() < 4) return std::nullopt;
  ByteReader r(data.subspan(4));
  const auto d = read_descriptor(r);
  if (!d) return std::nullopt;
  const DescriptorValue* legacy = descriptor_use_legacy(d->items);
  const bool* on = legacy ? std::get_if<bool>(&legacy->v) : nullptr;
  // Only the legacy form is rendered. With the flag off or missing, find_layer_adjustment ends up
  // reporting the layer as not rendered.
  if (!on || !*on) return std::nullopt;
  const auto brightness = descriptor_number(d->items, "Brgh");
  const auto contrast = descriptor_number(d->items, "Cntr");
  if (!brightness || !contrast) return std::nullopt;
  const auto mean = descriptor_number(d->items, "means");
  return adjust::BrightnessContrast{float(*brightness), float(*contrast), mean ? float(*mean) : 127.0f};
}

// One levels record applied to a value.
float level(const LevelRecord& rec, float c) {
  // At least 1, so a ceiling at or below the floor does not divide by zero.
  const float span = std::max(float(rec.input_ceiling) - float(rec.input_floor), 1.0f);
  float x = clampf((clampf(c, 0, 1) * 255.0f - float(rec.input_floor)) / span, 0, 1);
  // Gamma 200 gives the exponent 0.5, which lifts 0.25 to 0.5. The lower bound keeps a stored 0
  // from dividing by zero.
  if (rec.gamma != 100) x = std::pow(x, 100.0f / std::max(float(rec.gamma), 1.0f));
  return (float(rec.output_floor) + (float(rec.output_ceiling) - float(rec.output_floor)) * x) / 255.0f;
}

// Lives for one std::visit call and only borrows the colour. For grey documents, levels and curves
// use the first channel's entry for all three components.
struct Adjuster {
  const PsdRgb& c;
  bool grey;
  float gamma;

  PsdRgb operator()(const adjust::Invert&) const { return {1 - c[0], 1 - c[1], 1 - c[2]}; }
  PsdRgb operator()(const adjust::Posterize& p) const {
    const int n = p.levels;
    PsdRgb out;
    for (int k = 0; k < 3; ++k) {
      // With 4 levels, byte 128 falls in step 128 x 4 / 256 = 2 and comes out as 2 x 255 / 3 =
      // 170. Parsing keeps n at 2 or more, so n - 1 is never zero.
      const int q = std::min(c8(c[k]) * n / 256, n - 1);
      out[k] = std::round(float(q) * 255.0f / float(n - 1)) / 255.0f;
    }
    return out;
  }
  PsdRgb operator()(const adjust::Threshold& t) const {
    const int l = grey ? c8(c[0])
                       : int(std::round(0.3f * float(c8(c[0])) + 0.59f * float(c8(c[1])) + 0.11f * float(c8(c[2]))));
    const float v = l >= t.level ? 1.0f : 0.0f;
    return {v, v, v};
  }
  PsdRgb operator()(const adjust::Levels& l) const {
    PsdRgb out;
    // The channel's own record is applied first and the composite record to its result.
    for (int k = 0; k < 3; ++k) out[k] = level(l.records[0], level(l.records[grey ? 1 : size_t(k) + 1], c[k]));
    return out;
  }
  PsdRgb operator()(const adjust::Exposure& e) const {
    PsdRgb out;
    const float g = gamma;
    for (int k = 0; k < 3; ++k) {
      // Works in linear light: decode with the document gamma, scale by a power of two, add the
      // offset, apply the layer's gamma, encode again. At document gamma 2 and exposure +1, 0.5
      // goes to 0.25, then 0.5, then about 0.71.
      const float lin = std::pow(clampf(c[k], 0, 1), g);
      float v = std::fmax(std::exp2(e.exposure) * lin + e.offset, 0.0f);
      v = std::pow(v, 1.0f / std::fmax(e.gamma, 0.01f));
      out[k] = std::pow(clampf(v, 0, 1), 1.0f / g);
    }
    return out;
  }
  PsdRgb operator()(const adjust::Curves& cv) const {
    PsdRgb out;
    const CurveTable& t = cv.curves;
    for (int k = 0; k < 3; ++k) {
      float v = c[k];
      const size_t own = grey ? 1 : size_t(k) + 1;
      // The composite curve below looks up this curve's output, so the order matters. Without
      // either curve the value keeps its full precision.
      if (t.present[own]) v = t.table[own][size_t(c8(v))] / 255.0f;
      if (t.present[0]) v = t.table[0][size_t(c8(v))] / 255.0f;
      out[k] = v;
    }
    return out;
  }
  PsdRgb operator()(const adjust::BrightnessContrast& bc) const {
    const float b = bc.brightness, k = bc.contrast, m = bc.mean;
    // Negative contrast scales about the mean and adds brightness afterwards; otherwise brightness
    // is added first and scaled too. With mean 127 and no brightness, 137 becomes 147 at contrast
    // 50 and 132 at -50.
    const float f = k < 0 ? (k + 100) / 100 : 100 / std::max(100 - k, 1.0f);
    PsdRgb out;
    for (int i = 0; i < 3; ++i) {
      const float v = clampf(c[i], 0, 1) * 255.0f;
      const float u = k < 0 ? b + m + f * (v - m) : m + f * (v + b - m);
      out[i] = std::round(clampf(u, 0, 255)) / 255.0f;
    }
    return out;
  }
};

// Adjustments recognised but not rendered.
constexpr std::array<std::string_view, 11> kNotRendered = {"hue2", "hue ", "blnc", "blwh", "phfl", "mixr",
                                                          "clrL", "selc", "grdm", "vibA", "CgEd"};
// The order is the precedence when a layer carries several blocks.
constexpr std::array<std::string_view, 7> kRendered = {"nvrt", "post", "thrs", "levl", "expA", "curv", "brit"};

}  // namespace

std::optional<Adjustment> parse_adjustment(std::string_view key, Span data) {
  ByteReader r(data);
  if (key == "nvrt") return adjust::Invert{};
  if (key == "post") {
    if (data.size() < 2) return std::nullopt;
    return adjust::Posterize{std::clamp<uint16_t>(r.u16be(), 2, 255)};
  }
  if (key == "thrs") {
    if (data.size() < 2) return std::nullopt;
    return adjust::Threshold{std::clamp<uint16_t>(r.u16be(), 1, 255)};
  }
  if (key == "brit") {
    if (data.size() < 6) return std::nullopt;
    // Brightness and contrast are signed: FF F6 reads as -10.
    const float brightness = float(int16_t(r.u16be()));
    const float contrast = float(int16_t(r.u16be()));
    return adjust::BrightnessContrast{brightness, contrast, float(r.u16be())};
  }
  if (key == "expA") {
    if (data.size() < 14) return std::nullopt;
    r.skip(2);
    adjust::Exposure e;
    e.exposure = f32be(r);
    e.offset = f32be(r);
    e.gamma = f32be(r);
    return e;
  }
  if (key == "levl") return parse_levels(data);
  if (key == "curv") return parse_curves(data);
  if (key == "CgEd") return parse_legacy_contrast(data);
  return std::nullopt;
}

void sort_curve_points(std::span<CurvePoint> points) {
  detail::sort_by_float_key(points, [](const CurvePoint& p) { return p.x; });
}

std::array<uint8_t, 256> curve_table(std::span<CurvePoint> points) {
  std::array<uint8_t, 256> table{};
  if (points.empty()) {
    for (int j = 0; j < 256; ++j) table[size_t(j)] = uint8_t(j);
    return table;
  }
  sort_curve_points(points);
  std::vector<CurvePoint> p;
  // Keeps the first point of each x, so no interval has zero width to divide by.
  for (const CurvePoint& q : points)
    if (p.empty() || q.x != p.back().x) p.push_back(q);
  if (p.size() == 1) {
    table.fill(curve_byte(p[0].y));
    return table;
  }
  // Second derivatives of the natural spline (0 at both ends), by the
  // tridiagonal solve.
  const size_t n = p.size();
  std::vector<float> m(n, 0.0f), c(n, 0.0f), d(n, 0.0f);
  // Forward elimination over the interior points. With two points it does not run, and the curve
  // is a straight line.
  for (size_t i = 1; i + 1 < n; ++i) {
    const float h0 = p[i].x - p[i - 1].x, h1 = p[i + 1].x - p[i].x;
    const float rhs = 6.0f * ((p[i + 1].y - p[i].y) / h1 - (p[i].y - p[i - 1].y) / h0);
    const float diag = 2.0f * (h0 + h1) - h0 * c[i - 1];
    c[i] = h1 / diag;
    d[i] = (rhs - h0 * d[i - 1]) / diag;
  }
  // Runs from n - 2 down to 1, leaving both end values at 0.
  for (size_t i = n - 1; i-- > 1;) m[i] = d[i] - c[i] * m[i + 1];
  for (int j = 0; j < 256; ++j) {
    const float x = float(j);
    float v;
    if (x <= p.front().x) {
      v = p.front().y;
    } else if (x >= p.back().x) {
      v = p.back().y;
    } else {
      // x lies strictly between the first and last points here, so points k and k + 1 both exist.
      // Between (0,0) and (100,200) alone, x = 25 gives a = 0.75, b = 0.25 and v = 50.
      const auto it = std::upper_bound(p.begin(), p.end(), x, [](float a, const CurvePoint& b) { return a < b.x; });
      const size_t k = size_t(it - p.begin()) - 1;
      const float h = p[k + 1].x - p[k].x;
      const float a = (p[k + 1].x - x) / h, b = (x - p[k].x) / h;
      v = a * p[k].y + b * p[k + 1].y + ((a * a * a - a) * m[k] + (b * b * b - b) * m[k + 1]) * h * h / 6.0f;
    }
    table[size_t(j)] = curve_byte(v);
  }
  return table;
}

LayerAdjustment find_layer_adjustment(Span blocks, bool psb) {
  LayerAdjustment out;
  // A "CgEd" block settles the matter even if it does not parse; the other blocks are then not
  // consulted.
  if (const auto block = psd_find_layer_info(blocks, psb, "CgEd")) {
    out.adjustment = parse_adjustment("CgEd", *block);
  } else {
    for (const auto key : kRendered) {
      const auto data = psd_find_layer_info(blocks, psb, key);
      if (!data) continue;
      out.adjustment = parse_adjustment(key, *data);
      if (out.adjustment) break;
    }
  }
  if (!out.adjustment)
    for (const auto key : kNotRendered) out.not_rendered = out.not_rendered || psd_find_layer_info(blocks, psb, key);
  return out;
}

PsdRgb psd_adjust_color(const Adjustment& adjustment, const PsdRgb& color, bool grey, float gamma) {
  return std::visit(Adjuster{color, grey, gamma}, adjustment);
}

}  // namespace velk::image
