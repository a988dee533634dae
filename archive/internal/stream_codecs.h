// The decompressors that archive readers put over a ReadStream (zip methods,
// 7z coders), and the bridge that lets the codec library's decoders, which
// pull through a ByteSource, read from a ReadStream.
#pragma once

#include <lzma.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "archive/codec/byte_source.h"
#include "archive/io.h"

namespace velk::archive::streams {

// zlib's CRC-32 (the zip polynomial), fast on large buffers.
uint32_t crc32_fast(uint32_t crc, std::span<const uint8_t> bytes);

// A buffer in front of a ReadStream.
class StreamBuffer {
 public:
  explicit StreamBuffer(std::unique_ptr<ReadStream> raw, size_t capacity = size_t(1) << 16)
      : raw_(std::move(raw)), data_(capacity) {}

  // The bytes available, refilled when empty; empty at the end.
  Result<std::span<const uint8_t>, IoError> fill();
  void consume(size_t n) { pos_ += n; }
  // Reads through the buffer, straight from the stream when it is empty and
  // the request is large.
  Result<size_t, IoError> read(std::span<uint8_t> out);
  // Exactly out.size() bytes, or the unexpected-end error.
  Result<void, IoError> read_exact(std::span<uint8_t> out);

 private:
  std::unique_ptr<ReadStream> raw_;
  std::vector<uint8_t> data_;
  size_t pos_ = 0;
  size_t len_ = 0;
  bool eof_ = false;
};

// A ByteSource over a ReadStream. A read error reaches the decoder as a
// CodecError with its text; the IoError itself is kept for the reader above
// the decoder, which reports it instead of the decoder's own failure.
class StreamByteSource final : public ByteSource {
 public:
  explicit StreamByteSource(std::unique_ptr<ReadStream> raw, size_t capacity = size_t(1) << 16)
      : in_(std::move(raw), capacity) {}
  Result<size_t, CodecError> read(std::span<uint8_t> out) override;
  StreamBuffer& buffer() { return in_; }
  std::optional<IoError> take_failure() { return std::exchange(failure_, std::nullopt); }

 private:
  StreamBuffer in_;
  std::optional<IoError> failure_;
};

// Raw Deflate (zlib), Deflate64, bzip2 (concatenated streams end at the
// first end mark), a zstd frame sequence. Damaged data fails with an
// invalid-data IoError.
std::unique_ptr<ReadStream> deflate_stream(std::unique_ptr<ReadStream> raw);
std::unique_ptr<ReadStream> deflate64_stream(std::unique_ptr<ReadStream> raw);
std::unique_ptr<ReadStream> bzip2_stream(std::unique_ptr<ReadStream> raw);
// Null when zstd cannot allocate its context.
std::unique_ptr<ReadStream> zstd_stream(std::unique_ptr<ReadStream> raw);

// liblzma over a buffered stream, set up by one of the start calls (each
// returns liblzma's answer, LZMA_OK meaning ready). `name` goes into the
// error texts ("LZMA: corrupt data").
class LzmaStream final : public ReadStream {
 public:
  LzmaStream(std::unique_ptr<StreamBuffer> in, const char* name, const char* eof_text);
  ~LzmaStream() override;
  LzmaStream(const LzmaStream&) = delete;
  LzmaStream& operator=(const LzmaStream&) = delete;

  // lzma_raw_decoder over `filters`; the lzma_ret.
  lzma_ret start_raw(const lzma_filter* filters) { return lzma_raw_decoder(&s_, filters); }
  // lzma_stream_decoder for concatenated XZ streams.
  lzma_ret start_xz(uint64_t memory_limit) { return lzma_stream_decoder(&s_, memory_limit, LZMA_CONCATENATED); }

  Result<size_t, IoError> read(std::span<uint8_t> out) override;

 private:
  std::unique_ptr<StreamBuffer> in_;
  lzma_stream s_ = LZMA_STREAM_INIT;
  bool done_ = false;
  const char* name_;
  const char* eof_text_;
};

}  // namespace velk::archive::streams
