// The per-thread record of the decode under way: set by the decode entry for
// exactly the duration of a dispatch and restored afterwards, so a nested
// decode sees its own parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "image/decoded_image.h"

namespace velk::image {

struct DecodeParams {
  uint64_t file_size = 0;
  uint64_t content_hash = 0;
  uint64_t page_index = 0;
  DecodeTarget target;  // in stored orientation
  // Where the bytes came from (see ScopedPageSource); empty when unknown.
  std::string source;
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

// The identity of the page the loader is decoding on this thread: its path,
// its archive entry or a hash of all its bytes. Two files of equal size and
// equal head and tail are told apart by it; decode_image records it in the
// decode parameters, so a mapped canvas is reused only for the same source.
const std::string& current_page_source();

class ScopedPageSource {
 public:
  explicit ScopedPageSource(std::string_view source);
  ~ScopedPageSource();
  ScopedPageSource(const ScopedPageSource&) = delete;
  ScopedPageSource& operator=(const ScopedPageSource&) = delete;

 private:
  std::string saved_;
};

}  // namespace velk::image
