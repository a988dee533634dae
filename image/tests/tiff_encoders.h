// Test-side encoders for the TIFF chunk codings that tiffcp does not write:
// LZW with least-significant-bit-first codes (old encoders) and ThunderScan.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <span>
#include <utility>
#include <vector>

namespace velk::image::test {

// TIFF LZW, codes packed least significant bit first and widened without
// the early change; short inputs only (the table is never reset).
inline std::vector<uint8_t> lzw_encode_lsb_first(std::span<const uint8_t> data) {
  std::vector<uint8_t> out;
  uint64_t bits = 0;
  int count = 0, width = 9, decoder_next = 258;
  const auto emit = [&](int code) {
    bits |= uint64_t(code) << count;
    count += width;
    while (count >= 8) {
      out.push_back(uint8_t(bits));
      bits >>= 8;
      count -= 8;
    }
  };
  std::map<std::pair<int, uint8_t>, int> table;
  int next = 258, emitted = 0;
  emit(256);
  const auto emit_code = [&](int code) {
    emit(code);
    // The decoder adds an entry for every code after the first and widens
    // once its next free code reaches 2^width.
    if (emitted++ > 0 && ++decoder_next >= (1 << width) && width < 12) ++width;
  };
  int w = -1;
  for (const uint8_t c : data) {
    if (w < 0) {
      w = c;
      continue;
    }
    const auto it = table.find({w, c});
    if (it != table.end()) {
      w = it->second;
      continue;
    }
    emit_code(w);
    table[{w, c}] = next++;
    w = c;
  }
  if (w >= 0) emit_code(w);
  emit(257);
  if (count > 0) out.push_back(uint8_t(bits));
  return out;
}

// ThunderScan rows of 4-bit pixels (one pixel a byte in `pixels`), using
// runs, 2-bit and 3-bit deltas and literal values.
inline std::vector<uint8_t> thunderscan_encode(std::span<const uint8_t> pixels, size_t width) {
  std::vector<uint8_t> out;
  const auto delta = [](int from, int to) { return ((to - from + 8) & 15) - 8; };
  for (size_t row = 0; row + width <= pixels.size(); row += width) {
    int last = 0;
    size_t x = 0;
    while (x < width) {
      const auto p = [&](size_t i) { return int(pixels[row + i]); };
      size_t run = 0;
      while (x + run < width && p(x + run) == last && run < 63) ++run;
      if (run > 0) {
        out.push_back(uint8_t(run));
        x += run;
        continue;
      }
      if (x + 3 <= width) {
        const int d0 = delta(last, p(x)), d1 = delta(p(x), p(x + 1)), d2 = delta(p(x + 1), p(x + 2));
        const auto two = [](int d) { return d == 0 ? 0 : d == 1 ? 1 : 3; };
        if (std::abs(d0) <= 1 && std::abs(d1) <= 1 && std::abs(d2) <= 1) {
          out.push_back(uint8_t(0x40 | two(d0) << 4 | two(d1) << 2 | two(d2)));
          last = p(x + 2);
          x += 3;
          continue;
        }
      }
      if (x + 2 <= width) {
        const int d0 = delta(last, p(x)), d1 = delta(p(x), p(x + 1));
        const auto three = [](int d) { return d >= 0 ? d : 8 + d; };
        if (std::abs(d0) <= 3 && std::abs(d1) <= 3) {
          out.push_back(uint8_t(0x80 | three(d0) << 3 | three(d1)));
          last = p(x + 1);
          x += 2;
          continue;
        }
      }
      last = p(x);
      out.push_back(uint8_t(0xC0 | last));
      ++x;
    }
  }
  return out;
}

}  // namespace velk::image::test
