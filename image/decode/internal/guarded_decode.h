// Decodes by libraries that can crash or hang on a hostile file run in an
// isolated child process (kit/core/os_isolated.h): a crash, the deadline or
// the memory cap end only that decode, and the caller gets the format's error.
// Each such decode is a job: a plain function the child finds by name, as on
// Windows the child is the program started again.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "image/error.h"
#include "kit/core/os_isolated.h"
#include "kit/core/result.h"

namespace velk::image {

struct GuardedDecodeLimits {
  uint32_t deadline_ms = 10'000;
  uint64_t memory_bytes = uint64_t(2) << 30;
};

using GuardedDecodeFn = Result<std::vector<uint8_t>, ImageError> (*)(const os::IsolatedInput& input);

// The child's answer for a decode's result: its bytes or its error whole.
std::vector<uint8_t> encode_guarded_answer(const Result<std::vector<uint8_t>, ImageError>& result);

// `F` as a job the child runs.
template <GuardedDecodeFn F>
std::vector<uint8_t> guarded_job(const os::IsolatedInput& input) {
  return encode_guarded_answer(F(input));
}

// The bytes the job answers with, or its error, as it gave them in the child;
// "<format>: the decoder crashed", "... did not finish within N s" or "...
// ran out of memory" when the child gave no answer. Bulk output goes through
// `shared`, made before the call.
Result<std::vector<uint8_t>, ImageError> run_guarded_decode(std::string_view format, const os::IsolatedJob& job,
                                                           std::span<const uint8_t> params,
                                                           std::span<const uint8_t> data,
                                                           os::SharedMemory* shared = nullptr,
                                                           const GuardedDecodeLimits& limits = {});

// Every guarded decode of the library, for os::serve_isolated_child.
std::span<const os::IsolatedJob> guarded_decode_jobs();

}  // namespace velk::image
