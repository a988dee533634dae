// PackBits (ByteRun1) run-length data, as IFF, MacPaint and PSD store it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace velk::image {

// Unpacks `in` into `out` until either runs out; returns the bytes written.
// A short input is not an error here: callers compare the count with what
// they need.
size_t unpack_packbits(std::span<const uint8_t> in, std::span<uint8_t> out);

}  // namespace velk::image
