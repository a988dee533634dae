/*
 * Decodes gzip, bzip2, xz and zstd sources into plain byte streams. make_stream_decoder picks the
 * decoder; the bzip2, xz and zstd ones pull input through a SourceCursor and loop until they have
 * output, an error or the real end, since a read of 0 bytes into a non-empty buffer means the end.
 * Gzip goes through GzipMemberReader, which buffers its own input, parses member headers and
 * trailers itself and leaves only the raw deflate data to zlib. That reader can also save copies
 * of its inflate state while reading, and a later reader can resume from one of them.
 */
#include "archive/stream.h"

#include <bzlib.h>
#include <fmt/format.h>
#include <libdeflate.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>

#include "kit/core/byte_reader.h"

namespace velk::archive {

// An inflate state owned by a checkpoint. ready stays false until inflateCopy has succeeded, so
// the destructor never ends a state that was not set up.
struct InflateSnapshot {
  z_stream z{};
  bool ready = false;
  ~InflateSnapshot() {
    if (ready) inflateEnd(&z);
  }
};

struct GzipMemberReader::Inflater {
  z_stream z{};
  bool ready = false;
  // Negative window bits select raw deflate with a 32 KiB window; the gzip header and trailer are
  // handled by begin_member and read_trailer. A constructor cannot return the failure, so read
  // tests ready instead.
  Inflater() { ready = inflateInit2(&z, -15) == Z_OK; }
  ~Inflater() {
    if (ready) inflateEnd(&z);
  }
};

namespace {

constexpr size_t kInputPiece = size_t(256) << 10;
// Also the most that one inflate call may produce. Checkpoints are considered between calls, so
// one is taken less than this far past the point where it fell due.
constexpr size_t kOutputSize = size_t(1) << 20;
// Requests at least this large are inflated into the caller's buffer.
constexpr size_t kDirectOutput = size_t(64) << 10;
constexpr uInt kStepInput = 65536;
constexpr size_t kHeaderPiece = 8192;
// The most memory an xz stream may ask for (its dictionary and state).
constexpr uint64_t kXzMemoryLimit = uint64_t(1) << 30;

constexpr uint8_t kFlagHcrc = 0x02;
constexpr uint8_t kFlagExtra = 0x04;
constexpr uint8_t kFlagName = 0x08;
constexpr uint8_t kFlagComment = 0x10;

IoError out_of_memory(const char* what) { return IoError{IoError::Kind::Other, fmt::format("{}: out of memory", what), nullptr}; }

uint32_t crc_update(uint32_t crc, std::span<const uint8_t> bytes) {
  return libdeflate_crc32(crc, bytes.data(), bytes.size());
}

// Reads a source front to back in 256 KiB pieces.
class SourceCursor {
 public:
  explicit SourceCursor(std::shared_ptr<const SourceReader> source)
      : source_(std::move(source)), buffer_(kInputPiece) {}

  // The bytes at hand, refilled when used up; empty at the end of the source.
  Result<std::span<const uint8_t>, IoError> fill() {
    // Refills only when every byte has been consumed, so unconsumed input is never overwritten. A
    // 300 KiB source gives pieces of 256 KiB and 44 KiB, then an empty span. The span points into
    // buffer_ and holds only until the next refill.
    if (pos_ == len_) {
      const uint64_t total = source_->total_len();
      const size_t want = offset_ < total ? static_cast<size_t>(std::min<uint64_t>(kInputPiece, total - offset_)) : 0;
      if (want != 0) {
        auto got = read_exact_at(*source_, std::span(buffer_).first(want), offset_);
        if (!got) return Err(std::move(got).error());
      }
      // Moved only after the read has succeeded, so a fill after a failure asks for the same range
      // again.
      offset_ += want;
      pos_ = 0;
      len_ = want;
    }
    return std::span<const uint8_t>(buffer_.data() + pos_, len_ - pos_);
  }
  // n must not exceed the size of the span that fill last returned, or pos_ would pass len_ and
  // the test for a refill would no longer match.
  void consume(size_t n) { pos_ += n; }
  bool at_end() const { return pos_ == len_ && offset_ >= source_->total_len(); }

 private:
  std::shared_ptr<const SourceReader> source_;
  std::vector<uint8_t> buffer_;
  uint64_t offset_ = 0;
  size_t pos_ = 0;
  size_t len_ = 0;
};

// A gzip decoder of every member in turn, reporting the plain gzip texts.
class GzipStream final : public ReadStream {
 public:
  explicit GzipStream(std::shared_ptr<const SourceReader> source) : inner_(std::move(source)) {}
  Result<size_t, IoError> read(std::span<uint8_t> out) override {
    auto n = inner_.read(out);
    if (n) return n;
    const ArchiveError e = error_from_io(n.error());
    if (e.kind() != ArchiveError::Kind::Corrupt) return n;
    // The texts compared below are the ones GzipMemberReader puts into its errors. A text changed
    // there must be changed here too, or the error goes through untranslated.
    const std::string& d = e.detail();
    const auto invalid = [](const char* text) { return IoError{IoError::Kind::InvalidInput, text, nullptr}; };
    if (d == "not a gzip member" || d == "data after the gzip stream" || d == "an empty gzip file")
      return Err(invalid("invalid gzip header"));
    if (d == "gzip CRC mismatch" || d == "gzip length mismatch")
      return Err(invalid("corrupt gzip stream does not have a matching checksum"));
    if (d == "bad deflate data in the gzip stream") return Err(invalid("corrupt deflate stream"));
    if (d == "gzip stream cut short") return Err(IoError::unexpected_eof());
    return n;
  }

 private:
  GzipMemberReader inner_;
};

// Decodes bzip2 streams that follow one another. The library stops at the end of each, so the
// state is torn down and set up again for the next, while streams_ and begun_ tell an end between
// streams from one inside a stream.
class Bzip2Stream final : public ReadStream {
 public:
  explicit Bzip2Stream(std::shared_ptr<const SourceReader> source) : in_(std::move(source)) {}
  ~Bzip2Stream() override { end(); }

  Result<size_t, IoError> read(std::span<uint8_t> out) override {
    if (out.empty() || done_) return size_t{0};
    for (;;) {
      if (!ready_) {
        // Clears what the previous stream left behind and leaves the allocator hooks null, which
        // makes the library use its default ones.
        std::memset(&bz_, 0, sizeof bz_);
        if (BZ2_bzDecompressInit(&bz_, 0, 0) != BZ_OK) return Err(out_of_memory("bzip2"));
        ready_ = true;
      }
      auto avail = in_.fill();
      if (!avail) return Err(std::move(avail).error());
      // Running dry inside a stream is a real truncation: the end marker and checksum come after
      // the last block, and the library takes them only once that block's output is out. An empty
      // source ends up here as well, with streams_ still 0, and is an error.
      if (avail->empty()) {
        if (streams_ > 0 && !begun_) {
          done_ = true;  // the end, between two streams
          return size_t{0};
        }
        return Err(IoError::unexpected_eof());
      }
      bz_.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(avail->data()));
      // The library counts in unsigned int, so larger spans are offered in part; the loop or the
      // next read takes the rest.
      bz_.avail_in = static_cast<unsigned>(std::min<size_t>(avail->size(), 1u << 30));
      bz_.next_out = reinterpret_cast<char*>(out.data());
      bz_.avail_out = static_cast<unsigned>(std::min<size_t>(out.size(), 1u << 30));
      const unsigned before = bz_.avail_in;
      const int rc = BZ2_bzDecompress(&bz_);
      in_.consume(before - bz_.avail_in);
      if (before != bz_.avail_in) begun_ = true;
      const size_t produced = static_cast<size_t>(reinterpret_cast<uint8_t*>(bz_.next_out) - out.data());
      if (rc == BZ_STREAM_END) {
        end();
        ++streams_;
        begun_ = false;
        // Settles the end at once, so output that came with the last bytes is returned now and the
        // next read gives 0.
        if (in_.at_end()) done_ = true;
      } else if (rc == BZ_DATA_ERROR_MAGIC) {
        // A wrong magic after a complete stream means trailing data; before one, the source was
        // not bzip2 at all.
        return Err(IoError::invalid_data(streams_ > 0 ? "data after the bzip2 stream" : "not a bzip2 stream"));
      } else if (rc == BZ_MEM_ERROR) {
        return Err(out_of_memory("bzip2"));
      } else if (rc != BZ_OK) {
        return Err(IoError::invalid_data("bad bzip2 data"));
      }
      // A call can take input without giving output, for instance while a block is still being
      // collected. Returning 0 then would look like the end, so the loop goes on.
      if (produced > 0 || done_) return produced;
    }
  }

 private:
  void end() {
    if (ready_) BZ2_bzDecompressEnd(&bz_);
    ready_ = false;
  }
  SourceCursor in_;
  bz_stream bz_{};
  bool ready_ = false;
  bool begun_ = false;  // the current stream has taken input
  bool done_ = false;
  uint64_t streams_ = 0;
};

// Decodes xz data. LZMA_CONCATENATED makes liblzma cross from one stream to the next by itself, so
// no stream count is kept here, but it then reports the end only after being told through
// LZMA_FINISH that no input remains.
class XzStream final : public ReadStream {
 public:
  explicit XzStream(std::shared_ptr<const SourceReader> source) : in_(std::move(source)) {
    ready_ = lzma_stream_decoder(&xz_, kXzMemoryLimit, LZMA_CONCATENATED) == LZMA_OK;
  }
  // lzma_end accepts a state that only has LZMA_STREAM_INIT, so it needs no test of ready_.
  ~XzStream() override { lzma_end(&xz_); }

  Result<size_t, IoError> read(std::span<uint8_t> out) override {
    if (!ready_) return Err(out_of_memory("xz"));
    if (out.empty() || done_) return size_t{0};
    for (;;) {
      auto avail = in_.fill();
      if (!avail) return Err(std::move(avail).error());
      xz_.next_in = avail->data();
      xz_.avail_in = avail->size();
      xz_.next_out = out.data();
      xz_.avail_out = out.size();
      const size_t before = xz_.avail_in;
      // An empty span from fill means the end of the source, which is the moment to switch to
      // LZMA_FINISH.
      const lzma_ret rc = lzma_code(&xz_, avail->empty() ? LZMA_FINISH : LZMA_RUN);
      in_.consume(before - xz_.avail_in);
      const size_t produced = out.size() - xz_.avail_out;
      switch (rc) {
        case LZMA_OK: break;
        case LZMA_STREAM_END: done_ = true; break;
        case LZMA_BUF_ERROR: return Err(IoError::unexpected_eof());
        case LZMA_MEMLIMIT_ERROR:
          return Err(wrap_archive_error(ArchiveError::limit("an xz stream that needs more than 1 GiB of memory")));
        case LZMA_MEM_ERROR: return Err(out_of_memory("xz"));
        case LZMA_FORMAT_ERROR: return Err(IoError::invalid_data("not an xz stream"));
        case LZMA_OPTIONS_ERROR: return Err(IoError::invalid_data("xz options not supported"));
        default: return Err(IoError::invalid_data("bad xz data"));
      }
      if (produced > 0 || done_) return produced;
      // liblzma answers the first call without progress with LZMA_OK and only a repeated one with
      // LZMA_BUF_ERROR. With no input left and nothing produced, the first is already proof of a
      // truncated stream.
      if (avail->empty() && rc == LZMA_OK) return Err(IoError::unexpected_eof());
    }
  }

 private:
  SourceCursor in_;
  lzma_stream xz_ = LZMA_STREAM_INIT;
  bool ready_ = false;
  bool done_ = false;
};

// Decodes zstd frames that follow one another; the same context goes on to the next frame without
// a reset. Takes ownership of ctx and frees it.
class ZstdStream final : public ReadStream {
 public:
  ZstdStream(std::shared_ptr<const SourceReader> source, ZSTD_DStream* ctx) : in_(std::move(source)), ctx_(ctx) {}
  ~ZstdStream() override { ZSTD_freeDStream(ctx_); }

  Result<size_t, IoError> read(std::span<uint8_t> out) override {
    if (out.empty() || done_) return size_t{0};
    for (;;) {
      auto avail = in_.fill();
      if (!avail) return Err(std::move(avail).error());
      ZSTD_inBuffer in{avail->data(), avail->size(), 0};
      ZSTD_outBuffer o{out.data(), out.size(), 0};
      // Called even when no input is left, because output that did not fit into an earlier buffer
      // may still be held in ctx.
      const size_t rc = ZSTD_decompressStream(ctx_, &o, &in);
      in_.consume(in.pos);
      if (ZSTD_isError(rc)) return Err(IoError::invalid_data(fmt::format("zstd: {}", ZSTD_getErrorName(rc))));
      if (in.pos > 0) begun_ = true;
      // 0: a frame is complete and flushed. A call that moved nothing says
      // only what a next frame would need.
      if (in.pos > 0 || o.pos > 0) frame_open_ = rc != 0;
      if (o.pos > 0) return o.pos;
      if (avail->empty()) {
        // Ending inside a frame is a truncation, ending after a complete one is the normal end. An
        // empty source never sets begun_ and so reads as an empty stream, unlike with bzip2.
        if (frame_open_ && begun_) return Err(IoError::unexpected_eof());
        done_ = true;
        return size_t{0};
      }
    }
  }

 private:
  SourceCursor in_;
  ZSTD_DStream* ctx_;
  bool begun_ = false;
  bool frame_open_ = false;
  bool done_ = false;
};

}  // namespace

Result<std::unique_ptr<ReadStream>, ArchiveError> make_stream_decoder(uint8_t compression,
                                                                      std::shared_ptr<const SourceReader> source) {
  using Stream = std::unique_ptr<ReadStream>;
  switch (compression) {
    case kCompressionGzip: return Stream(std::make_unique<GzipStream>(std::move(source)));
    case kCompressionBzip2: return Stream(std::make_unique<Bzip2Stream>(std::move(source)));
    case kCompressionXz: return Stream(std::make_unique<XzStream>(std::move(source)));
    case kCompressionZstd: {
      // Created here rather than in the constructor so that a failed allocation is returned at
      // once. The xz and gzip decoders report theirs at the first read.
      ZSTD_DStream* ctx = ZSTD_createDStream();
      if (!ctx) return Err(error_from_io(out_of_memory("zstd")));
      return Stream(std::make_unique<ZstdStream>(std::move(source), ctx));
    }
  }
  return Err(ArchiveError::unsupported(fmt::format("compression {}", compression)));
}

// ---- the gzip member reader ----

GzipMemberReader::GzipMemberReader(std::shared_ptr<const SourceReader> source)
    : source_(std::move(source)), inflater_(std::make_unique<Inflater>()) {}

// Defined here because destroying the unique_ptr needs the complete Inflater type.
GzipMemberReader::~GzipMemberReader() = default;

// Builds a reader that continues in the middle of a member. The copied inflate state carries the
// window and any bits left over from a partly used byte, so a byte offset into the source is
// enough to go on from.
Result<std::unique_ptr<GzipMemberReader>, ArchiveError> GzipMemberReader::resume(
    std::shared_ptr<const SourceReader> source, const GzipCheckpoint& checkpoint) {
  auto r = std::make_unique<GzipMemberReader>(std::move(source));
  if (!checkpoint.inflater || !checkpoint.inflater->ready) return Err(ArchiveError::corrupt("a gzip checkpoint without state"));
  // inflateCopy overwrites its destination, so the state made by the constructor must be released
  // first. ready is cleared so that a failed copy does not lead to a second inflateEnd in the
  // destructor.
  if (r->inflater_->ready) inflateEnd(&r->inflater_->z);
  r->inflater_->ready = false;
  // inflateCopy only reads its source, so passes may copy one checkpoint at once.
  if (inflateCopy(&r->inflater_->z, const_cast<z_stream*>(&checkpoint.inflater->z)) != Z_OK)
    return Err(error_from_io(out_of_memory("gzip")));
  r->inflater_->ready = true;
  r->input_start_ = checkpoint.input_position;
  // The running CRC and length cover the bytes before the checkpoint too, so the member's trailer
  // can still be verified although those bytes are not decoded again.
  r->crc_ = checkpoint.crc;
  r->total_out_ = checkpoint.total_out;
  r->member_out_ = checkpoint.member_out;
  // Counts the member being resumed. With 0, reaching the end of the source after it would be
  // reported as an empty gzip file.
  r->members_ = 1;
  r->in_member_ = true;
  return r;
}

// Starts recording with the first checkpoint due at interval bytes of output. An interval of 0
// becomes 1. At least two checkpoints are allowed because thinning in record_checkpoint keeps
// every second one: from a list of one it would keep none, and back() would then be called on an
// empty vector.
void GzipMemberReader::record_checkpoints(uint64_t interval, uint64_t max_count) {
  checkpoints_.emplace();
  checkpoint_interval_ = std::max<uint64_t>(interval, 1);
  next_checkpoint_ = checkpoint_interval_;
  max_checkpoints_ = std::max<uint64_t>(max_count, 2);
}

// Hands over the list and stops recording; gives an empty vector if recording was never started.
std::vector<GzipCheckpoint> GzipMemberReader::take_checkpoints() {
  std::vector<GzipCheckpoint> out;
  if (checkpoints_) out = std::move(*checkpoints_);
  checkpoints_.reset();
  return out;
}

// Each pass first hands out buffered output, then reports a stored failure, and only then decodes
// more. Bytes decoded before an error therefore reach the caller ahead of it, and since failure_
// is never cleared here, later reads repeat the error.
Result<size_t, IoError> GzipMemberReader::read(std::span<uint8_t> out) {
  for (;;) {
    if (pending_ > 0) {
      const size_t n = std::min(out.size(), pending_);
      std::memcpy(out.data(), output_.get() + output_read_, n);
      output_read_ += n;
      pending_ -= n;
      return n;
    }
    if (failure_) return Err(wrap_archive_error(*failure_));
    if (out.empty() || done_) return size_t{0};
    if (!inflater_->ready) return Err(out_of_memory("gzip"));
    // Also reached after a member without any output, so empty members are stepped over instead of
    // ending the stream.
    if (!in_member_) {
      if (auto begun = begin_member(); !begun) {
        failure_ = std::move(begun).error();
        continue;
      }
      if (done_) return size_t{0};
    }
    // Between two inflate calls input_start_ + input_used_ is exactly the next byte zlib has not
    // taken, which is the position a checkpoint must store.
    if (checkpoints_ && total_out_ >= next_checkpoint_) record_checkpoint();
    if (input_used_ == input_len_) {
      if (auto filled = refill(); !filled) {
        failure_ = std::move(filled).error();
        continue;
      }
    }

    // A large request is inflated straight into the caller's buffer.
    const bool direct = out.size() >= kDirectOutput;
    if (!direct && !output_) output_.reset(new uint8_t[kOutputSize]);
    // A 4 KiB request decodes up to 1 MiB into output_, and the following reads are served from
    // there. A 3 MiB request gets at most 1 MiB straight into the caller's memory.
    const std::span<uint8_t> target = direct ? out.first(std::min(out.size(), kOutputSize))
                                             : std::span<uint8_t>(output_.get(), kOutputSize);
    z_stream& z = inflater_->z;
    z.next_in = input_.get() + input_used_;
    z.avail_in = static_cast<uInt>(std::min<size_t>(kStepInput, input_len_ - input_used_));
    z.next_out = target.data();
    z.avail_out = static_cast<uInt>(target.size());
    const uInt before = z.avail_in;
    const int rc = inflate(&z, Z_NO_FLUSH);
    input_used_ += before - z.avail_in;
    const size_t produced = target.size() - z.avail_out;
    output_read_ = 0;
    // Direct output is already with the caller, so nothing is left pending.
    pending_ = direct ? 0 : produced;
    crc_ = crc_update(crc_, target.first(produced));
    total_out_ += produced;
    member_out_ += produced;

    // zlib stops right behind the deflate data, so input_used_ now points at the trailer. If the
    // trailer is bad, the bytes of this pass are still delivered before the failure.
    if (rc == Z_STREAM_END) {
      if (auto trailer = read_trailer(); !trailer) failure_ = std::move(trailer).error();
    } else if (rc == Z_BUF_ERROR || (rc == Z_OK && produced == 0 && before == z.avail_in)) {
      // No progress: only the want of input stops a sound stream.
      if (input_start_ + input_len_ >= source_->total_len() && input_used_ == input_len_)
        failure_ = ArchiveError::corrupt("gzip stream cut short");
    } else if (rc == Z_MEM_ERROR) {
      failure_ = error_from_io(out_of_memory("gzip"));
    } else if (rc != Z_OK) {
      failure_ = ArchiveError::corrupt("bad deflate data in the gzip stream");
    }
    if (direct && produced > 0) return produced;
  }
}

// Loads the next piece once the current one is used up. input_start_ is the source offset of the
// first byte in input_ and must move on before input_used_ is cleared. The end of the source is no
// error here: input_len_ stays 0 and read decides whether the stream was cut short.
Result<void, ArchiveError> GzipMemberReader::refill() {
  input_start_ += input_used_;
  input_used_ = 0;
  const uint64_t total = source_->total_len();
  const size_t want =
      input_start_ < total ? static_cast<size_t>(std::min<uint64_t>(kInputPiece, total - input_start_)) : 0;
  input_len_ = 0;
  if (want == 0) return {};
  if (!input_) input_.reset(new uint8_t[kInputPiece]);
  auto got = read_exact_at(*source_, std::span(input_.get(), want), input_start_);
  input_len_ = want;
  if (!got) {
    input_len_ = 0;
    return Err(error_from_io(std::move(got).error()));
  }
  return {};
}

// Parses a member header straight from the source, or sets done_ when the source ends after at
// least one member. Anything else in that place, a header cut short included, is an error whose
// text depends on whether a member came before.
Result<void, ArchiveError> GzipMemberReader::begin_member() {
  const uint64_t start = input_start_ + input_used_;
  const uint64_t total = source_->total_len();
  if (start >= total) {
    if (members_ == 0) return Err(ArchiveError::corrupt("an empty gzip file"));
    done_ = true;
    return {};
  }
  const auto not_member = [&] {
    return Err(ArchiveError::corrupt(members_ == 0 ? "not a gzip member" : "data after the gzip stream"));
  };
  // The header through a small buffer: fixed fields, then the optional ones.
  uint8_t piece[kHeaderPiece];
  size_t have = 0, at = 0;
  uint64_t offset = start;
  // Gives the header one byte at a time, so fields of any length may cross from one piece to the
  // next. offset is the source position behind the piece, not that of the next byte.
  const auto next = [&](uint8_t& b) -> bool {
    if (at == have) {
      auto n = read_full_at(*source_, piece, offset);
      if (!n || *n == 0) return false;
      offset += *n;
      have = *n;
      at = 0;
    }
    b = piece[at++];
    return true;
  };
  uint8_t fixed[10];
  for (uint8_t& b : fixed)
    if (!next(b)) return not_member();
  if (fixed[0] != 0x1F || fixed[1] != 0x8B || fixed[2] != 8) return not_member();
  const uint8_t flags = fixed[3];
  uint8_t b = 0;
  if (flags & kFlagExtra) {
    uint8_t lo = 0, hi = 0;
    if (!next(lo) || !next(hi)) return not_member();
    // The length is little-endian: lo = 6 and hi = 1 mean 262 bytes to skip.
    for (unsigned n = unsigned(lo) | unsigned(hi) << 8; n > 0; --n)
      if (!next(b)) return not_member();
  }
  // Both texts end with a zero byte, and the name comes before the comment when both are present.
  for (uint8_t flag : {kFlagName, kFlagComment}) {
    if (!(flags & flag)) continue;
    do {
      if (!next(b)) return not_member();
    } while (b != 0);
  }
  if (flags & kFlagHcrc)
    for (int i = 0; i < 2; ++i)
      if (!next(b)) return not_member();

  // Takes back what was read ahead: with 5000 bytes read from offset 0 and 10 used, the deflate
  // data starts at 5000 - 4990 = 10. Emptying the buffer makes read refill from there.
  input_start_ = offset - (have - at);
  input_used_ = 0;
  input_len_ = 0;
  // Keeps the raw mode and the allocated state, so one Inflater serves all members.
  if (inflateReset(&inflater_->z) != Z_OK) return Err(ArchiveError::corrupt("bad deflate data in the gzip stream"));
  // The CRC and member_out_ start again for each member, while total_out_ runs on across them
  // because checkpoints are placed by it.
  crc_ = 0;
  member_out_ = 0;
  in_member_ = true;
  ++members_;
  return {};
}

Result<void, ArchiveError> GzipMemberReader::read_trailer() {
  // Read from the source and not from input_, since the eight bytes may cross the end of the
  // buffered piece.
  const uint64_t at = input_start_ + input_used_;
  uint8_t trailer[8];
  if (!read_exact_at(*source_, trailer, at)) return Err(ArchiveError::corrupt("gzip stream cut short"));
  const uint32_t crc = load_u32le(trailer, 0);
  const uint32_t length = load_u32le(trailer, 4);
  if (crc != crc_) return Err(ArchiveError::corrupt("gzip CRC mismatch"));
  // The stored length is taken modulo 2^32: a member of 5 GiB carries 1073741824, which the cast
  // yields as well.
  if (length != static_cast<uint32_t>(member_out_)) return Err(ArchiveError::corrupt("gzip length mismatch"));
  // The next member begins right behind the trailer. Its header is read from the source, so the
  // buffered input is dropped.
  input_start_ = at + 8;
  input_used_ = 0;
  input_len_ = 0;
  in_member_ = false;
  return {};
}

// Saves a copy of the inflate state with the counters that resume needs. Called by read inside a
// member and only while checkpoints_ is set.
void GzipMemberReader::record_checkpoint() {
  auto snapshot = std::make_shared<InflateSnapshot>();
  if (inflateCopy(&snapshot->z, &inflater_->z) != Z_OK) {
    next_checkpoint_ = total_out_ + checkpoint_interval_;  // no memory now: try later
    return;
  }
  snapshot->ready = true;
  checkpoints_->push_back(
      GzipCheckpoint{std::move(snapshot), crc_, total_out_, input_start_ + input_used_, member_out_});
  // A full list is thinned instead of closed, so the count stays bounded for output of any length.
  // With a 1 MiB interval and a maximum of 4, checkpoints at 1, 2, 3 and 4 MiB shrink to 2 and 4
  // MiB, the interval becomes 2 MiB and the next is due at 6 MiB.
  if (checkpoints_->size() >= max_checkpoints_) {
    std::vector<GzipCheckpoint> kept;
    kept.reserve(checkpoints_->size() / 2);
    for (size_t i = 1; i < checkpoints_->size(); i += 2) kept.push_back(std::move((*checkpoints_)[i]));
    *checkpoints_ = std::move(kept);
    checkpoint_interval_ = checkpoint_interval_ > UINT64_MAX / 2 ? UINT64_MAX : checkpoint_interval_ * 2;
  }
  // Measured from the last checkpoint kept, not from the current output, so that the spacing stays
  // right when thinning has dropped the newest one. Both additions stop at UINT64_MAX instead of
  // wrapping.
  const uint64_t last = checkpoints_->back().total_out;
  next_checkpoint_ = last > UINT64_MAX - checkpoint_interval_ ? UINT64_MAX : last + checkpoint_interval_;
}

// ---- names ----

std::string latin1_to_utf8(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (uint8_t b : bytes) {
    if (b < 0x80) {
      out.push_back(char(b));
    } else {
      // Latin-1 values equal their code points and stay below 0x100, so two bytes suffice: 0xE9
      // becomes 0xC3 0xA9.
      out.push_back(char(0xC0 | (b >> 6)));
      out.push_back(char(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

// Gives the file name from the first member's header without its directories. The flags are read
// without a look at the magic bytes, so the source must already be known to be gzip. Only the
// first 64 KiB are considered.
std::optional<std::string> gzip_stored_name(const SourceReader& source) {
  const uint64_t total = source.total_len();
  std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(total, 65536)));
  if (head.empty()) return std::nullopt;
  auto n = read_full_at(source, head, 0);
  if (!n) return std::nullopt;
  head.resize(*n);
  // Ten fixed bytes and at least one byte of name.
  if (head.size() < 11 || !(head[3] & kFlagName)) return std::nullopt;
  size_t start = 10;
  if (head[3] & kFlagExtra) {
    if (head.size() < 13) return std::nullopt;
    // The extra field has a two-byte length at offset 10, so with 6 extra bytes the name starts at
    // 18.
    start = 12 + size_t(load_u16le(head, 10));
    if (start > head.size()) return std::nullopt;
  }
  const auto first = head.begin() + static_cast<std::ptrdiff_t>(start);
  const auto end = std::find(first, head.end(), uint8_t{0});
  // Must come before &*first below: when start equals head.size() there is no element to refer to.
  if (first == end) return std::nullopt;
  std::string name = latin1_to_utf8(std::span<const uint8_t>(&*first, static_cast<size_t>(end - first)));
  // Both separators count, so "dir\a.txt" gives "a.txt". A name that ends in a separator leaves
  // nothing and is treated as absent.
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace velk::archive
