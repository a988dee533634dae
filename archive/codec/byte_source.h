// ByteSource: how a decoder pulls its input. A reader feeds entry data in
// pieces; a decoder asks for more when it has used what it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "archive/codec/codec_error.h"
#include "kit/core/result.h"

namespace velk::archive {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills up to out.size() bytes and returns how many; 0 means the input has
  // ended. A non-empty request is never answered with 0 before the end.
  virtual Result<size_t, CodecError> read(std::span<uint8_t> out) = 0;
};

// The bytes of a borrowed buffer.
class SpanSource final : public ByteSource {
 public:
  explicit SpanSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  Result<size_t, CodecError> read(std::span<uint8_t> out) override {
    const size_t n = out.size() < bytes_.size() ? out.size() : bytes_.size();
    if (n != 0) std::memcpy(out.data(), bytes_.data(), n);
    bytes_ = bytes_.subspan(n);
    return n;
  }

 private:
  std::span<const uint8_t> bytes_;
};

}  // namespace velk::archive
