// The part of symbol decoding that both PPMd variants do alike: after an
// escape, walking down the suffix contexts and decoding among the symbols not
// yet ruled out. The model supplies its context layout (num_stats, suffix,
// stats), its SEE choice (make_esc_freq), its range decoder (threshold,
// decode) and its update after such a symbol (update2).
#pragma once

#include <cstdint>

#include "archive/codec/internal/ppmd_common.h"

namespace velk::archive::codec_internal::ppmd {

// `mask` holds 0 for the symbols seen in the contexts already tried and 0xFF
// for the rest. The symbol, -1 at the end mark (no suffix left), -2 for data
// no encoder writes.
// Inlined into each decode_symbol, as the loop was written there.
template <class Model>
[[gnu::always_inline]] inline int decode_after_escape(Model& m, uint8_t (&mask)[256]) {
  constexpr uint32_t kS = Arena::kStateSize;
  Arena& a = m.a;
  for (;;) {
    uint32_t ps[256];
    const unsigned num_masked = unsigned(m.num_stats(m.min_ctx));
    do {
      m.order_fall++;
      if (m.suffix(m.min_ctx) == 0) return -1;
      m.min_ctx = m.suffix(m.min_ctx);
    } while (unsigned(m.num_stats(m.min_ctx)) == num_masked);
    uint32_t hi = 0;
    uint32_t s = m.stats(m.min_ctx);
    unsigned i = 0;
    const unsigned num = unsigned(m.num_stats(m.min_ctx)) - num_masked;
    do {
      const int k = int(int8_t(mask[a.sym(s)]));
      hi += a.freq(s) & unsigned(k);
      ps[i] = s;
      s += kS;
      i -= unsigned(k);
    } while (i != num);

    uint32_t freq_sum;
    See* see = m.make_esc_freq(num_masked, freq_sum);
    freq_sum += hi;
    const uint32_t count = m.threshold(freq_sum);
    if (count < hi) {
      const uint32_t* pps = ps;
      for (hi = 0; (hi += a.freq(*pps)) <= count; pps++) {
      }
      s = *pps;
      m.decode(hi - a.freq(s), a.freq(s));
      see->update();
      m.found = s;
      const uint8_t symbol = a.sym(s);
      m.update2();
      return symbol;
    }
    if (count >= freq_sum) return -2;
    m.decode(hi, freq_sum - hi);
    see->summ = uint16_t(see->summ + freq_sum);
    do {
      mask[a.sym(ps[--i])] = 0;
    } while (i != 0);
  }
}

}  // namespace velk::archive::codec_internal::ppmd
