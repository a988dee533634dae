// Gain-map application: the tables made once per picture and the per-pixel
// work of the band threads.
#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>
#include <thread>

#include "image/decode/gainmap.h"
#include "image/formats.h"
#include "image/half_float.h"
#include "kit/core/os.h"

// The ICC profile of a file, for the base curves.
#include "image/icc.h"

namespace velk::image {
namespace {

// Turns an 8-bit base picture and its gain map into a half-float HDR plane. build_gain_map_plane
// picks the base curves and the weight, has make_gain_map_job precompute the gain tables and
// column positions, then splits the rows into bands that run apply_gain_map on threads. The job is
// complete before the first thread starts and is only read afterwards, while each band writes its
// own slice of the plane. The plane is prefilled with one, and the bands leave alpha alone, so it
// stays opaque.
constexpr uint16_t kHalfOne = 0x3C00;
constexpr float kHalfMax = 65504.0f;

// The sample position in a gain-map axis of n for output index i of m.
struct AxisSample {
  uint32_t i0, i1;
  float f;
};
AxisSample axis_sample(uint32_t i, uint32_t m, uint32_t n) {
  // Aligns pixel centres and clamps at the edges. With m = 4 and n = 2, index 1 gives 1.5 * 2 / 4
  // - 0.5 = 0.25, a quarter of the way from sample 0 to 1; index 3 gives 1.25, clamped to sample
  // 1. n must be at least 1, since n - 1 is unsigned.
  const double p = std::clamp((double(i) + 0.5) * n / m - 0.5, 0.0, double(n - 1));
  const auto i0 = uint32_t(p);
  return {i0, std::min(i0 + 1, n - 1), float(p - i0)};
}

float table_gain(const std::array<float, 1025>& t, float value) {
  const float c = value * 1024.0f;
  // The index stops at 1023 so that t[i + 1] stays inside the 1025 entries. A value of 1 gives c =
  // 1024, index 1023 and fraction 1, which lands on the last entry.
  const uint32_t i = c > 0.0f ? std::min(uint32_t(c), 1023u) : 0u;
  return t[i] + (t[i + 1] - t[i]) * (c - float(i));
}

}  // namespace

float gain_map_weight(const GainMapParams& params, float headroom) {
  const float d = params.hdr_capacity_max - params.hdr_capacity_min;
  if (!(d > 0.0f)) return 1.0f;
  const float h = headroom >= 1.0f ? headroom : 1.0f;  // NaN reads 1
  // Places the headroom on a log2 scale between the two capacities. With capacities 0 and 2, a
  // headroom of 2 gives (1 - 0) / 2 = 0.5, so half of the log2 gain applies.
  return std::clamp((std::log2(h) - params.hdr_capacity_min) / d, 0.0f, 1.0f);
}

GainMapCurves srgb_gain_map_curves() {
  GainMapCurves out;
  for (int k = 0; k < 256; ++k) {
    const float v = float(k) / 255.0f;
    // The curve is linear near black and a power above: code 10 (0.0392) takes the linear part,
    // code 11 (0.0431) the power.
    const float lin = v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    for (auto& table : out.linear) table[size_t(k)] = lin;
  }
  return out;
}

GainMapJob make_gain_map_job(std::span<const uint8_t> primary, uint32_t width, uint32_t height,
                             const GainMapImage& gain_map, GainMapCurves curves, float weight) {
  GainMapJob job;
  job.primary = primary;
  job.width = width;
  job.height = height;
  // The job holds views of both pixel buffers, so the base picture and the gain map must outlive
  // it.
  job.gain_map = gain_map.pixels;
  job.gain_width = gain_map.width;
  job.gain_height = gain_map.height;
  job.gain_channels = gain_map.channels;
  job.curves = std::move(curves);
  job.params = gain_map.params;
  const GainMapParams& p = gain_map.params;
  for (size_t c = 0; c < 3; ++c) {
    const double m = p.gain_map_min[c], big_m = p.gain_map_max[c], inv_gamma = 1.0 / p.gamma[c];
    for (int i = 0; i < 1024; ++i) {
      const double t = i * 0.0009765625;
      // Undoes the map's gamma, scales to the log2 gain range and applies the weight before exp2.
      // With minimum 0, maximum 2, gamma 1 and weight 1, entry 512 is exp2(0.5 * 2) = 2. A weight
      // of 0 makes each entry 1.
      job.gain_tables[c][size_t(i)] = float(std::exp2((std::pow(t, inv_gamma) * (big_m - m) + m) * weight));
    }
    // Ends exactly at the largest gain.
    job.gain_tables[c][1024] = float(std::exp2(big_m * weight));
  }
  // Offsets are left out of this comparison because they are applied per channel in
  // apply_gain_map, outside the tables.
  job.same_params = gain_map.channels == 1 && p.gain_map_min[0] == p.gain_map_min[1] &&
                    p.gain_map_min[0] == p.gain_map_min[2] && p.gain_map_max[0] == p.gain_map_max[1] &&
                    p.gain_map_max[0] == p.gain_map_max[2] && p.gamma[0] == p.gamma[1] && p.gamma[0] == p.gamma[2];
  // Horizontal positions are the same for each row, so they are computed once here.
  job.columns.resize(width);
  for (uint32_t x = 0; x < width; ++x) {
    const AxisSample s = axis_sample(x, width, gain_map.width);
    job.columns[x] = {s.i0, s.i1, s.f};
  }
  return job;
}

void apply_gain_map(const GainMapJob& job, uint32_t first_row, uint32_t row_count, std::span<uint16_t> rows) {
  const uint32_t w = job.width, ch = job.gain_channels;
  const size_t gain_stride = size_t(job.gain_width) * ch;
  std::vector<float> encoded(size_t(w) * ch);
  const auto& lin = job.curves.linear;
  const GainMapParams& p = job.params;
  for (uint32_t r = 0; r < row_count; ++r) {
    // Inputs are addressed by the picture row y, but `rows` begins at the band's first row, so
    // output uses r.
    const uint32_t y = first_row + r;
    const AxisSample sy = axis_sample(y, job.height, job.gain_height);
    const uint8_t* g0 = job.gain_map.data() + size_t(sy.i0) * gain_stride;
    const uint8_t* g1 = job.gain_map.data() + size_t(sy.i1) * gain_stride;
    for (uint32_t x = 0; x < w; ++x) {
      const GainMapColumn& col = job.columns[x];
      for (uint32_t k = 0; k < ch; ++k) {
        const float a = g0[col.x0 * ch + k], b = g0[col.x1 * ch + k];
        const float c = g1[col.x0 * ch + k], d = g1[col.x1 * ch + k];
        const float top = a + (b - a) * col.fx;
        const float bottom = c + (d - c) * col.fx;
        // Blends horizontally in both gain-map rows, then vertically, and scales to the 0..1 range
        // that table_gain expects.
        encoded[size_t(x) * ch + k] = (top + (bottom - top) * sy.f) / 255.0f;
      }
    }
    const uint8_t* px = job.primary.data() + size_t(y) * w * 4;
    uint16_t* out = rows.data() + size_t(r) * w * 4;
    for (uint32_t x = 0; x < w; ++x, px += 4, out += 4) {
      // The base is stored B G R A, hence the reversed indices.
      float v[3] = {lin[0][px[2]], lin[1][px[1]], lin[2][px[0]]};
      const float* e = &encoded[size_t(x) * ch];
      float gain[3];
      if (ch == 1 && job.same_params) {
        gain[0] = gain[1] = gain[2] = table_gain(job.gain_tables[0], e[0]);
      } else {
        for (int c = 0; c < 3; ++c) gain[c] = table_gain(job.gain_tables[size_t(c)], e[ch == 1 ? 0 : c]);
      }
      // With v = 0.5, both offsets 1/64 and gain 2, this gives 0.515625 * 2 - 0.015625 = 1.015625.
      for (int c = 0; c < 3; ++c) v[c] = (v[c] + p.offset_sdr[size_t(c)]) * gain[c] - p.offset_hdr[size_t(c)];
      if (job.curves.matrix) {
        const auto& m = *job.curves.matrix;
        // Copies are needed because v is overwritten row by row. The matrix comes after the gain,
        // which is thus applied in the file's own primaries.
        const float r0 = v[0], g0v = v[1], b0 = v[2];
        v[0] = m[0] * r0 + m[1] * g0v + m[2] * b0;
        v[1] = m[3] * r0 + m[4] * g0v + m[5] * b0;
        v[2] = m[6] * r0 + m[7] * g0v + m[8] * b0;
      }
      // Limits to the largest finite half so that bright pixels do not become infinity; negative
      // values are kept.
      const auto half = pack_rgba_f32_to_f16(std::clamp(v[0], -kHalfMax, kHalfMax),
                                             std::clamp(v[1], -kHalfMax, kHalfMax),
                                             std::clamp(v[2], -kHalfMax, kHalfMax), 1.0f);
      out[0] = half[0];
      out[1] = half[1];
      out[2] = half[2];
    }
  }
}

HalfPlane build_gain_map_plane(const DecodedImage& base, const GainMapImage& gain_map,
                                           std::span<const uint8_t> file, const DecodeSettings& settings) {
  GainMapCurves curves = srgb_gain_map_curves();
  if (settings.color_management) {
    if (const auto icc = extract_icc_profile(file, DecodeOptions{})) curves = gain_map_curves_for_profile(*icc);
  }
  const float weight = gain_map_weight(gain_map.params, settings.display_headroom);
  const uint32_t w = base.stored_width, h = base.stored_height;
  GainMapJob job = make_gain_map_job(base.pixels, w, h, gain_map, std::move(curves), weight);

  HalfPlane plane(size_t(w) * h * 4, kHalfOne);
  const uint32_t bands = std::min(std::max(h, 1u), os::processor_count());
  // Rounds up so that the bands cover each row. Ten rows in four bands give 3, 3, 3 and 1; five
  // rows give 2, 2 and 1, and the loop stops before the fourth.
  job.rows_per_chunk = (h + bands - 1) / bands;
  const size_t chunk = size_t(w) * job.rows_per_chunk * 4;
  std::vector<std::thread> threads;
  std::vector<std::exception_ptr> failures(bands);
  for (uint32_t k = 0; k < bands; ++k) {
    const uint32_t first = k * job.rows_per_chunk;
    if (first >= h) break;
    const uint32_t count = std::min(job.rows_per_chunk, h - first);
    const std::span<uint16_t> rows(plane.data() + k * chunk, size_t(w) * count * 4);
    // The loop's locals are captured by value because the thread outlives the iteration. Each band
    // has its own failure slot in a vector that is never resized, so no lock is needed.
    auto band = [&job, first, count, rows, &failure = failures[k]] {
      try {
        apply_gain_map(job, first, count, rows);
      } catch (...) {
        // An exception leaving a thread function would end the process, so it is stored for the
        // calling thread.
        failure = std::current_exception();
      }
    };
    try {
      threads.emplace_back(band);
    } catch (const std::system_error&) {
      band();  // no thread to be had: this band runs here
    }
  }
  // All threads must finish before the slots are read and before job and plane go out of scope.
  // The failure of the lowest band is the one rethrown.
  for (auto& t : threads) t.join();
  for (const auto& f : failures)
    if (f) std::rethrow_exception(f);
  return plane;
}

}  // namespace velk::image
