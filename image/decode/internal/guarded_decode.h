// Decodes by libraries that can crash or hang on a hostile file run in an
// isolated child process (kit/core/os_isolated.h): a crash, the deadline or
// the memory cap end only that decode, and the caller gets the format's error.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

struct GuardedDecodeLimits {
  uint32_t deadline_ms = 10'000;
  uint64_t memory_bytes = uint64_t(2) << 30;
};

// The bytes `work` answers with, or its error, as it gave them in the child;
// "<format>: the decoder crashed", "... did not finish within N s" or "...
// ran out of memory" when the child gave no answer. Bulk output goes through
// os::SharedMemory made before the call.
Result<std::vector<uint8_t>, ImageError> run_guarded_decode(
    std::string_view format, const std::function<Result<std::vector<uint8_t>, ImageError>()>& work,
    const GuardedDecodeLimits& limits = {});

}  // namespace velk::image
