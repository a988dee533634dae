// The area-average passes: 8-bit fixed point and half float, on worker
// threads, and the band-by-band row scaler.
#include "image/scale.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

#include "image/half_float.h"
#include "image/internal/scale.h"
#include "kit/core/fatal.h"
#include "kit/core/os.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velk::image {
namespace scale_detail {
namespace {

// Divides before each multiplication to see whether the product would wrap, so a huge size ends in
// fatal and not in a short buffer. A zero factor skips its division and gives 0; the last test
// matters where size_t is 32 bits.
size_t checked_size(uint64_t a, uint64_t b, uint64_t c) {
  if (a != 0 && b > UINT64_MAX / a) fatal("area scaling: a size overflows");
  const uint64_t ab = a * b;
  if (ab != 0 && c > UINT64_MAX / ab) fatal("area scaling: a size overflows");
  const uint64_t n = ab * c;
  if (n > SIZE_MAX) fatal("area scaling: a size overflows");
  return static_cast<size_t>(n);
}

// Runs work(chunk) for every chunk, one scoped thread each; chunk 0 runs on
// the calling thread, which then waits for the others.
template <class Work>
void run_chunks(uint32_t chunks, const Work& work) {
  std::vector<std::thread> threads;
  threads.reserve(chunks > 0 ? chunks - 1 : 0);
  bool started = true;
  for (uint32_t c = 1; c < chunks; ++c) {
    try {
      threads.emplace_back([&work, c] { work(c); });
    } catch (const std::system_error&) {
      // A failed start leaves the loop and skips chunk 0, but threads already running still use
      // work by reference, so they are joined before fatal is called.
      started = false;
      break;
    }
  }
  if (started && chunks > 0) work(0);
  for (auto& t : threads) t.join();
  if (!started) fatal("area scaling: a worker thread could not be started");
}

// The source indices all spans of `w` touch must lie in [origin, origin + length).
void check_covers(const AreaWeights& w, uint64_t origin, uint64_t length) {
  // Checking the first and last span is enough because area_weights lists spans whose starts and
  // ends never go down. For a view of rows 100 to 149, a last span from 148 with count 3 ends at
  // 151, beyond 150, and is fatal.
  if (w.spans.empty()) return;
  const AreaSpan& front = w.spans.front();
  const AreaSpan& back = w.spans.back();
  if (front.first < origin || back.first + back.count > origin + length)
    fatal("area scaling: the source view lacks pixels the spans need");
}

// The horizontal weights of every span laid out for the pass: with SSE2, each
// pair of consecutive weights (w[j], w[j + 1]) packed as two 16-bit lanes and
// repeated over a whole register, a span's odd last weight paired with 0; made
// once per scale and read by every row.
struct PairWeights {
#if defined(__SSE2__)
  struct Pair {
    __m128i lanes;
  };
  std::vector<Pair> pairs;
#endif
};

// A span of 5 weights becomes three pairs: (w0, w1), (w2, w3) and (w4, 0). horizontal_row walks
// the list with one pointer across all spans, so the number and order of pairs must match the
// steps it takes.
PairWeights pair_weights(const AreaWeights& h) {
  PairWeights out;
#if defined(__SSE2__)
  size_t n = 0;
  for (const AreaSpan& s : h.spans) n += (s.count + 1) / 2;
  out.pairs.reserve(n);
  for (const AreaSpan& s : h.spans) {
    const uint32_t* w = h.weights.data() + s.offset;
    for (uint32_t j = 0; j < s.count; j += 2) {
      const uint32_t second = j + 1 < s.count ? w[j + 1] : 0;
      // The first weight goes in the low lane, which meets the earlier pixel. Two weights of 8192
      // make 0x20002000; at most 16384 (0x4000), each stays positive as the signed 16-bit value
      // _mm_madd_epi16 takes.
      out.pairs.push_back({_mm_set1_epi32(static_cast<int>(w[j] | second << 16))});
    }
  }
#else
  (void)h;
#endif
  return out;
}

// One source row (its first pixel at source column x0) to one intermediate
// row: per channel (sum of weight x byte + 32) >> 6. Weights are at most
// 16384, so a weight times a byte, and a span's whole sum, fit 32 bits signed.
void horizontal_row(const uint8_t* row, uint64_t x0, const AreaWeights& h, const PairWeights& packed,
                    uint16_t* out) {
#if defined(__SSE2__)
  // Two source pixels per multiply-add: their channels interleaved as 16-bit
  // lanes against a weight pair; four pixels per load where the span has them.
  const __m128i zero = _mm_setzero_si128();
  // Half of 64, so the shift right by 6 rounds to nearest.
  const __m128i round = _mm_set1_epi32(32);
  // SSE2 packs 32-bit lanes to 16 bits only with signed saturation, so values move down by 32768
  // first and the top bit is flipped afterwards. 65280 becomes 32512 (0x7F00), packs unchanged,
  // and the flip gives 0xFF00, which is 65280 again.
  const __m128i bias = _mm_set1_epi32(32768);
  const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
  const PairWeights::Pair* wp = packed.pairs.data();
  // Turns two widened pixels c0 c1 c2 c3 d0 d1 d2 d3 into c0 d0 c1 d1 c2 d2 c3 d3, so one
  // multiply-add with the lanes (w0, w1) gives c x w0 + d x w1 for each channel.
  const auto interleave = [](__m128i two) { return _mm_unpacklo_epi16(two, _mm_srli_si128(two, 8)); };
  for (const AreaSpan& s : h.spans) {
    const uint8_t* p = row + (s.first - x0) * 4;
    __m128i acc0 = zero, acc1 = zero;
    uint32_t j = 0;
    // Each load is made only while the span still has that many pixels, so no read passes the
    // span's last pixel, even at the end of the view. A span of 7 takes 4, then 2, then 1, using 2
    // + 1 + 1 = 4 pairs.
    for (; j + 4 <= s.count; j += 4, p += 16, wp += 2) {
      const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(interleave(_mm_unpacklo_epi8(four, zero)), wp[0].lanes));
      acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(interleave(_mm_unpackhi_epi8(four, zero)), wp[1].lanes));
    }
    if (j + 2 <= s.count) {
      const __m128i px = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
      acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(interleave(px), (wp++)->lanes));
      j += 2;
      p += 8;
    }
    // The odd last pixel is copied as exactly 4 bytes and interleaved with zeros; its weight pair
    // is the one pair_weights filled up with 0.
    if (j < s.count) {
      uint32_t one;
      std::memcpy(&one, p, 4);
      const __m128i px = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(one)), zero), zero);
      acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(px, (wp++)->lanes));
    }
    // (acc + 32) >> 6 is at most 65280: packed as signed around 32768.
    const __m128i sum = _mm_add_epi32(acc0, acc1);
    const __m128i v = _mm_sub_epi32(_mm_srli_epi32(_mm_add_epi32(sum, round), 6), bias);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_xor_si128(_mm_packs_epi32(v, v), flip));
    out += 4;
  }
#else
  (void)packed;
  // The plain loop forms the same integer sums as the SSE2 branch, so both give identical rows.
  const uint32_t* weights = h.weights.data();
  for (const AreaSpan& s : h.spans) {
    const uint8_t* p = row + (s.first - x0) * 4;
    const uint32_t* w = weights + s.offset;
    uint32_t a0 = 0, a1 = 0, a2 = 0, a3 = 0;
    for (uint32_t j = 0; j < s.count; ++j, p += 4) {
      const uint32_t wj = w[j];
      a0 += wj * p[0];
      a1 += wj * p[1];
      a2 += wj * p[2];
      a3 += wj * p[3];
    }
    out[0] = static_cast<uint16_t>((a0 + 32) >> 6);
    out[1] = static_cast<uint16_t>((a1 + 32) >> 6);
    out[2] = static_cast<uint16_t>((a2 + 32) >> 6);
    out[3] = static_cast<uint16_t>((a3 + 32) >> 6);
    out += 4;
  }
#endif
}

// Vertical weights are at most 16384: a 16-bit by 16-bit product.
void accumulate(uint32_t* sums, const uint16_t* row, uint32_t weight, size_t n) {
  // A span's weights add up to 16384 and row values are at most 65280, so a finished sum is at
  // most 1069547520 and uint32_t holds it even with the rounding store_row adds.
  const auto w = static_cast<uint16_t>(weight);
  for (size_t i = 0; i < n; ++i) sums[i] += uint32_t(row[i]) * uint32_t(w);
}

// Overwrites the sums, which spares bgra8_chunk clearing them before each destination row.
void first_row(uint32_t* sums, const uint16_t* row, uint32_t weight, size_t n) {
  const auto w = static_cast<uint16_t>(weight);
  for (size_t i = 0; i < n; ++i) sums[i] = uint32_t(row[i]) * uint32_t(w);
}

void store_row(const uint32_t* sums, uint8_t* out, size_t n) {
  // The sums carry a factor of 256 from the horizontal stage and 16384 from the vertical one, 2^22
  // together; adding 2^21 rounds to nearest. A flat area of 255 sums to 65280 x 16384 = 255 x 2^22
  // and comes out as exactly 255.
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((sums[i] + (1u << 21)) >> 22);
}

// One worker of the 8-bit pass: destination rows [row_begin, row_end).
void bgra8_chunk(const PixelView& view, uint32_t x0, uint32_t y0, const AreaWeights& h, const PairWeights& packed,
                 const AreaWeights& v, size_t row_begin, size_t row_end, uint8_t* out) {
  const size_t values = h.spans.size() * 4;
  const size_t source_stride = size_t(view.width) * 4;
  // Consecutive spans share at most their edge rows, so a few slots keep
  // every source row scaled once per worker.
  const uint32_t slots = std::min<uint32_t>(v.max_span + 1, 4);
  // Source row r is kept in slot r % slots. A slot may be overwritten once its row has been added
  // to the sums, so the ring needs no room for a whole span.
  std::vector<uint16_t> ring(slots * values);
  // UINT64_MAX marks an empty slot; row numbers come from 32-bit lengths and cannot reach it.
  std::vector<uint64_t> tags(slots, UINT64_MAX);
  std::vector<uint32_t> sums(values);
  for (size_t y = row_begin; y < row_end; ++y) {
    const AreaSpan& span = v.spans[y];
    for (uint32_t i = 0; i < span.count; ++i) {
      const uint64_t r = span.first + i;
      const size_t slot = r % slots;
      uint16_t* inter = ring.data() + slot * values;
      // A row shared by two destination rows is found here the second time. With 4 slots and spans
      // of rows 5 to 7 and 7 to 9, row 7 is still in slot 3 when the second span begins.
      if (tags[slot] != r) {
        // r counts rows of the whole source while the view starts at y0; check_covers has made
        // sure that r - y0 lies inside the view.
        horizontal_row(view.bytes.data() + (r - y0) * source_stride, x0, h, packed, inter);
        tags[slot] = r;
      }
      if (i == 0)
        first_row(sums.data(), inter, v.weights[span.offset], values);
      else
        accumulate(sums.data(), inter, v.weights[span.offset + i], values);
    }
    store_row(sums.data(), out + y * values, values);
  }
}

// One worker of the half-float pass: destination rows [row_begin, row_end).
void half_chunk(const uint16_t* plane, uint32_t width, const AreaWeights& h, const AreaWeights& v,
                size_t row_begin, size_t row_end, uint16_t* out) {
  const size_t values = h.spans.size() * 4;
  const size_t stride = size_t(width) * 4;
  // Horizontal and vertical weights each add up to 2^14, so their products add up to 2^28, and the
  // final division turns the sum into a mean.
  constexpr float kUnit = float(kAreaWeightOne) * float(kAreaWeightOne);
  std::vector<float> sums(values);
  for (size_t y = row_begin; y < row_end; ++y) {
    const AreaSpan& vs = v.spans[y];
    std::fill(sums.begin(), sums.end(), 0.0f);
    for (uint32_t i = 0; i < vs.count; ++i) {
      const uint16_t* row = plane + (vs.first + i) * stride;
      const uint32_t vw = v.weights[vs.offset + i];
      // There is no intermediate row: source values go straight into the destination sums under
      // the product of both weights, so a source row shared by two destination rows is read for
      // each.
      float* acc = sums.data();
      for (const AreaSpan& hs : h.spans) {
        const uint16_t* p = row + hs.first * 4;
        for (uint32_t j = 0; j < hs.count; ++j, p += 4) {
          // The integer product is at most 2^28 and cannot overflow 32 bits; the conversion rounds
          // products that need more than 24 significant bits.
          const float product = static_cast<float>(h.weights[hs.offset + j] * vw);
          // A multiplication, then an addition, each rounded (the x86-64
          // baseline has no fused multiply-add to contract them into).
          for (int c = 0; c < 4; ++c) {
            const float term = half_to_float(p[c]) * product;
            acc[c] = acc[c] + term;
          }
        }
        acc += 4;
      }
    }
    uint16_t* dst = out + y * values;
    for (size_t k = 0; k < values; ++k) dst[k] = float_to_half(sums[k] / kUnit);
  }
}

}  // namespace

unsigned default_workers() { return std::clamp(os::processor_count(), 1u, kMaxWorkers); }

RowChunks plan_row_chunks(uint64_t rows, unsigned workers) {
  if (rows == 0) return {};
  workers = std::max(workers, 1u);
  // Rounded up, so there are never more chunks than workers. 10 rows for 4 workers give 3 rows per
  // chunk and 4 chunks, the last with 1 row; 3 rows for 8 workers give 3 chunks of 1.
  const uint64_t per = std::max<uint64_t>(1, (rows + workers - 1) / workers);
  return {static_cast<uint32_t>(per), static_cast<uint32_t>((rows + per - 1) / per)};
}

PixelBytes scale_bgra8_area(const PixelView& view, uint32_t x0, uint32_t y0, const AreaWeights& horizontal,
                            const AreaWeights& vertical, unsigned workers) {
  PixelBytes out(checked_size(horizontal.spans.size(), vertical.spans.size(), 4));
  if (horizontal.spans.empty() || vertical.spans.empty()) return out;
  // The checks come before any thread starts because the row loops read through raw pointers
  // without testing bounds.
  if (view.bytes.size() < checked_size(view.width, view.height, 4))
    fatal("area scaling: the view is shorter than its size");
  check_covers(horizontal, x0, view.width);
  check_covers(vertical, y0, view.height);

  const PairWeights packed = pair_weights(horizontal);
  const RowChunks plan = plan_row_chunks(vertical.spans.size(), workers);
  // Each chunk writes its own destination rows, so the threads fill one output without a lock. A
  // source row on the border of two chunks may be scaled by both workers, each into its own ring.
  run_chunks(plan.chunks, [&](uint32_t chunk) {
    const size_t begin = size_t(chunk) * plan.rows_per_chunk;
    const size_t end = std::min(begin + plan.rows_per_chunk, vertical.spans.size());
    bgra8_chunk(view, x0, y0, horizontal, packed, vertical, begin, end, out.data());
  });
  return out;
}

HalfPlane scale_half_area(std::span<const uint16_t> plane, uint32_t width, uint32_t height,
                                      const AreaWeights& horizontal, const AreaWeights& vertical,
                                      unsigned workers) {
  HalfPlane out(checked_size(horizontal.spans.size(), vertical.spans.size(), 4));
  if (horizontal.spans.empty() || vertical.spans.empty()) return out;
  if (plane.size() < checked_size(width, height, 4)) fatal("area scaling: the half plane is shorter than its size");
  // The plane is taken as whole, hence the origin 0; half_chunk has no offset to subtract.
  check_covers(horizontal, 0, width);
  check_covers(vertical, 0, height);

  const RowChunks plan = plan_row_chunks(vertical.spans.size(), workers);
  run_chunks(plan.chunks, [&](uint32_t chunk) {
    const size_t begin = size_t(chunk) * plan.rows_per_chunk;
    const size_t end = std::min(begin + plan.rows_per_chunk, vertical.spans.size());
    half_chunk(plane.data(), width, horizontal, vertical, begin, end, out.data());
  });
  return out;
}

// Both forms of the picture use the same two weight sets, so their pixels keep lining up. The
// worker count only decides how rows are shared out, as each destination row is computed on its
// own.
DecodedImage resize_area(const DecodedImage& image, uint32_t target_width, uint32_t target_height,
                         unsigned workers) {
  const uint32_t w = image.stored_width;
  const uint32_t h = image.stored_height;
  if (w == 0 || h == 0) fatal("resize_area: an image without pixels");
  // A target of 0 becomes 1, and one above the stored size becomes the stored size. There each
  // span is a single pixel of weight 16384, and the 8-bit pixels come through unchanged.
  const uint32_t dw = std::clamp(target_width, 1u, w);
  const uint32_t dh = std::clamp(target_height, 1u, h);
  const AreaWeights horizontal = area_weights(w, dw, 0, dw);
  const AreaWeights vertical = area_weights(h, dh, 0, dh);

  DecodedImage out;
  out.pixels = scale_bgra8_area(PixelView{image.pixels, w, h}, 0, 0, horizontal, vertical, workers);
  if (image.half_plane)
    out.half_plane = scale_half_area(*image.half_plane, w, h, horizontal, vertical, workers);
  out.full_width = image.full_width;
  out.full_height = image.full_height;
  out.stored_width = dw;
  out.stored_height = dh;
  out.opaque = image.opaque;
  out.other_flags = image.other_flags;
  // Scaling works in stored order and turns nothing, so the orientation still applies to the
  // result.
  out.pending_orientation = image.pending_orientation;
  return out;
}

}  // namespace scale_detail

DecodedImage resize_area(const DecodedImage& image, uint32_t target_width, uint32_t target_height) {
  return scale_detail::resize_area(image, target_width, target_height, scale_detail::default_workers());
}

PixelBytes scale_bgra8_area(const PixelView& view, uint32_t x0, uint32_t y0, const AreaWeights& horizontal,
                            const AreaWeights& vertical) {
  return scale_detail::scale_bgra8_area(view, x0, y0, horizontal, vertical, scale_detail::default_workers());
}

PixelBytes resize_area_rect(const PixelView& view, uint32_t x0, uint32_t y0, uint32_t full_width, uint32_t full_height,
                            uint32_t destination_width, uint32_t destination_height, AreaRect rect) {
  // The weights follow the scale of the whole source, so the rectangle's pixels equal those of a
  // full resize. From 1000 columns to 250, rect.x 10 with width 5 touches source columns 40 to 59,
  // and a view with x0 = 40 and 20 columns is enough.
  const AreaWeights horizontal = area_weights(full_width, destination_width, rect.x, rect.width);
  const AreaWeights vertical = area_weights(full_height, destination_height, rect.y, rect.height);
  return scale_bgra8_area(view, x0, y0, horizontal, vertical);
}

void scale_rows_horizontal(std::span<const uint8_t> source_rows, uint32_t source_width,
                           const AreaWeights& horizontal, std::span<uint16_t> intermediate_rows) {
  const size_t values = horizontal.spans.size() * 4;
  if (values == 0) return;
  const size_t stride = size_t(source_width) * 4;
  // The output buffer sets the number of rows: extra source rows are left alone, too few are
  // fatal. Testing the stride first keeps a zero width out of the division.
  const size_t rows = intermediate_rows.size() / values;
  if (rows > 0 && (stride == 0 || source_rows.size() / stride < rows))
    fatal("scale_rows_horizontal: fewer source rows than output rows");
  scale_detail::check_covers(horizontal, 0, source_width);
  const scale_detail::PairWeights packed = scale_detail::pair_weights(horizontal);
  for (size_t r = 0; r < rows; ++r)
    scale_detail::horizontal_row(source_rows.data() + r * stride, 0, horizontal, packed,
                                 intermediate_rows.data() + r * values);
}

AreaRowScaler::AreaRowScaler(uint32_t source_width, uint32_t source_height, uint32_t target_width,
                             uint32_t target_height)
    : source_width_(source_width), source_height_(source_height) {
  if (source_width == 0 || source_height == 0) fatal("AreaRowScaler: a source without pixels");
  // Clamped as in resize_area, so both work with the same weights and the integer sums give the
  // same pixels.
  width_ = std::clamp(target_width, 1u, source_width);
  height_ = std::clamp(target_height, 1u, source_height);
  horizontal_ = area_weights(source_width, width_, 0, width_);
  vertical_ = area_weights(source_height, height_, 0, height_);
  output_.reserve(scale_detail::checked_size(width_, height_, 4));
}

void AreaRowScaler::push_rows(std::span<const uint8_t> rows) {
  const size_t stride = size_t(source_width_) * 4;
  // The constructor refuses a zero width, so stride is not 0. The count is then cut to the rows
  // still missing: with 100 source rows, 90 already taken and 20 pushed, 10 are used.
  uint64_t count = rows.size() / stride;
  // Rows past the source height touch no span.
  count = std::min<uint64_t>(count, source_height_ - std::min<uint64_t>(next_source_row_, source_height_));
  if (count == 0) {
    next_source_row_ += rows.size() / stride;
    return;
  }
  const size_t values = size_t(width_) * 4;
  // Holds the intermediate rows of the whole band, so memory use grows with the band pushed.
  std::vector<uint16_t> inter(scale_detail::checked_size(count, width_, 4));

  // Horizontal stage on workers: no more than one per 16 rows.
  const unsigned workers = static_cast<unsigned>(
      std::min<uint64_t>(scale_detail::default_workers(), std::max<uint64_t>(1, (count + 15) / 16)));
  const scale_detail::RowChunks plan = scale_detail::plan_row_chunks(count, workers);
  scale_detail::run_chunks(plan.chunks, [&](uint32_t chunk) {
    const size_t begin = size_t(chunk) * plan.rows_per_chunk;
    const size_t end = std::min<size_t>(begin + plan.rows_per_chunk, count);
    // The chunks write separate parts of inter, and run_chunks returns only when all are done, so
    // the vertical stage can then go through the rows in order on this thread.
    scale_rows_horizontal(rows.subspan(begin * stride, (end - begin) * stride), source_width_, horizontal_,
                          std::span<uint16_t>(inter).subspan(begin * values, (end - begin) * values));
  });

  // Vertical stage: each source row adds into the destination rows it covers.
  for (uint64_t i = 0; i < count; ++i, ++next_source_row_) {
    const uint64_t n = next_source_row_;
    // Opens each destination row whose span has begun, its sums at zero. For 5 source rows to 2,
    // the spans are rows 0 to 2 with weights 6554, 6553, 3277 and rows 2 to 4 with 3277, 6554,
    // 6553, so at row 2 both are pending.
    while (next_destination_row_ < height_ && vertical_.spans[next_destination_row_].first <= n)
      pending_.push_back({next_destination_row_++, std::vector<uint32_t>(values)});
    const uint16_t* row = inter.data() + i * values;
    for (PendingRow& p : pending_) {
      const AreaSpan& s = vertical_.spans[p.index];
      // Pending rows have first <= n, so the unsigned difference does not wrap; it is also the
      // index of this row's weight within the span.
      if (n - s.first < s.count) scale_detail::accumulate(p.sums.data(), row, vertical_.weights[s.offset + (n - s.first)], values);
    }
    while (!pending_.empty()) {
      const AreaSpan& s = vertical_.spans[pending_.front().index];
      // Span ends never go down, so the front row is complete no later than those behind it, and
      // rows are stored in output order. In the example the first row leaves after source row 2,
      // as 0 + 3 equals 2 + 1.
      if (s.first + s.count > n + 1) break;
      const size_t at = output_.size();
      output_.resize(at + values);
      scale_detail::store_row(pending_.front().sums.data(), output_.data() + at, values);
      pending_.pop_front();
    }
  }
  next_source_row_ += rows.size() / stride - count;
}

PixelBytes AreaRowScaler::finish() {
  const size_t values = size_t(width_) * 4;
  // Only a source that stopped early leaves rows here; they follow the finished ones in order.
  for (const PendingRow& p : pending_) {
    const size_t at = output_.size();
    output_.resize(at + values);
    scale_detail::store_row(p.sums.data(), output_.data() + at, values);
  }
  pending_.clear();
  output_.resize(values * height_, 0);
  // The buffer is handed over and the row counters are not reset, so a scaler serves one picture.
  return std::move(output_);
}

}  // namespace velk::image
