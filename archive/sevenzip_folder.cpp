// The 7z folder decoder: each coder of a folder becomes a reader over the
// readers of its inputs (packed streams or other coders' outputs, as the bind
// pairs say), and the folder's bytes are read from the output that no bind
// pair consumes. Also the method names.
#include <fmt/core.h>
#include <lzma.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>

#include "archive/codec/bcj2.h"
#include "archive/codec/ppmd7.h"
#include "archive/internal/sevenzip_internal.h"
#include "archive/internal/stream_codecs.h"
#include "kit/core/byte_buffer.h"

namespace velk::archive::sevenzip {
namespace {

using streams::LzmaStream;
using streams::StreamBuffer;
using streams::StreamByteSource;

constexpr size_t kPackBuffer = size_t(256) << 10;
// Folders smaller than this are decoded on the reader's thread.
constexpr uint64_t kAheadFrom = uint64_t(1) << 20;

// Each value is the id's bytes read as one big-endian number, as id_value does: 03 01 01 is kLzma.
// kSwap2, kSwap4 and kRiscv have a name in kMethods but no case in make_coder, so an archive that
// uses them can show the method in its listing while opening the folder fails as unsupported.
enum : uint64_t {
  kCopy = 0x00,
  kDelta = 0x03,
  kArm64 = 0x0A,
  kRiscv = 0x0B,
  kLzma2 = 0x21,
  kSwap2 = 0x020302,
  kSwap4 = 0x020304,
  kLzma = 0x030101,
  kPpmd = 0x030401,
  kX86 = 0x03030103,
  kBcj2 = 0x0303011B,
  kPpc = 0x03030205,
  kIa64 = 0x03030401,
  kArm = 0x03030501,
  kArmThumb = 0x03030701,
  kSparc = 0x03030805,
  kDeflate = 0x040108,
  kDeflate64 = 0x040109,
  kBzip2 = 0x040202,
  kZstd = 0x04F71101,
  kAes = 0x06F10701,
};

struct MethodRow {
  uint64_t id;
  std::string_view name;
};

constexpr MethodRow kMethods[] = {
    {kCopy, "COPY"},          {kDelta, "DELTA"},         {kArm64, "BCJ_ARM64"},       {kRiscv, "BCJ_RISCV"},
    {kLzma2, "LZMA2"},        {kSwap2, "SWAP2"},         {kSwap4, "SWAP4"},           {kLzma, "LZMA"},
    {kPpmd, "PPMD"},          {kX86, "BCJ_X86"},         {kBcj2, "BCJ2"},             {kPpc, "BCJ_PPC"},
    {kIa64, "BCJ_IA64"},      {kArm, "BCJ_ARM"},         {kArmThumb, "BCJ_ARM_THUMB"}, {kSparc, "BCJ_SPARC"},
    {kDeflate, "DEFLATE"},    {kDeflate64, "DEFLATE64"}, {kBzip2, "BZIP2"},           {kZstd, "ZSTD"},
    {kAes, "AES256_SHA256"},
};

// Ids of more than 8 bytes are refused, because the shift would push their first bytes out and a
// long id could then pass for a known one.
std::optional<uint64_t> id_value(std::span<const uint8_t> id) {
  if (id.size() > 8) return std::nullopt;
  uint64_t v = 0;
  for (uint8_t b : id) v = v << 8 | b;
  return v;
}

// For error messages: an unknown id is written out in hex, so bytes 04 F7 11 02 become "id
// 04F71102".
std::string method_text(std::span<const uint8_t> id) {
  if (auto name = method_name(id)) return std::string(*name);
  std::string hex = "id ";
  for (uint8_t b : id) hex += fmt::format("{:02X}", b);
  return hex;
}

// The byte range of one packed stream, read through a 256 KiB buffer.
class PackReader final : public ReadStream {
 public:
  // Reads by absolute position and keeps that position itself, so several packed streams of a
  // folder can share one source. A stream smaller than 256 KiB gets a buffer of just its own size.
  PackReader(std::shared_ptr<const SourceReader> source, uint64_t at, uint64_t size)
      : source_(std::move(source)), pos_(at), left_(size), buf_(size_t(std::min<uint64_t>(size, kPackBuffer))) {}

  Result<size_t, IoError> read(std::span<uint8_t> out) override {
    if (out.empty()) return size_t{0};
    if (held_ == used_) {
      if (left_ == 0) return size_t{0};
      const size_t want = size_t(std::min<uint64_t>(left_, buf_.size()));
      auto got = read_full_at(*source_, std::span<uint8_t>(buf_).first(want), pos_);
      if (!got) return Err(std::move(got).error());
      // The header promised left_ more bytes and the source has none. A short read that is not 0
      // is accepted, and the next refill goes on from pos_.
      if (*got == 0) return Err(IoError::unexpected_eof());
      pos_ += *got;
      left_ -= *got;
      held_ = *got;
      used_ = 0;
    }
    const size_t n = std::min(out.size(), held_ - used_);
    std::memcpy(out.data(), buf_.data() + used_, n);
    used_ += n;
    return n;
  }

 private:
  std::shared_ptr<const SourceReader> source_;
  uint64_t pos_;
  uint64_t left_;
  std::vector<uint8_t> buf_;
  size_t held_ = 0;
  size_t used_ = 0;
};

// A coder's output cut to the size the folder gives it; a shorter one fails.
class SizedStream final : public ReadStream {
 public:
  SizedStream(std::unique_ptr<ReadStream> inner, uint64_t size) : inner_(std::move(inner)), left_(size) {}
  Result<size_t, IoError> read(std::span<uint8_t> out) override {
    // Once the size is reached, inner_ is not touched again, so anything it would still give, such
    // as cipher padding, stays unread.
    if (out.empty() || left_ == 0) return size_t{0};
    if (out.size() > left_) out = out.first(size_t(left_));
    auto got = inner_->read(out);
    if (!got) return got;
    if (*got == 0) return Err(IoError::invalid_data("a coder's output ends early"));
    left_ -= *got;
    return got;
  }

 private:
  std::unique_ptr<ReadStream> inner_;
  uint64_t left_;
};

// Plain bytes as stored LZMA2 chunks, so that liblzma's branch converters
// and delta filter, which it runs only behind an LZMA2 decoder, can filter
// any coder's output.
class StoredLzma2 final : public ReadStream {
 public:
  explicit StoredLzma2(std::unique_ptr<ReadStream> inner) : inner_(std::move(inner)), chunk_(3 + kChunk) {}
  Result<size_t, IoError> read(std::span<uint8_t> out) override {
    if (out.empty()) return size_t{0};
    if (pos_ == len_) {
      if (ended_) return size_t{0};
      size_t got = 0;
      // One read of inner_ may return little, so reads are gathered until the chunk is full or the
      // input ends. Otherwise each short read would become a chunk with a header of its own.
      while (got < kChunk) {
        auto r = inner_->read(std::span<uint8_t>(chunk_).subspan(3 + got, kChunk - got));
        if (!r) return Err(std::move(r).error());
        if (*r == 0) break;
        got += *r;
      }
      pos_ = 0;
      // Reached at the end of the input, also when there was none at all: a lone end mark is a
      // complete LZMA2 stream.
      if (got == 0) {
        chunk_[0] = 0x00;  // the end mark
        len_ = 1;
        ended_ = true;
      } else {
        chunk_[0] = first_ ? 0x01 : 0x02;  // stored, the first resetting the dictionary
        // The size is stored minus one, high byte first: 300 bytes give 01 2B and a full chunk of
        // 65536 gives FF FF. The 16 bits are the reason why kChunk cannot be larger.
        chunk_[1] = uint8_t((got - 1) >> 8);
        chunk_[2] = uint8_t(got - 1);
        len_ = 3 + got;
        first_ = false;
      }
    }
    const size_t n = std::min(out.size(), len_ - pos_);
    std::memcpy(out.data(), chunk_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  static constexpr size_t kChunk = 65536;
  std::unique_ptr<ReadStream> inner_;
  std::vector<uint8_t> chunk_;
  size_t pos_ = 0;
  size_t len_ = 0;
  bool first_ = true;
  bool ended_ = false;
};

class PpmdStream final : public ReadStream {
 public:
  PpmdStream(std::unique_ptr<ReadStream> in, unsigned order, uint32_t memory)
      : in_(std::move(in), kPackBuffer), order_(order), memory_(memory) {}
  Result<size_t, IoError> read(std::span<uint8_t> out) override {
    // The decoder is created on the first read, so a failure to set it up appears as a read error
    // and not when the folder is opened.
    if (!decoder_) {
      auto d = Ppmd7Decoder::create(in_, order_, memory_);
      if (!d) return Err(failure(d.error()));
      decoder_ = std::move(*d);
    }
    auto got = decoder_->read(out);
    if (!got) return Err(failure(got.error()));
    return *got;
  }

 private:
  IoError failure(const CodecError& e) {
    // A failed read of the input reaches the decoder as missing bytes and comes back as a codec
    // error. The source keeps the real cause, which is asked for first so that an I/O failure is
    // not reported as bad data.
    if (auto io = in_.take_failure()) return std::move(*io);
    return IoError::invalid_data(fmt::format("PPMd: {}", e.text));
  }
  StreamByteSource in_;  // declared first: the decoder reads from it
  unsigned order_;
  uint32_t memory_;
  std::unique_ptr<Ppmd7Decoder> decoder_;
};

class Bcj2Stream final : public ReadStream {
 public:
  Bcj2Stream(std::vector<std::unique_ptr<ReadStream>> in, uint64_t size) {
    for (auto& s : in) in_.push_back(std::make_unique<StreamByteSource>(std::move(s)));
    // The decoder refers to the four sources directly. They are held by pointer, so their
    // addresses stay put, and make_coder has checked that there are exactly four.
    decoder_ = std::make_unique<Bcj2Decoder>(*in_[0], *in_[1], *in_[2], *in_[3], size);
  }
  Result<size_t, IoError> read(std::span<uint8_t> out) override {
    auto got = decoder_->read(out);
    if (!got) {
      for (auto& s : in_)
        if (auto io = s->take_failure()) return Err(std::move(*io));
      return Err(IoError::invalid_data(got.error().text));
    }
    return *got;
  }

 private:
  std::vector<std::unique_ptr<StreamByteSource>> in_;  // declared first: the decoder reads from them
  std::unique_ptr<Bcj2Decoder> decoder_;
};

// Decodes ahead on a thread of its own, so that the coders run while the
// reader checks and hands on the bytes already decoded. At most eight chunks
// of 256 KiB wait between the two, enough that neither waits for the other
// on every chunk: a reader that has taken what it wanted leaves at most 2 MiB
// decoded for nothing, and one that goes away waits for one chunk of
// decoding, not for a whole buffer. Chunks the reader is done with go back to
// the decoder, so their memory is neither zero-filled nor faulted in again.
class DecodeAhead final : public ReadStream {
 public:
  explicit DecodeAhead(std::unique_ptr<ReadStream> inner) : inner_(std::move(inner)) {}
  ~DecodeAhead() override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Set under the lock, so that the producer cannot test stop_, miss the change and then go to
      // sleep. The thread must be joined before inner_ and the queue are destroyed.
      stop_ = true;
    }
    changed_.notify_all();
    thread_ = os::Thread();  // joins
  }
  DecodeAhead(const DecodeAhead&) = delete;
  DecodeAhead& operator=(const DecodeAhead&) = delete;

  bool start() {
    auto t = os::Thread::start("velkarchive-7z", size_t(1) << 20, [this] { produce(); });
    if (!t) return false;
    thread_ = std::move(*t);
    return true;
  }

  Result<size_t, IoError> read(std::span<uint8_t> out) override {
    if (out.empty()) return size_t{0};
    if (pos_ == current_.size()) {
      std::unique_lock<std::mutex> hold(lock_);
      // An error is looked at only when the queue is empty, so the bytes decoded before a failure
      // are still delivered first. error_ and done_ stay set, and further reads give the same
      // answer.
      changed_.wait(hold, [&] { return !queue_.empty() || done_; });
      if (queue_.empty()) {
        if (error_) return Err(*error_);
        return size_t{0};
      }
      // The first time round current_ has never held a chunk, and there is no memory worth giving
      // back.
      if (current_.capacity() >= kChunk) spare_.push_back(std::move(current_));
      current_ = std::move(queue_.front());
      queue_.pop_front();
      pos_ = 0;
      // Wakes a producer that is waiting for room in the queue.
      changed_.notify_all();
    }
    const size_t n = std::min(out.size(), current_.size() - pos_);
    std::memcpy(out.data(), current_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  static constexpr size_t kChunk = size_t(256) << 10;
  static constexpr size_t kChunks = 8;

  void produce() {
    for (;;) {
      ByteBuffer chunk;
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (stop_) return;
        // A new buffer is needed only when spare_ is empty, and the others are then in the queue
        // or in current_. So at most ten exist: eight queued, one being read and one being filled.
        if (!spare_.empty()) {
          chunk = std::move(spare_.back());
          spare_.pop_back();
        }
      }
      chunk.resize(kChunk);
      // Runs without the lock, so the reader can take queued chunks while the coders work. inner_
      // is used by this thread alone once start has succeeded.
      auto got = inner_->read(chunk);
      std::unique_lock<std::mutex> hold(lock_);
      if (!got || *got == 0) {
        if (!got) error_ = std::move(got).error();
        done_ = true;
        changed_.notify_all();
        return;
      }
      chunk.resize(*got);
      // Holds the decoder back while eight chunks wait. stop_ is part of the condition, as a
      // reader that goes away takes no more chunks and would leave this wait without an end.
      changed_.wait(hold, [&] { return queue_.size() < kChunks || stop_; });
      if (stop_) return;
      queue_.push_back(std::move(chunk));
      changed_.notify_all();
    }
  }

  std::unique_ptr<ReadStream> inner_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<ByteBuffer> queue_;
  std::vector<ByteBuffer> spare_;
  std::optional<IoError> error_;
  bool done_ = false;
  bool stop_ = false;
  ByteBuffer current_;
  size_t pos_ = 0;
  os::Thread thread_;  // last: joined before the rest goes
};

// The result lies between 4096, the smallest dictionary liblzma takes, and the larger of dict and
// 4096. A 64 MiB dictionary for 10000 bytes of output becomes 10000, for 100 bytes it becomes
// 4096. This also lets small outputs with a large declared dictionary pass check_memory.
uint64_t clamp_dictionary(uint64_t dict, uint64_t out_size) {
  // A decoder never looks back further than it has written.
  return std::max<uint64_t>(std::min(dict, std::max<uint64_t>(out_size, 4096)), 4096);
}

Result<void, Error> check_memory(uint64_t bytes, std::string_view what, const Limits& limits) {
  if (bytes > limits.max_memory) return Err(Error::other(fmt::format("a {} of {} bytes is over the limit", what, bytes)));
  return {};
}

Result<std::unique_ptr<ReadStream>, Error> lzma_coder(uint64_t id, std::span<const uint8_t> props,
                                                      std::unique_ptr<ReadStream> in, uint64_t out_size,
                                                      const Limits& limits) {
  lzma_options_lzma opt{};
  lzma_filter filters[2] = {{LZMA_VLI_UNKNOWN, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  const char* name = "LZMA2";
  if (id == kLzma) {
    name = "LZMA";
    if (props.size() < 5) return Err(Error::other("LZMA properties"));
    const uint8_t b = props[0];
    if (b >= 9 * 5 * 5) return Err(Error::other("LZMA properties"));
    // The byte packs three values as (pb * 5 + lp) * 9 + lc, hence the limit of 225. 93 gives lc
    // 3, lp 0 and pb 2.
    opt.lc = b % 9;
    opt.lp = (b / 9) % 5;
    opt.pb = b / 45;
    const uint32_t dict = uint32_t(props[1]) | uint32_t(props[2]) << 8 | uint32_t(props[3]) << 16 |
                          uint32_t(props[4]) << 24;
    const uint64_t use = clamp_dictionary(dict, out_size);
    VELK_TRY(check_memory(use, "dictionary", limits));
    opt.dict_size = uint32_t(use);
    // The decoder is told the exact output size, in two 32-bit halves, because LZMA data in a 7z
    // folder need not carry an end marker. The flag still accepts one where it is present.
    opt.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    opt.ext_size_low = uint32_t(out_size);
    opt.ext_size_high = uint32_t(out_size >> 32);
    filters[0].id = LZMA_FILTER_LZMA1EXT;
  } else {
    if (props.size() < 1 || props[0] > 40) return Err(Error::other("LZMA2 properties"));
    // Even values are powers of two and odd ones half as much again: 24 gives 2 << 23, which is 16
    // MiB, and 25 gives 3 << 23, which is 24 MiB. 40 stands for 4 GiB less one byte, so the cast
    // to 32 bits below loses nothing.
    const uint64_t dict = props[0] == 40 ? 0xFFFFFFFFull : uint64_t(2 | (props[0] & 1)) << (props[0] / 2 + 11);
    const uint64_t use = clamp_dictionary(dict, out_size);
    VELK_TRY(check_memory(use, "dictionary", limits));
    opt.dict_size = uint32_t(use);
    filters[0].id = LZMA_FILTER_LZMA2;
  }
  auto stream = std::make_unique<LzmaStream>(std::make_unique<StreamBuffer>(std::move(in), kPackBuffer), name,
                                             id == kLzma ? "unexpected end of LZMA input" : "unexpected end of LZMA2 input");
  // liblzma has limits of its own, such as lc + lp of at most 4, so properties that passed the
  // checks above can still be refused here.
  const lzma_ret rc = stream->start_raw(filters);
  if (rc == LZMA_MEM_ERROR) return Err(Error::other(fmt::format("{}: out of memory", name)));
  if (rc != LZMA_OK) return Err(Error::other(fmt::format("{} properties", name)));
  return std::unique_ptr<ReadStream>(std::move(stream));
}

// A branch converter or the delta filter, through liblzma.
Result<std::unique_ptr<ReadStream>, Error> filter_coder(uint64_t id, std::span<const uint8_t> props,
                                                        std::unique_ptr<ReadStream> in) {
  lzma_options_bcj bcj{};
  lzma_options_delta delta{};
  lzma_options_lzma stored{};
  stored.dict_size = 65536;
  // liblzma lists filters in encoding order and wants LZMA2 last, so the converter stands before
  // it. When decoding, data passes through LZMA2 first, which merely unwraps the stored chunks,
  // and then through the converter. The last row ends the list.
  lzma_filter filters[3] = {{LZMA_VLI_UNKNOWN, nullptr}, {LZMA_FILTER_LZMA2, &stored}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (id == kDelta) {
    if (props.size() != 1) return Err(Error::other("Delta properties"));
    delta.type = LZMA_DELTA_TYPE_BYTE;
    // The byte is the distance minus one: 0 means the byte just before, 255 means 256 bytes back.
    delta.dist = uint32_t(props[0]) + 1;
    filters[0] = {LZMA_FILTER_DELTA, &delta};
  } else {
    if (props.size() == 4) {
      bcj.start_offset = uint32_t(props[0]) | uint32_t(props[1]) << 8 | uint32_t(props[2]) << 16 |
                         uint32_t(props[3]) << 24;
    } else if (!props.empty()) {
      return Err(Error::other("branch converter properties"));
    }
    lzma_vli f = LZMA_VLI_UNKNOWN;
    switch (id) {
      case kX86: f = LZMA_FILTER_X86; break;
      case kPpc: f = LZMA_FILTER_POWERPC; break;
      case kIa64: f = LZMA_FILTER_IA64; break;
      case kArm: f = LZMA_FILTER_ARM; break;
      case kArmThumb: f = LZMA_FILTER_ARMTHUMB; break;
      case kSparc: f = LZMA_FILTER_SPARC; break;
#ifdef LZMA_FILTER_ARM64
      case kArm64: f = LZMA_FILTER_ARM64; break;
#endif
      default: return Err(Error::unsupported("BCJ_ARM64"));
    }
    filters[0] = {f, &bcj};
  }
  // StoredLzma2 adds the chunk headers that the LZMA2 decoder expects. Its end mark also tells a
  // branch converter that no more data follows, so that it lets go of the last bytes it was
  // holding back.
  auto stream = std::make_unique<LzmaStream>(std::make_unique<StreamBuffer>(std::make_unique<StoredLzma2>(std::move(in))),
                                             "filter", "unexpected end of filtered data");
  if (stream->start_raw(filters) != LZMA_OK) return Err(Error::other("filter properties"));
  return std::unique_ptr<ReadStream>(std::move(stream));
}

class FolderBuilder {
 public:
  FolderBuilder(std::shared_ptr<const SourceReader> source, const Description& d, const Folder& f,
                const Secret& password, const Limits& limits, KeyCache* keys)
      : source_(std::move(source)), d_(d), f_(f), password_(password), limits_(limits), keys_(keys) {
    // Inputs and outputs are numbered through the whole folder, and these are each coder's first
    // numbers. A BCJ2 coder with 4 inputs followed by an LZMA coder with 1 gives in_base_ 0, 4 and
    // out_base_ 0, 1.
    uint32_t in = 0, out = 0;
    for (const Coder& c : f.coders) {
      in_base_.push_back(in);
      out_base_.push_back(out);
      in += c.inputs;
      out += c.outputs;
    }
  }

  Result<std::unique_ptr<ReadStream>, Error> output(uint32_t out_index, size_t depth) {
    // Each bind pair followed adds one to depth. A chain in which no coder repeats stays below the
    // number of coders, so a larger depth proves a loop, which would otherwise recurse without
    // end.
    if (depth > f_.coders.size()) return Err(Error::other("a folder's coders are bound in a loop"));
    if (out_index >= f_.unpack_sizes.size()) return Err(Error::other("a folder's streams are inconsistent"));
    // Finds the coder that owns this output: the last one whose first output number is not above
    // out_index.
    size_t c = 0;
    while (c + 1 < f_.coders.size() && out_base_[c + 1] <= out_index) ++c;
    const Coder& coder = f_.coders[c];
    // Coders with several outputs are refused, since a reader delivers a single stream of bytes.
    if (coder.outputs != 1) return Err(Error::unsupported(method_text(coder.id)));
    std::vector<std::unique_ptr<ReadStream>> inputs;
    // Inputs are collected in their numbered order, which matters for BCJ2, whose four streams
    // have different roles.
    for (uint32_t j = 0; j < coder.inputs; ++j) {
      auto in = input(in_base_[c] + j, depth);
      if (!in) return Err(std::move(in).error());
      inputs.push_back(std::move(*in));
    }
    auto made = make_coder(coder, std::move(inputs), f_.unpack_sizes[out_index]);
    if (!made) return Err(std::move(made).error());
    // The cut matters most for AES, which works in blocks of 16: 100 bytes are stored as 112, and
    // the 12 bytes of padding must not reach the next coder. A coder that gives fewer bytes than
    // the header says fails here.
    return std::unique_ptr<ReadStream>(std::make_unique<SizedStream>(std::move(*made), f_.unpack_sizes[out_index]));
  }

 private:
  Result<std::unique_ptr<ReadStream>, Error> input(uint32_t in_index, size_t depth) {
    // An input is fed either by another coder's output, through a bind pair, or by a packed
    // stream. In a pair the first number is the input and the second the output, and output and
    // input call each other until packed streams are reached.
    for (const auto& [in, out] : f_.bind_pairs)
      if (in == in_index) return output(out, depth + 1);
    for (size_t k = 0; k < f_.packed_inputs.size(); ++k) {
      if (f_.packed_inputs[k] != in_index) continue;
      // The place in packed_inputs, not the input number, selects the stream: with first_pack 3,
      // the second packed input reads pack stream 4.
      const uint64_t pack = f_.first_pack + k;
      if (pack >= d_.pack_sizes.size()) return Err(Error::other("a folder's packed streams are missing"));
      return std::unique_ptr<ReadStream>(
          std::make_unique<PackReader>(source_, d_.pack_offsets[pack], d_.pack_sizes[pack]));
    }
    return Err(Error::other("a coder input is fed by nothing"));
  }

  Result<std::unique_ptr<ReadStream>, Error> make_coder(const Coder& coder,
                                                        std::vector<std::unique_ptr<ReadStream>> in,
                                                        uint64_t out_size) {
    const auto id = id_value(coder.id);
    if (!id) return Err(Error::unsupported(method_text(coder.id)));
    const bool one_input = coder.inputs == 1;
    // BCJ2 is handled before the test for a single input, as it is the one method here that takes
    // more.
    if (*id == kBcj2) {
      if (coder.inputs != 4) return Err(Error::other("BCJ2 takes four inputs"));
      return std::unique_ptr<ReadStream>(std::make_unique<Bcj2Stream>(std::move(in), out_size));
    }
    if (!one_input) return Err(Error::unsupported(method_text(coder.id)));
    std::unique_ptr<ReadStream> src = std::move(in[0]);
    switch (*id) {
      case kCopy: return src;
      case kLzma:
      case kLzma2: return lzma_coder(*id, coder.props, std::move(src), out_size, limits_);
      case kPpmd: {
        if (coder.props.size() < 5) return Err(Error::other("PPMd properties"));
        // One byte of order, then the memory size with its low byte first: 06 00 00 00 01 means
        // order 6 and 16 MiB.
        const unsigned order = coder.props[0];
        const uint32_t memory = uint32_t(coder.props[1]) | uint32_t(coder.props[2]) << 8 |
                                uint32_t(coder.props[3]) << 16 | uint32_t(coder.props[4]) << 24;
        if (order < Ppmd7Decoder::kMinOrder || order > Ppmd7Decoder::kMaxOrder || memory < Ppmd7Decoder::kMinMemory ||
            memory > Ppmd7Decoder::kMaxMemory)
          return Err(Error::other("PPMd properties"));
        VELK_TRY(check_memory(memory, "PPMd model", limits_));
        return std::unique_ptr<ReadStream>(std::make_unique<PpmdStream>(std::move(src), order, memory));
      }
      case kDeflate: return streams::deflate_stream(std::move(src));
      case kDeflate64: return streams::deflate64_stream(std::move(src));
      case kBzip2: return streams::bzip2_stream(std::move(src));
      case kZstd: {
        auto z = streams::zstd_stream(std::move(src));
        if (!z) return Err(Error::other("zstd: out of memory"));
        return z;
      }
      case kAes: return aes_coder(coder.props, std::move(src), password_, keys_);
      case kDelta:
      case kX86:
      case kPpc:
      case kIa64:
      case kArm:
      case kArmThumb:
      case kSparc:
#ifdef LZMA_FILTER_ARM64
      case kArm64:
#endif
        return filter_coder(*id, coder.props, std::move(src));
      default: return Err(Error::unsupported(method_text(coder.id)));
    }
  }

  std::shared_ptr<const SourceReader> source_;
  // These are references into the caller's objects, so the builder must not outlive the
  // open_folder call that creates it.
  const Description& d_;
  const Folder& f_;
  const Secret& password_;
  const Limits& limits_;
  KeyCache* keys_;
  std::vector<uint32_t> in_base_, out_base_;
};

}  // namespace

bool Folder::encrypted() const {
  return std::any_of(coders.begin(), coders.end(), [](const Coder& c) {
    // The size is compared first, because this form of std::equal reads as many bytes from kAesId
    // as the id has.
    return c.id.size() == 4 && std::equal(c.id.begin(), c.id.end(), std::begin(kAesId));
  });
}

std::optional<std::string_view> method_name(std::span<const uint8_t> id) {
  const auto v = id_value(id);
  // An empty id would read as 0, the value of kCopy, and so wrongly get the name COPY.
  if (!v || id.empty()) return std::nullopt;
  for (const MethodRow& row : kMethods)
    if (row.id == *v) return row.name;
  return std::nullopt;
}

// Names the methods in decoding order, from the first packed input to the final output, which is
// the opposite of the way FolderBuilder walks. LZMA2 data that was then encrypted gives
// "AES256_SHA256 LZMA2". Side branches, such as the other inputs of BCJ2, are not followed, and
// coders with an unknown id are left out of the text.
std::string folder_methods(const Folder& f) {
  if (f.coders.empty() || f.packed_inputs.empty()) return {};
  std::vector<uint32_t> in_base, out_base;
  uint32_t in = 0, out = 0;
  for (const Coder& c : f.coders) {
    in_base.push_back(in);
    out_base.push_back(out);
    in += c.inputs;
    out += c.outputs;
  }
  auto coder_of_input = [&](uint32_t index) {
    size_t c = 0;
    while (c + 1 < f.coders.size() && in_base[c + 1] <= index) ++c;
    return c;
  };
  std::string text;
  size_t c = coder_of_input(f.packed_inputs[0]);
  // The number of steps is bounded by the number of coders, so bind pairs that form a loop cannot
  // keep the walk going.
  for (size_t step = 0; step < f.coders.size(); ++step) {
    if (auto name = method_name(f.coders[c].id)) {
      if (!text.empty()) text += ' ';
      text += *name;
    }
    const auto next = std::find_if(f.bind_pairs.begin(), f.bind_pairs.end(),
                                   [&](const auto& bp) { return bp.second == out_base[c]; });
    // An output that no bind pair takes up is the folder's result, and the walk is complete.
    if (next == f.bind_pairs.end()) break;
    c = coder_of_input(next->first);
  }
  return text;
}

Result<std::unique_ptr<ReadStream>, Error> open_folder(std::shared_ptr<const SourceReader> source,
                                                       const Description& description, size_t folder,
                                                       const Secret& password, const Limits& limits,
                                                       unsigned threads, KeyCache* keys) {
  if (folder >= description.folders.size()) return Err(Error::other("no such folder"));
  const Folder& f = description.folders[folder];
  FolderBuilder builder(std::move(source), description, f, password, limits, keys);
  auto out = builder.output(f.main_output, 0);
  // threads only decides whether decoding moves to a thread of its own; it is not passed to the
  // coders. With threads at 1, or fewer than 1048576 bytes of output, the readers are returned as
  // they are and run on the caller's thread.
  if (!out || threads < 2 || f.unpack_size() < kAheadFrom) return out;
  auto ahead = std::make_unique<DecodeAhead>(std::move(*out));
  if (!ahead->start()) return Err(Error::other("no thread to decode on"));
  return std::unique_ptr<ReadStream>(std::move(ahead));
}

}  // namespace velk::archive::sevenzip
