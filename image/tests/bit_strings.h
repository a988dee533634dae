// Bits written as text for the fax tests: 0s and 1s, most significant bit
// first, blanks ignored, "|" pads to the next byte boundary, the last byte
// padded with zeros.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace velk::image::test {

inline std::vector<uint8_t> bits(std::string_view s) {
  std::vector<uint8_t> out;
  size_t n = 0;
  for (char c : s) {
    if (c == ' ') continue;
    if (c == '|') {
      n = (n + 7) / 8 * 8;
      continue;
    }
    if (n % 8 == 0) out.push_back(0);
    if (c == '1') out.back() |= uint8_t(0x80 >> (n % 8));
    ++n;
  }
  return out;
}

}  // namespace velk::image::test
