// Supercompressed KTX2 levels: a Zstandard frame or a zlib stream inflated
// to at most `limit` bytes. The output grows with what the stream yields, so
// a short stream never reserves the whole limit. None on any stream error.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velk::image {

std::optional<std::vector<uint8_t>> inflate_zstd(std::span<const uint8_t> stream, uint64_t limit);
std::optional<std::vector<uint8_t>> inflate_zlib(std::span<const uint8_t> stream, uint64_t limit);

}  // namespace velk::image
