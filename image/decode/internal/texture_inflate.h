// Supercompressed KTX2 levels: a Zstandard frame or a zlib stream inflated
// to at most `limit` bytes, the level's known size, into one allocation of
// exactly that size. A stream too short to yield it (by the codec's largest
// ratio, or a Zstandard frame declaring less) reserves nothing. None on any
// stream error.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velk::image {

std::optional<std::vector<uint8_t>> inflate_zstd(std::span<const uint8_t> stream, uint64_t limit);
std::optional<std::vector<uint8_t>> inflate_zlib(std::span<const uint8_t> stream, uint64_t limit);

}  // namespace velk::image
