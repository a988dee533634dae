// Deflate64: Deflate with a 64 KiB window, 16 extra bits on length code 285
// and distance codes 30 and 31 (zip method 9, the 7z Deflate64 coder).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "archive/codec/byte_source.h"
#include "archive/codec/codec_error.h"
#include "kit/core/result.h"

namespace velk::archive {

class Deflate64Decoder {
 public:
  // Reads the raw stream (no header) from `input`, which must outlive the decoder.
  explicit Deflate64Decoder(ByteSource& input);
  ~Deflate64Decoder();
  Deflate64Decoder(const Deflate64Decoder&) = delete;
  Deflate64Decoder& operator=(const Deflate64Decoder&) = delete;

  // Decodes up to out.size() bytes; 0 once the final block has been read out.
  // Damaged data fails with "invalid deflate64", data that ends early with
  // "incomplete deflate64 stream"; the decoder stays failed afterwards.
  Result<size_t, CodecError> read(std::span<uint8_t> out);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace velk::archive
