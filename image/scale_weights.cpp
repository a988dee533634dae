// Box-filter weights of one axis, in units of 1/16384.
#include <algorithm>
#include <cmath>

#include "image/scale.h"
#include "kit/core/fatal.h"

namespace velk::image {
namespace {

uint32_t round_weight(double w) {
  w = std::round(w);  // halves away from zero
  if (!(w > 0)) return 0;
  return w >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(w);
}

// For a span whose rounding excess is larger than its largest weight (long
// spans of tiny weights, as when thousands of source pixels make one): the
// weights are differences of the rounded running coverage, so none goes
// below zero and they still add up to exactly one.
void refit_span(std::span<uint32_t> out, double x0, double x1, double scale, uint64_t first) {
  double running = 0;
  uint32_t previous = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const double j = double(first + i);
    running += std::max(0.0, std::min(x1, j + 1) - std::max(x0, j));
    uint32_t edge = i + 1 == out.size() ? kAreaWeightOne
                                        : std::min<uint32_t>(kAreaWeightOne, round_weight(running / scale * kAreaWeightOne));
    edge = std::max(edge, previous);
    out[i] = edge - previous;
    previous = edge;
  }
}

}  // namespace

AreaWeights area_weights(uint32_t source_length, uint32_t destination_length, uint32_t start, uint32_t count) {
  AreaWeights result;
  if (count == 0) return result;
  if (destination_length == 0 || source_length == 0) fatal("area weights: an empty axis");
  result.spans.reserve(count);
  const double scale = double(source_length) / double(destination_length);
  const uint64_t stop = uint64_t(start) + count;
  for (uint64_t k = start; k < stop; ++k) {
    const double x0 = double(k) * scale;
    const double x1 = x0 + scale;
    const double first_at = std::floor(x0);
    const double end_at = std::min(double(source_length), std::ceil(x1));
    if (!(end_at > first_at)) fatal("area weights: a destination index outside the destination");
    const uint64_t first = static_cast<uint64_t>(first_at);
    const uint64_t end = static_cast<uint64_t>(end_at);

    const size_t offset = result.weights.size();
    uint32_t sum = 0;       // wrapping, as the weights are defined
    uint64_t exact_sum = 0;
    size_t largest = offset;
    for (uint64_t j = first; j < end; ++j) {
      const double coverage = std::max(0.0, std::min(x1, double(j + 1)) - std::max(x0, double(j)));
      const uint32_t w = round_weight(coverage / scale * kAreaWeightOne);
      result.weights.push_back(w);
      sum += w;
      exact_sum += w;
      if (w >= result.weights[largest]) largest = result.weights.size() - 1;  // the last of equals
    }
    if (exact_sum <= uint64_t(kAreaWeightOne) + result.weights[largest]) {
      result.weights[largest] += kAreaWeightOne - sum;
    } else {
      refit_span(std::span<uint32_t>(result.weights).subspan(offset), x0, x1, scale, first);
    }
    const auto span_count = static_cast<uint32_t>(end - first);
    result.spans.push_back({first, offset, span_count});
    result.max_span = std::max(result.max_span, span_count);
  }
  return result;
}

}  // namespace velk::image
