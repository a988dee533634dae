// The compression methods of zip entries, each a reader over a 64 KiB buffer
// on the entry's raw range.
#include <bzlib.h>
#include <fmt/core.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "archive/codec/deflate64.h"
#include "archive/codec/ppmd8.h"
#include "archive/internal/zip_internal.h"

namespace velk::archive::zip {

uint32_t crc32_fast(uint32_t crc, std::span<const uint8_t> bytes) {
  // zlib's crc32 takes a uInt length: feed it in pieces.
  while (!bytes.empty()) {
    const size_t n = std::min<size_t>(bytes.size(), 1u << 30);
    crc = static_cast<uint32_t>(::crc32(crc, bytes.data(), static_cast<uInt>(n)));
    bytes = bytes.subspan(n);
  }
  return crc;
}

namespace {

constexpr size_t kBufferSize = 65536;

// The buffer between an entry's raw range and its decompressor.
class Buffer {
 public:
  explicit Buffer(std::unique_ptr<ReadStream> raw) : raw_(std::move(raw)), data_(kBufferSize) {}

  // The bytes available, refilled when empty; empty at the end.
  Result<std::span<const uint8_t>, IoError> fill() {
    if (pos_ == len_ && !eof_) {
      auto got = raw_->read(data_);
      if (!got) return Err(std::move(got).error());
      pos_ = 0;
      len_ = *got;
      if (len_ == 0) eof_ = true;
    }
    return std::span<const uint8_t>(data_.data() + pos_, len_ - pos_);
  }
  void consume(size_t n) { pos_ += n; }

  // Reads through the buffer, straight from the raw range when it is empty
  // and the request is large.
  Result<size_t, IoError> read(std::span<uint8_t> out) {
    if (out.empty()) return size_t{0};
    if (pos_ == len_ && out.size() >= data_.size()) return raw_->read(out);
    auto avail = fill();
    if (!avail) return Err(std::move(avail).error());
    const size_t n = std::min(out.size(), avail->size());
    std::memcpy(out.data(), avail->data(), n);
    consume(n);
    return n;
  }
  // Reads exactly out.size() bytes or fails with the unexpected end.
  Result<void, IoError> read_exact(std::span<uint8_t> out) {
    size_t done = 0;
    while (done < out.size()) {
      auto got = read(out.subspan(done));
      if (!got) return Err(std::move(got).error());
      if (*got == 0) return Err(IoError::unexpected_eof());
      done += *got;
    }
    return {};
  }

 private:
  std::unique_ptr<ReadStream> raw_;
  std::vector<uint8_t> data_;
  size_t pos_ = 0;
  size_t len_ = 0;
  bool eof_ = false;
};

class StoreReader final : public ReadStream {
 public:
  explicit StoreReader(std::unique_ptr<ReadStream> raw) : in_(std::move(raw)) {}
  Result<size_t, IoError> read(std::span<uint8_t> out) override { return in_.read(out); }

 private:
  Buffer in_;
};

class DeflateReader final : public ReadStream {
 public:
  explicit DeflateReader(std::unique_ptr<ReadStream> raw) : in_(std::move(raw)) {
    std::memset(&z_, 0, sizeof z_);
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
    while (z_.avail_out == static_cast<uInt>(std::min<size_t>(out.size(), 1u << 30))) {
      auto avail = in_.fill();
      if (!avail) return Err(std::move(avail).error());
      if (avail->empty()) return Err(IoError::invalid_data("incomplete deflate stream"));
      z_.next_in = const_cast<Bytef*>(avail->data());
      z_.avail_in = static_cast<uInt>(avail->size());
      const int rc = inflate(&z_, Z_NO_FLUSH);
      in_.consume(avail->size() - z_.avail_in);
      if (rc == Z_STREAM_END) {
        done_ = true;
        break;
      }
      if (rc == Z_MEM_ERROR) return Err(IoError{IoError::Kind::Other, "deflate: out of memory", nullptr});
      if (rc != Z_OK && rc != Z_BUF_ERROR) return Err(IoError::invalid_data("corrupt deflate stream"));
    }
    return static_cast<size_t>(z_.next_out - out.data());
  }

 private:
  Buffer in_;
  z_stream z_;
  bool ready_ = false;
  bool done_ = false;
};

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
  Buffer in_;
  bz_stream bz_;
  bool ready_ = false;
  bool done_ = false;
};

// liblzma for raw LZMA (the zip LZMA header in front) and for XZ streams.
class LzmaReader final : public ReadStream {
 public:
  explicit LzmaReader(std::unique_ptr<Buffer> in) : in_(std::move(in)) {}
  ~LzmaReader() override { lzma_end(&s_); }
  lzma_stream& stream() { return s_; }

  Result<size_t, IoError> read(std::span<uint8_t> out) override {
    if (out.empty() || done_) return size_t{0};
    s_.next_out = out.data();
    s_.avail_out = out.size();
    while (s_.avail_out == out.size()) {
      auto avail = in_->fill();
      if (!avail) return Err(std::move(avail).error());
      s_.next_in = avail->data();
      s_.avail_in = avail->size();
      const lzma_ret rc = lzma_code(&s_, avail->empty() ? LZMA_FINISH : LZMA_RUN);
      in_->consume(avail->size() - s_.avail_in);
      if (rc == LZMA_STREAM_END) {
        done_ = true;
        break;
      }
      if (rc == LZMA_OK) {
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

  void set_names(const char* name, const char* eof_text) {
    name_ = name;
    eof_text_ = eof_text;
  }

 private:
  std::unique_ptr<Buffer> in_;
  lzma_stream s_ = LZMA_STREAM_INIT;
  bool done_ = false;
  const char* name_ = "LZMA";
  const char* eof_text_ = "unexpected end of LZMA input";
};

class ZstdReader final : public ReadStream {
 public:
  ZstdReader(std::unique_ptr<ReadStream> raw, ZSTD_DCtx* ctx) : in_(std::move(raw)), ctx_(ctx) {}
  ~ZstdReader() override { ZSTD_freeDCtx(ctx_); }
  Result<size_t, IoError> read(std::span<uint8_t> out) override {
    if (out.empty()) return size_t{0};
    ZSTD_outBuffer o{out.data(), out.size(), 0};
    while (o.pos == 0) {
      auto avail = in_.fill();
      if (!avail) return Err(std::move(avail).error());
      if (avail->empty()) {
        if (frame_done_) return size_t{0};
        return Err(IoError::invalid_data("zstd: unexpected end of input"));
      }
      ZSTD_inBuffer i{avail->data(), avail->size(), 0};
      const size_t rc = ZSTD_decompressStream(ctx_, &o, &i);
      in_.consume(i.pos);
      if (ZSTD_isError(rc)) return Err(IoError::invalid_data(fmt::format("zstd: {}", ZSTD_getErrorName(rc))));
      frame_done_ = rc == 0;
    }
    return o.pos;
  }

 private:
  Buffer in_;
  ZSTD_DCtx* ctx_;
  bool frame_done_ = true;
};

// The decoders of the codec library pull their input through this.
class BufferSource final : public ByteSource {
 public:
  explicit BufferSource(std::unique_ptr<ReadStream> raw) : in_(std::move(raw)) {}
  Result<size_t, CodecError> read(std::span<uint8_t> out) override {
    auto got = in_.read(out);
    if (!got) {
      failure_ = std::move(got).error();
      return Err(CodecError{failure_->text()});
    }
    return *got;
  }
  Buffer& buffer() { return in_; }
  // The read error behind a decoder's failure, when there was one.
  std::optional<IoError> take_failure() { return std::exchange(failure_, std::nullopt); }

 private:
  Buffer in_;
  std::optional<IoError> failure_;
};

class Deflate64Reader final : public ReadStream {
 public:
  explicit Deflate64Reader(std::unique_ptr<ReadStream> raw) : in_(std::move(raw)), decoder_(in_) {}
  Result<size_t, IoError> read(std::span<uint8_t> out) override {
    auto got = decoder_.read(out);
    if (!got) {
      if (auto io = in_.take_failure()) return Err(std::move(*io));
      return Err(IoError::invalid_data(got.error().text));
    }
    return *got;
  }

 private:
  BufferSource in_;
  Deflate64Decoder decoder_;
};

class PpmdReader final : public ReadStream {
 public:
  explicit PpmdReader(std::unique_ptr<BufferSource> in) : in_(std::move(in)) {}
  void set_decoder(std::unique_ptr<Ppmd8Decoder> d) { decoder_ = std::move(d); }
  BufferSource& source() { return *in_; }
  Result<size_t, IoError> read(std::span<uint8_t> out) override {
    auto got = decoder_->read(out);
    if (!got) {
      if (auto io = in_->take_failure()) return Err(std::move(*io));
      return Err(IoError::invalid_data(fmt::format("PPMd: {}", got.error().text)));
    }
    return *got;
  }

 private:
  std::unique_ptr<BufferSource> in_;  // declared first: the decoder reads from it
  std::unique_ptr<Ppmd8Decoder> decoder_;
};

Result<std::unique_ptr<ReadStream>, ArchiveError> ppmd_reader(std::unique_ptr<ReadStream> raw) {
  auto reader = std::make_unique<PpmdReader>(std::make_unique<BufferSource>(std::move(raw)));
  uint8_t head[2];
  if (auto r = reader->source().buffer().read_exact(head); !r) return Err(error_from_io(std::move(r).error()));
  auto params = zip_ppmd_params(uint16_t(head[0] | head[1] << 8));
  if (!params) return Err(ArchiveError::corrupt(fmt::format("PPMd: {}", params.error().text)));
  auto decoder = Ppmd8Decoder::create(reader->source(), *params);
  if (!decoder) return Err(ArchiveError::corrupt(fmt::format("PPMd: {}", decoder.error().text)));
  reader->set_decoder(std::move(*decoder));
  return std::unique_ptr<ReadStream>(std::move(reader));
}

Result<std::unique_ptr<ReadStream>, ArchiveError> lzma_reader(const ZipEntryInfo& info,
                                                              std::unique_ptr<ReadStream> raw) {
  auto in = std::make_unique<Buffer>(std::move(raw));
  uint8_t head[4];
  if (auto r = in->read_exact(head); !r) return Err(error_from_io(std::move(r).error()));
  const uint16_t props_size = uint16_t(head[2] | head[3] << 8);
  if (props_size < 5) return Err(ArchiveError::corrupt("LZMA properties"));
  std::vector<uint8_t> props(props_size);
  if (auto r = in->read_exact(props); !r) return Err(error_from_io(std::move(r).error()));
  const uint8_t pb_lp_lc = props[0];
  const uint32_t dict =
      uint32_t(props[1]) | uint32_t(props[2]) << 8 | uint32_t(props[3]) << 16 | uint32_t(props[4]) << 24;
  if (pb_lp_lc >= 9 * 5 * 5) return Err(ArchiveError::corrupt("LZMA: invalid props byte"));
  lzma_options_lzma opt{};
  opt.lc = pb_lp_lc % 9;
  opt.lp = (pb_lp_lc / 9) % 5;
  opt.pb = pb_lp_lc / 45;
  if (opt.lc + opt.lp > LZMA_LCLP_MAX) return Err(ArchiveError::corrupt("LZMA: invalid lc or lp or pb"));
  // The decoder never looks further back than the bytes it has produced, and
  // an entry longer than its declared size is refused, so a dictionary larger
  // than the entry would only cost memory.
  const uint64_t need = std::max<uint64_t>(info.size, 4096);
  opt.dict_size = static_cast<uint32_t>(std::min<uint64_t>({std::max<uint32_t>(dict, 4096), need, 1ull << 30}));
  const bool end_marker = (info.flags & 2) != 0;
  opt.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  const uint64_t size = end_marker ? UINT64_MAX : info.size;
  opt.ext_size_low = static_cast<uint32_t>(size);
  opt.ext_size_high = static_cast<uint32_t>(size >> 32);
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  auto reader = std::make_unique<LzmaReader>(std::move(in));
  const lzma_ret rc = lzma_raw_decoder(&reader->stream(), filters);
  if (rc == LZMA_MEM_ERROR) return Err(ArchiveError::corrupt("LZMA: out of memory"));
  if (rc != LZMA_OK) return Err(ArchiveError::corrupt("LZMA: invalid props byte"));
  return std::unique_ptr<ReadStream>(std::move(reader));
}

Result<std::unique_ptr<ReadStream>, ArchiveError> xz_reader(std::unique_ptr<ReadStream> raw) {
  auto reader = std::make_unique<LzmaReader>(std::make_unique<Buffer>(std::move(raw)));
  reader->set_names("XZ", "unexpected end of XZ input");
  // Enough for any dictionary the xz tool writes (presets up to 64 MiB).
  const lzma_ret rc = lzma_stream_decoder(&reader->stream(), 1ull << 30, LZMA_CONCATENATED);
  if (rc != LZMA_OK) return Err(ArchiveError::io(IoError::invalid_data("XZ: out of memory")));
  return std::unique_ptr<ReadStream>(std::move(reader));
}

}  // namespace

Result<std::unique_ptr<ReadStream>, ArchiveError> zip_method_reader(const ZipEntryInfo& info,
                                                                    std::unique_ptr<ReadStream> raw) {
  switch (info.method) {
    case 0: return std::unique_ptr<ReadStream>(std::make_unique<StoreReader>(std::move(raw)));
    case 8: return std::unique_ptr<ReadStream>(std::make_unique<DeflateReader>(std::move(raw)));
    case 9: return std::unique_ptr<ReadStream>(std::make_unique<Deflate64Reader>(std::move(raw)));
    case 12: return std::unique_ptr<ReadStream>(std::make_unique<Bzip2Reader>(std::move(raw)));
    case 14: return lzma_reader(info, std::move(raw));
    case 20:
    case 93: {
      ZSTD_DCtx* ctx = ZSTD_createDCtx();
      if (!ctx) return Err(ArchiveError::io(IoError{IoError::Kind::Other, "zstd: out of memory", nullptr}));
      return std::unique_ptr<ReadStream>(std::make_unique<ZstdReader>(std::move(raw), ctx));
    }
    case 95: return xz_reader(std::move(raw));
    case 98: return ppmd_reader(std::move(raw));
    default: return Err(ArchiveError::unsupported(fmt::format("zip compression method {}", info.method)));
  }
}

}  // namespace velk::archive::zip

namespace velk::archive {

std::string zip_method_name(uint16_t method) {
  switch (method) {
    case 0: return "Store";
    case 8: return "Deflate";
    case 9: return "Deflate64";
    case 12: return "BZip2";
    case 14: return "LZMA";
    case 20:
    case 93: return "Zstd";
    case 95: return "XZ";
    case 98: return "PPMd";
    default: return fmt::format("method {}", method);
  }
}

}  // namespace velk::archive
