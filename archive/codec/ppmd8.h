// PPMd variant I revision 1 with its own range coder: zip method 98.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "archive/codec/byte_source.h"
#include "archive/codec/codec_error.h"
#include "kit/core/result.h"

namespace velk::archive {

// What a model does when its memory is full.
enum class PpmdRestore : uint8_t {
  kRestart = 0,  // start from an empty model
  kCutOff = 1,   // drop the deepest contexts and go on
  kFreeze = 2,   // decoded with the cut-off rules
};

struct ZipPpmdParams {
  unsigned order;
  uint32_t memory_size;  // bytes
  PpmdRestore restore;
};

// The 2-byte header of a zip PPMd entry (little-endian u16): order - 1 in
// bits 0-3, memory in MiB - 1 in bits 4-11, the restore method above.
// Order 1 fails with "Wrong PPMd parameter".
Result<ZipPpmdParams, CodecError> zip_ppmd_params(uint16_t value);

class Ppmd8Decoder {
 public:
  static constexpr unsigned kMinOrder = 2;
  static constexpr unsigned kMaxOrder = 16;
  static constexpr uint32_t kMinMemory = uint32_t(1) << 11;
  static constexpr uint32_t kMaxMemory = 0xFFFFFFFFu - 12 * 3;

  // Checks order and memory size against the limits above ("Wrong PPMd
  // parameter"), allocates the model once ("Memory allocation error (out of
  // memory?)") and starts the range decoder on the first four bytes of `input`
  // ("Could not initialize the range decoder" for the value 0xFFFFFFFF,
  // "Io error: {}" when they cannot be read). `input` must outlive the decoder.
  static Result<std::unique_ptr<Ppmd8Decoder>, CodecError> create(ByteSource& input, unsigned order,
                                                                  uint32_t memory_size, PpmdRestore restore);
  // The same from the zip header's values.
  static Result<std::unique_ptr<Ppmd8Decoder>, CodecError> create(ByteSource& input, const ZipPpmdParams& p) {
    return create(input, p.order, p.memory_size, p.restore);
  }
  ~Ppmd8Decoder();

  // Decodes up to out.size() bytes; 0 after the end mark.
  Result<size_t, CodecError> read(std::span<uint8_t> out);

 private:
  struct Model;
  explicit Ppmd8Decoder(std::unique_ptr<Model> model);
  std::unique_ptr<Model> m_;
};

}  // namespace velk::archive
