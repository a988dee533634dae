// HEVC data split into the colour and fourth-plane units: no crash, every
// unit keeps at least its two-byte header, and fourth-plane units
// are in layer 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "image/decode/bpg_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool fourth = data[0] & 1;
  auto split = velk::image::split_bpg_nal_units(std::span<const uint8_t>(data + 1, size - 1), fourth);
  if (!split) return 0;
  size_t total = 0;
  for (const auto& unit : split->colour) {
    if (unit.size() < 2) std::abort();
    total += unit.size();
  }
  for (const auto& unit : split->fourth) {
    if (unit.size() < 2 || (unit[0] & 1) || (unit[1] >> 3)) std::abort();
    total += unit.size();
  }
  if (total > size - 1) std::abort();
  if (!fourth && !split->fourth.empty()) std::abort();
  return 0;
}
