// One body for the stream-decoder targets: decode arbitrary bytes as one
// compression, at most a megabyte of output. No crash, no hang.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/stream.h"

namespace velk::archive::fuzz {

inline constexpr uint64_t kMaxOutput = uint64_t(1) << 20;

inline void decode_stream(uint8_t compression, const uint8_t* data, size_t size) {
  auto source = SourceReader::memory(std::vector<uint8_t>(data, data + size));
  auto decoder = make_stream_decoder(compression, source);
  if (!decoder) return;
  std::vector<uint8_t> buffer(65536);
  for (uint64_t total = 0; total < kMaxOutput;) {
    auto n = (*decoder)->read(buffer);
    if (!n || *n == 0) break;
    total += *n;
  }
}

}  // namespace velk::archive::fuzz
