// PPMd variant H with the 7z range coder: the 7z PPMd coder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "archive/codec/byte_source.h"
#include "archive/codec/codec_error.h"
#include "kit/core/result.h"

namespace velk::archive {

class Ppmd7Decoder {
 public:
  static constexpr unsigned kMinOrder = 2;
  static constexpr unsigned kMaxOrder = 64;
  static constexpr uint32_t kMinMemory = uint32_t(1) << 11;
  static constexpr uint32_t kMaxMemory = 0xFFFFFFFFu - 12 * 3;

  // Checks the model order and memory size against the limits above
  // ("Wrong PPMd parameter"), allocates the model once ("Memory allocation
  // error (out of memory?)") and starts the range decoder on the first five
  // bytes of `input` ("Could not initialize the range decoder"). `input` must
  // outlive the decoder.
  static Result<std::unique_ptr<Ppmd7Decoder>, CodecError> create(ByteSource& input, unsigned order,
                                                                  uint32_t memory_size);
  ~Ppmd7Decoder();

  // Decodes up to out.size() bytes; 0 after the end mark. The caller stops at
  // the size it knows when the stream has no end mark.
  Result<size_t, CodecError> read(std::span<uint8_t> out);

 private:
  struct Model;
  explicit Ppmd7Decoder(std::unique_ptr<Model> model);
  std::unique_ptr<Model> m_;
};

}  // namespace velk::archive
