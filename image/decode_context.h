// The per-thread record of the decode under way: set by the decode entry for
// exactly the duration of a dispatch and restored afterwards, so a nested
// decode sees its own parameters.
#pragma once

#include <cstdint>
#include <optional>

#include "image/decoded_image.h"

namespace velk::image {

struct DecodeParams {
  uint64_t file_size = 0;
  uint64_t content_hash = 0;
  uint64_t page_index = 0;
  DecodeTarget target;  // in stored orientation
};

// The decode under way on this thread, or none.
const std::optional<DecodeParams>& current_decode();

// Sets this thread's decode parameters and puts the previous ones back when
// it ends, on every path.
class ScopedDecodeParams {
 public:
  explicit ScopedDecodeParams(const DecodeParams& params);
  ~ScopedDecodeParams();
  ScopedDecodeParams(const ScopedDecodeParams&) = delete;
  ScopedDecodeParams& operator=(const ScopedDecodeParams&) = delete;

 private:
  std::optional<DecodeParams> saved_;
};

}  // namespace velk::image
