// BCJ2: the x86 branch converter of 7z. Its output is the main stream with the
// targets of CALL (E8), JMP (E9) and Jcc (0F 8x) instructions put back: the
// encoder moved the absolute targets it converted into the call and jump
// streams (big-endian) and coded, per opcode, whether it converted it in a
// range-coded selector stream.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "archive/codec/byte_source.h"
#include "archive/codec/codec_error.h"
#include "kit/core/result.h"

namespace velk::archive {

class Bcj2Decoder {
 public:
  // The four inputs must outlive the decoder; `size` is the size of the output.
  Bcj2Decoder(ByteSource& main, ByteSource& call, ByteSource& jump, ByteSource& selector, uint64_t size);
  ~Bcj2Decoder();
  Bcj2Decoder(const Bcj2Decoder&) = delete;
  Bcj2Decoder& operator=(const Bcj2Decoder&) = delete;

  // Decodes up to out.size() bytes; 0 once `size` bytes are out. Inputs that
  // end early fail with "BCJ2 input ends early".
  Result<size_t, CodecError> read(std::span<uint8_t> out);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace velk::archive
