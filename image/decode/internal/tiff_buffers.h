// The one way the TIFF chunk decoders get a decoded buffer: zeroed, no
// larger than a whole chunk may be, and nothing instead of an exception when
// the memory cannot be had.
#pragma once

#include <cstdint>
#include <new>
#include <optional>
#include <vector>

#include "image/decode/tiff_chunk.h"

namespace velk::image::tiff_detail {

template <class T = uint8_t>
std::optional<std::vector<T>> zeroed(uint64_t count) {
  if (count > kTiffMaxWholeChunkBytes / sizeof(T)) return std::nullopt;
  try {
    return std::vector<T>(static_cast<size_t>(count), T{});
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace velk::image::tiff_detail
