// The decompressors shared by the archive readers, each a ReadStream over a
// 64 KiB buffer on the compressed stream.
#include "archive/internal/stream_codecs.h"

#include <bzlib.h>
#include <fmt/core.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>

#include "archive/codec/deflate64.h"

namespace velk::archive::streams {

// An empty span gives crc back unchanged without a call to zlib, whose crc32 answers a null
// pointer with its initial value and would lose the running sum.
uint32_t crc32_fast(uint32_t crc, std::span<const uint8_t> bytes) {
  // zlib's crc32 takes a uInt length: feed it in pieces.
  while (!bytes.empty()) {
    // At most 1 GiB goes in at a time, which fits a uInt: 2.5 GiB is summed as 1, 1 and 0.5 GiB.
    const size_t n = std::min<size_t>(bytes.size(), 1u << 30);
    crc = static_cast<uint32_t>(::crc32(crc, bytes.data(), static_cast<uInt>(n)));
    bytes = bytes.subspan(n);
  }
  return crc;
}

// Reads from raw_ only once the buffer is used up, so until then each call shows the same
// unconsumed bytes. An empty span means the end of input; eof_ then keeps raw_ from being asked
// again.
Result<std::span<const uint8_t>, IoError> StreamBuffer::fill() {
  if (pos_ == len_ && !eof_) {
    auto got = raw_->read(data_);
    if (!got) return Err(std::move(got).error());
    pos_ = 0;
    len_ = *got;
    if (len_ == 0) eof_ = true;
  }
  return std::span<const uint8_t>(data_.data() + pos_, len_ - pos_);
}

// May give fewer bytes than asked for, since it stops at the edge of the buffer; 0 for a non-empty
// `out` means the end.
Result<size_t, IoError> StreamBuffer::read(std::span<uint8_t> out) {
  if (out.empty()) return size_t{0};
  // A large read goes straight to raw_ and saves a copy, but only with nothing buffered: otherwise
  // later bytes would overtake those still waiting.
  if (pos_ == len_ && out.size() >= data_.size()) return raw_->read(out);
  auto avail = fill();
  if (!avail) return Err(std::move(avail).error());
  const size_t n = std::min(out.size(), avail->size());
  std::memcpy(out.data(), avail->data(), n);
  consume(n);
  return n;
}

// Repeats short reads until `out` is full. On an error or an early end, part of `out` may already
// be written.
Result<void, IoError> StreamBuffer::read_exact(std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    auto got = read(out.subspan(done));
    if (!got) return Err(std::move(got).error());
    if (*got == 0) return Err(IoError::unexpected_eof());
    done += *got;
  }
  return {};
}

// A CodecError carries only text, so the IoError itself is kept in failure_ for the owner to
// collect with take_failure.
Result<size_t, CodecError> StreamByteSource::read(std::span<uint8_t> out) {
  auto got = in_.read(out);
  if (!got) {
    failure_ = std::move(got).error();
    return Err(CodecError{failure_->text()});
  }
  return *got;
}

namespace {

// Decodes raw Deflate data. The state between calls lives in z_, and each read returns as soon as
// an inflate call has produced something, so short reads are normal.
class DeflateReader final : public ReadStream {
 public:
  explicit DeflateReader(std::unique_ptr<ReadStream> raw) : in_(std::move(raw)) {
    // Null allocator fields make zlib use its own allocator.
    std::memset(&z_, 0, sizeof z_);
    // Negative window bits tell zlib to expect no zlib or gzip header or checksum; 15 allows the
    // full 32 KiB window.
    ready_ = inflateInit2(&z_, -15) == Z_OK;
  }
  ~DeflateReader() override {
    if (ready_) inflateEnd(&z_);
  }
  Result<size_t, IoError> read(std::span<uint8_t> out) override {
    if (!ready_) return Err(IoError{IoError::Kind::Other, "deflate: out of memory", nullptr});
    if (out.empty() || done_) return size_t{0};
    z_.next_out = out.data();
    z_.avail_out = static_cast<uInt>(std::min<size_t>(out.size(), 1u << 30));
    // inflate can take input, such as a block header, without giving output. Returning 0 then
    // would look like the end, so the loop goes on until avail_out moves.
    while (z_.avail_out == static_cast<uInt>(std::min<size_t>(out.size(), 1u << 30))) {
      auto avail = in_.fill();
      if (!avail) return Err(std::move(avail).error());
      if (avail->empty()) return Err(IoError::invalid_data("incomplete deflate stream"));
      z_.next_in = const_cast<Bytef*>(avail->data());
      z_.avail_in = static_cast<uInt>(avail->size());
      const int rc = inflate(&z_, Z_NO_FLUSH);
      // Only what inflate took is consumed; bytes after the end of the Deflate data stay in the
      // buffer.
      in_.consume(avail->size() - z_.avail_in);
      if (rc == Z_STREAM_END) {
        done_ = true;
        break;
      }
      if (rc == Z_MEM_ERROR) return Err(IoError{IoError::Kind::Other, "deflate: out of memory", nullptr});
      // Z_BUF_ERROR only says that this call could make no progress, so the loop goes round with
      // more input.
      if (rc != Z_OK && rc != Z_BUF_ERROR) return Err(IoError::invalid_data("corrupt deflate stream"));
    }
    return static_cast<size_t>(z_.next_out - out.data());
  }

 private:
  StreamBuffer in_;
  z_stream z_;
  bool ready_ = false;
  bool done_ = false;
};

// Decodes one bzip2 stream with the same loop as DeflateReader; after its end marker each read
// gives 0 and later input is left alone.
class Bzip2Reader final : public ReadStream {
 public:
  explicit Bzip2Reader(std::unique_ptr<ReadStream> raw) : in_(std::move(raw)) {
    std::memset(&bz_, 0, sizeof bz_);
    ready_ = BZ2_bzDecompressInit(&bz_, 0, 0) == BZ_OK;
  }
  ~Bzip2Reader() override {
    if (ready_) BZ2_bzDecompressEnd(&bz_);
  }
  Result<size_t, IoError> read(std::span<uint8_t> out) override {
    if (!ready_) return Err(IoError{IoError::Kind::Other, "bzip2: out of memory", nullptr});
    if (out.empty() || done_) return size_t{0};
    const unsigned cap = static_cast<unsigned>(std::min<size_t>(out.size(), 1u << 30));
    bz_.next_out = reinterpret_cast<char*>(out.data());
    bz_.avail_out = cap;
    while (bz_.avail_out == cap) {
      auto avail = in_.fill();
      if (!avail) return Err(std::move(avail).error());
      // A bzip2 stream closes with its own end marker, so input that runs out before BZ_STREAM_END
      // has been cut short.
      if (avail->empty()) return Err(IoError::invalid_data("bzip2: unexpected end of input"));
      bz_.next_in = const_cast<char*>(reinterpret_cast<const char*>(avail->data()));
      bz_.avail_in = static_cast<unsigned>(avail->size());
      const int rc = BZ2_bzDecompress(&bz_);
      in_.consume(avail->size() - bz_.avail_in);
      if (rc == BZ_STREAM_END) {
        done_ = true;
        break;
      }
      if (rc == BZ_MEM_ERROR) return Err(IoError{IoError::Kind::Other, "bzip2: out of memory", nullptr});
      if (rc != BZ_OK) return Err(IoError::invalid_data("bzip2: corrupt stream"));
    }
    return cap - bz_.avail_out;
  }

 private:
  StreamBuffer in_;
  bz_stream bz_;
  bool ready_ = false;
  bool done_ = false;
};

// Decodes Zstandard frames back to back. There is no done flag as in the other readers: after one
// frame the next input simply starts another, and only the end of input ends the data.
class ZstdReader final : public ReadStream {
 public:
  ZstdReader(std::unique_ptr<ReadStream> raw, ZSTD_DCtx* ctx) : in_(std::move(raw)), ctx_(ctx) {}
  // The reader owns the context from construction on.
  ~ZstdReader() override { ZSTD_freeDCtx(ctx_); }
  Result<size_t, IoError> read(std::span<uint8_t> out) override {
    if (out.empty()) return size_t{0};
    ZSTD_outBuffer o{out.data(), out.size(), 0};
    while (o.pos == 0) {
      auto avail = in_.fill();
      if (!avail) return Err(std::move(avail).error());
      if (avail->empty()) {
        // Input may end only between frames. frame_done_ starts out true, so an empty input
        // decodes to nothing instead of failing.
        if (frame_done_) return size_t{0};
        return Err(IoError::invalid_data("zstd: unexpected end of input"));
      }
      ZSTD_inBuffer i{avail->data(), avail->size(), 0};
      const size_t rc = ZSTD_decompressStream(ctx_, &o, &i);
      in_.consume(i.pos);
      if (ZSTD_isError(rc)) return Err(IoError::invalid_data(fmt::format("zstd: {}", ZSTD_getErrorName(rc))));
      // ZSTD_decompressStream returns 0 when a frame is fully decoded and flushed; other values
      // that are not errors mean that more is to come.
      frame_done_ = rc == 0;
    }
    return o.pos;
  }

 private:
  StreamBuffer in_;
  ZSTD_DCtx* ctx_;
  bool frame_done_ = true;
};

class Deflate64Reader final : public ReadStream {
 public:
  explicit Deflate64Reader(std::unique_ptr<ReadStream> raw) : in_(std::move(raw)), decoder_(in_) {}
  Result<size_t, IoError> read(std::span<uint8_t> out) override {
    auto got = decoder_.read(out);
    if (!got) {
      // A failed read of the input reaches the decoder as a mere CodecError. Taking the stored
      // IoError first gives the caller the real cause instead of "invalid data".
      if (auto io = in_.take_failure()) return Err(std::move(*io));
      return Err(IoError::invalid_data(got.error().text));
    }
    return *got;
  }

 private:
  // Must stay declared before decoder_, which is constructed from it.
  StreamByteSource in_;
  Deflate64Decoder decoder_;
};

}  // namespace

std::unique_ptr<ReadStream> deflate_stream(std::unique_ptr<ReadStream> raw) {
  return std::make_unique<DeflateReader>(std::move(raw));
}
std::unique_ptr<ReadStream> deflate64_stream(std::unique_ptr<ReadStream> raw) {
  return std::make_unique<Deflate64Reader>(std::move(raw));
}
std::unique_ptr<ReadStream> bzip2_stream(std::unique_ptr<ReadStream> raw) {
  return std::make_unique<Bzip2Reader>(std::move(raw));
}
std::unique_ptr<ReadStream> zstd_stream(std::unique_ptr<ReadStream> raw) {
  ZSTD_DCtx* ctx = ZSTD_createDCtx();
  // Callers must check for null: it means that no context could be allocated, and `raw` is gone by
  // then.
  if (!ctx) return nullptr;
  return std::make_unique<ZstdReader>(std::move(raw), ctx);
}

LzmaStream::LzmaStream(std::unique_ptr<StreamBuffer> in, const char* name, const char* eof_text)
    : in_(std::move(in)), name_(name), eof_text_(eof_text) {}

LzmaStream::~LzmaStream() { lzma_end(&s_); }

// Unlike the zlib and bzip2 loops, this one still calls the decoder when the input is empty, so
// that liblzma can hand out what it holds and judge for itself whether the stream is complete.
Result<size_t, IoError> LzmaStream::read(std::span<uint8_t> out) {
  if (out.empty() || done_) return size_t{0};
  s_.next_out = out.data();
  s_.avail_out = out.size();
  while (s_.avail_out == out.size()) {
    auto avail = in_->fill();
    if (!avail) return Err(std::move(avail).error());
    s_.next_in = avail->data();
    s_.avail_in = avail->size();
    // LZMA_FINISH tells liblzma that no more input will come. It may not go back to LZMA_RUN
    // afterwards, which holds because fill keeps reporting the end.
    const lzma_ret rc = lzma_code(&s_, avail->empty() ? LZMA_FINISH : LZMA_RUN);
    in_->consume(avail->size() - s_.avail_in);
    if (rc == LZMA_STREAM_END) {
      done_ = true;
      break;
    }
    if (rc == LZMA_OK) {
      // With the input at its end and no output made, another round could change nothing, so the
      // stream is reported as cut short.
      if (avail->empty() && s_.avail_out == out.size()) return Err(IoError::invalid_data(eof_text_));
      continue;
    }
    if (rc == LZMA_MEM_ERROR || rc == LZMA_MEMLIMIT_ERROR)
      return Err(IoError::invalid_data(fmt::format("{}: memory limit", name_)));
    if (rc == LZMA_BUF_ERROR) return Err(IoError::invalid_data(eof_text_));
    if (rc == LZMA_FORMAT_ERROR) return Err(IoError::invalid_data("invalid XZ magic bytes"));
    if (rc == LZMA_OPTIONS_ERROR) return Err(IoError::invalid_data(fmt::format("{}: unsupported options", name_)));
    return Err(IoError::invalid_data(fmt::format("{}: corrupt data", name_)));
  }
  return out.size() - s_.avail_out;
}

}  // namespace velk::archive::streams
