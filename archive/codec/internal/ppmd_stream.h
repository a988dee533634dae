// What the two PPMd decoders share around their models: the error texts,
// the check of the range decoder's first bytes and the loop that turns the
// model's symbols into output bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "archive/codec/codec_error.h"
#include "archive/codec/internal/input_buffer.h"
#include "kit/core/result.h"

namespace velk::archive::codec_internal::ppmd {

inline constexpr const char* kWrongParameter = "Wrong PPMd parameter";
inline constexpr const char* kNoRangeDecoder = "Could not initialize the range decoder";
inline constexpr const char* kNoMemory = "Memory allocation error (out of memory?)";
inline constexpr const char* kDataError = "PPMd data error";
inline constexpr const char* kEndsEarly = "PPMd data ends early";

// The error of reading the range decoder's first bytes, if there was one.
inline std::optional<CodecError> start_error(const InputBuffer& in) {
  if (in.source_error()) return CodecError{"Io error: " + in.source_error()->text};
  if (in.overrun()) return CodecError{std::string("Io error: ") + kEndsEarly};
  return std::nullopt;
}

// Decodes up to out.size() bytes with `m`, whose decode_symbol() gives the
// next byte, -1 at the end mark or -2 for data no encoder writes, and which
// keeps `in`, `ended`, `failed` and `error` between calls. Bytes decoded
// before a failure are returned first; the failure comes with the next call.
template <class Model>
Result<size_t, CodecError> read_symbols(Model& m, std::span<uint8_t> out) {
  if (m.failed) return Err(m.error);
  size_t done = 0;
  while (done < out.size() && !m.ended) {
    const int sym = m.decode_symbol();
    if (m.in.overrun() || sym == -2) {
      m.failed = true;
      m.error = m.in.source_error() ? *m.in.source_error() : CodecError{m.in.overrun() ? kEndsEarly : kDataError};
      if (done != 0) break;
      return Err(m.error);
    }
    if (sym < 0) {
      m.ended = true;
      break;
    }
    out[done++] = uint8_t(sym);
  }
  return done;
}

}  // namespace velk::archive::codec_internal::ppmd
