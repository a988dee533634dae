// What the tree's fuzz targets share: the input read a byte at a time (zeros
// past its end) and the check that stops the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace velk::fuzz {

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool more() const { return at < size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
};

inline void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace velk::fuzz
