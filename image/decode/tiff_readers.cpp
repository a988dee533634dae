/*
 * Turns the compressed bytes of a strip or tile into a plain byte stream, one reader class per
 * compression scheme behind a common pull interface. The caller asks for as many bytes as it has
 * room for, and each reader keeps its position, so a run, string or frame may stop at one read and
 * go on in the next. A count below the size asked for means the data ended or broke off; nullopt
 * means that a read failed with nothing to hand over. Readers hold a view of the input and not a
 * copy, so the bytes must outlive them.
 */
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "image/decode/internal/tiff_readers.h"

namespace velk::image::tiff_detail {
namespace {

class CopyReader final : public TiffStreamReader {
 public:
  explicit CopyReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  // Cannot fail: once the input is used up it returns 0. at_ never passes the size, so the
  // subtraction cannot wrap.
  std::optional<size_t> read(std::span<uint8_t> out) override {
    const size_t n = std::min(out.size(), bytes_.size() - at_);
    // The test keeps memcpy from being called with the null pointer an empty span may have.
    if (n) std::memcpy(out.data(), bytes_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

// Each table entry is a string stored as the code of its prefix plus one last byte, with its
// length and first byte kept beside it so that neither needs a walk along the chain. Codes 0 to
// 255 stand for themselves, 256 clears, 257 ends, and new entries start at 258.
class LzwReader final : public TiffStreamReader {
 public:
  // The bit order is told from the leading clear code: 256 in nine bits, low bit first, gives a
  // zero byte and then a byte with its lowest bit set, while high bit first it gives 0x80.
  explicit LzwReader(std::span<const uint8_t> bytes)
      : bytes_(bytes), lsb_first_(bytes.size() >= 2 && bytes[0] == 0 && (bytes[1] & 1) != 0) {
    for (int i = 0; i < 256; ++i) {
      prefix_[i] = 0;
      suffix_[i] = first_[i] = uint8_t(i);
      length_[i] = 1;
    }
    reset();
  }

  std::optional<size_t> read(std::span<uint8_t> out) override {
    ++generation_;
    size_t n = 0;
    // The tail of a string cut by the previous read goes out first. The loop below runs only if
    // output room is left, hence only once the tail is drained, so emit may reuse pending_.
    if (pending_at_ < pending_end_) {
      const size_t k = std::min(out.size(), pending_end_ - pending_at_);
      std::memcpy(out.data(), pending_ + pending_at_, k);
      pending_at_ += k;
      n += k;
    }
    while (n < out.size() && !ended_) {
      const int code = next_code();
      // Running out of bits counts as a normal end, the same as the end code.
      if (code < 0 || code == kEnd) {
        ended_ = true;
        break;
      }
      if (code == kClear) {
        reset();
        continue;
      }
      // The first code after a clear has no predecessor, so it adds no entry and must be a plain
      // byte.
      if (old_ < 0) {
        if (code > 255) return fail(n);
        placed(code, n);
        out[n++] = uint8_t(code);
        old_ = code;
        continue;
      }
      // head is the first byte of the current string. A code equal to next_ names the entry about
      // to be made, which is the previous string plus its own first byte: after 65, code 258 gives
      // head 65 and the string 65 65.
      uint8_t head;
      if (code < next_) head = first_[code];
      else if (code == next_) head = first_[old_];
      else return fail(n);
      // With all 4096 entries taken nothing more is added, and decoding goes on with the table as
      // it is until a clear code.
      const int added = next_ < kTableSize ? next_ : -1;
      if (added >= 0) {
        prefix_[next_] = uint16_t(old_);
        suffix_[next_] = head;
        first_[next_] = first_[old_];
        length_[next_] = uint16_t(length_[old_] + 1);
        ++next_;
        // High bit first, the width grows one entry early: from 9 to 10 bits when next_ reaches
        // 511, against 512 for low bit first. It stays at 12 after that.
        const int limit = (1 << width_) - (lsb_first_ ? 0 : 1);
        if (next_ >= limit && width_ < 12) ++width_;
      }
      const size_t at = n;
      const bool whole = emit(code, out, n);
      // The new entry is the previous string and the first byte of this one,
      // which now stand together in `out`.
      if (whole && added >= 0 && seen_[old_] == generation_) placed(added, where_[old_]);
      if (whole) placed(code, at);
      old_ = code;
    }
    // Repeats the failure on later reads, after the read that met the bad code has returned the
    // bytes it had.
    if (n == 0 && failed_) return std::nullopt;
    return n;
  }

 private:
  static constexpr int kClear = 256, kEnd = 257, kTableSize = 4096;
  static constexpr size_t kShortCopy = 16;

  // Old entries stay in the arrays but are out of reach, as codes above next_ are refused. The new
  // generation also voids their recorded places in the output.
  void reset() {
    ++generation_;
    next_ = 258;
    width_ = 9;
    old_ = -1;
  }

  std::optional<size_t> fail(size_t produced) {
    ended_ = failed_ = true;
    if (produced == 0) return std::nullopt;
    return produced;
  }

  // The next code, or -1 when the data has fewer bits than the width.
  int next_code() {
    // Eight bytes must remain because the load reads all eight, even though only take of them are
    // consumed.
    if (std::endian::native == std::endian::little && count_ < width_ && bytes_.size() - at_ >= 8) {
      // As many whole bytes as the bit buffer takes, in one load.
      uint64_t word;
      std::memcpy(&word, bytes_.data() + at_, 8);
      // count_ is at most 11 here, so take is 6 or 7 and the shifts below stay under 64. With 3
      // bits held, 7 bytes are taken and count_ becomes 59.
      const int take = (63 - count_) / 8;
      if (lsb_first_) {
        // Bytes beyond take are masked off, since the next refill ORs into those positions and
        // needs them zero.
        bits_ |= (word & (~uint64_t(0) >> (64 - 8 * take))) << count_;
      } else {
        word = __builtin_bswap64(word);
        bits_ = (bits_ << (8 * take)) | (word >> (64 - 8 * take));
      }
      at_ += size_t(take);
      count_ += 8 * take;
    }
    // Byte by byte for the last few bytes of input, or on a big-endian machine.
    while (count_ < width_) {
      if (at_ >= bytes_.size()) return -1;
      const uint64_t byte = bytes_[at_++];
      bits_ = lsb_first_ ? bits_ | byte << count_ : bits_ << 8 | byte;
      count_ += 8;
    }
    int code;
    if (lsb_first_) {
      code = int(bits_ & ((1u << width_) - 1));
      bits_ >>= width_;
    } else {
      // Codes already used are left above count_ in this order, so the mask is needed to drop
      // them.
      code = int((bits_ >> (count_ - width_)) & ((1u << width_) - 1));
    }
    count_ -= width_;
    return code;
  }

  void placed(int code, size_t at) {
    where_[code] = uint32_t(at);
    seen_[code] = generation_;
  }

  // Writes the string of `code` at out[n], what does not fit into the
  // pending buffer; true when it went into `out` whole. A string already
  // written earlier in this call is copied from there.
  bool emit(int code, std::span<uint8_t> out, size_t& n) {
    const size_t length = length_[code];
    const size_t room = out.size() - n;
    if (length <= room && seen_[code] == generation_) {
      uint8_t* dst = out.data() + n;
      const uint8_t* src = out.data() + where_[code];
      // Most strings are short: one fixed 16-byte move (loaded whole before
      // it is stored, so an overlap with the string is harmless) where the
      // output has room for it; what it writes past the string is written
      // again by the strings that follow.
      if (length <= kShortCopy && out.size() - n >= kShortCopy) std::memmove(dst, src, kShortCopy);
      else std::memcpy(dst, src, length);
      n += length;
      return true;
    }
    // The chain yields the string from its last byte to its first, so it is written backwards, and
    // one that does not fit is built whole in pending_ first.
    uint8_t* dst = length <= room ? out.data() + n : pending_;
    for (size_t i = length; i-- > 0;) {
      dst[i] = suffix_[code];
      code = prefix_[code];
    }
    if (length <= room) {
      n += length;
      return true;
    }
    // For a string of 5 with room for 3, three bytes go out now and pending_ keeps bytes 3 and 4
    // for the next read.
    std::memcpy(out.data() + n, pending_, room);
    n += room;
    pending_at_ = room;
    pending_end_ = length;
    return false;
  }

  std::span<const uint8_t> bytes_;
  bool lsb_first_;
  size_t at_ = 0;
  uint64_t bits_ = 0;
  int count_ = 0;
  int next_ = 258, width_ = 9, old_ = -1;
  bool ended_ = false, failed_ = false;
  uint16_t prefix_[kTableSize];
  uint8_t suffix_[kTableSize];
  uint8_t first_[kTableSize];
  uint16_t length_[kTableSize];
  // Large enough for the longest string: an entry is one byte longer than its prefix, and there
  // are fewer than 4096 entries to chain.
  uint8_t pending_[kTableSize];
  // Where each code's string was last written in the current read's output,
  // valid while seen_ holds the current generation (a read or a reset).
  uint32_t where_[kTableSize];
  // Zero matches no live generation, because the constructor's reset has already moved the counter
  // to 1.
  uint32_t seen_[kTableSize] = {};
  uint32_t generation_ = 0;
  size_t pending_at_ = 0, pending_end_ = 0;
};

class DeflateReader final : public TiffStreamReader {
 public:
  explicit DeflateReader(std::span<const uint8_t> bytes) {
    // zlib takes a non-const pointer here but only reads through it.
    stream_.next_in = const_cast<Bytef*>(bytes.data());
    stream_.avail_in = 0;
    rest_ = bytes.size();
    ok_ = inflateInit(&stream_) == Z_OK;
  }
  ~DeflateReader() override {
    if (ok_) inflateEnd(&stream_);
  }
  std::optional<size_t> read(std::span<uint8_t> out) override {
    if (!ok_) return std::nullopt;
    size_t n = 0;
    while (n < out.size() && !ended_) {
      // avail_in is narrower than size_t, so large input is granted in portions. next_in is left
      // alone, as inflate has advanced it to the start of the next portion.
      if (stream_.avail_in == 0 && rest_ > 0) {
        const size_t k = std::min<size_t>(rest_, std::numeric_limits<uInt>::max());
        stream_.avail_in = uInt(k);
        rest_ -= k;
      }
      const size_t want = std::min<size_t>(out.size() - n, std::numeric_limits<uInt>::max());
      stream_.next_out = out.data() + n;
      stream_.avail_out = uInt(want);
      const int rc = inflate(&stream_, Z_NO_FLUSH);
      n += want - stream_.avail_out;
      if (rc == Z_STREAM_END) ended_ = true;
      else if (rc == Z_BUF_ERROR && stream_.avail_in == 0 && rest_ == 0) ended_ = true;
      else if (rc != Z_OK) {
        ended_ = true;
        if (n == 0) return std::nullopt;
      }
    }
    return n;
  }

 private:
  z_stream stream_{};
  size_t rest_ = 0;
  bool ok_ = false, ended_ = false;
};

// Run state lives in the fields, so a run may span reads: with 5 repeats due and room for 2, the
// other 3 wait for the next call.
class PackBitsReader final : public TiffStreamReader {
 public:
  explicit PackBitsReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  std::optional<size_t> read(std::span<uint8_t> out) override {
    size_t n = 0;
    while (n < out.size()) {
      if (repeat_ > 0) {
        const size_t k = std::min(out.size() - n, repeat_);
        std::memset(out.data() + n, value_, k);
        n += k, repeat_ -= k;
        continue;
      }
      if (literal_ > 0) {
        const size_t k = std::min({out.size() - n, literal_, bytes_.size() - at_});
        // Room and literal_ are both above zero here, so k is 0 only when the input ends inside a
        // literal run.
        if (k == 0) {
          literal_ = 0;
          break;
        }
        std::memcpy(out.data() + n, bytes_.data() + at_, k);
        n += k, at_ += k, literal_ -= k;
        continue;
      }
      if (at_ >= bytes_.size()) break;
      const uint8_t header = bytes_[at_++];
      // Header 2 announces 3 literal bytes and header 254 repeats the next byte 3 times. Header
      // 128 does neither and is skipped.
      if (header < 128) {
        literal_ = size_t(header) + 1;
      } else if (header > 128) {
        if (at_ >= bytes_.size()) break;
        value_ = bytes_[at_++];
        repeat_ = 257 - size_t(header);
      }
    }
    return n;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0, literal_ = 0, repeat_ = 0;
  uint8_t value_ = 0;
};

class XzReader final : public TiffStreamReader {
 public:
  XzReader(std::span<const uint8_t> bytes, uint64_t memory_limit) {
    // A stream that needs more than memory_limit makes lzma_code return an error, which read
    // handles like damaged data.
    ok_ = lzma_stream_decoder(&stream_, memory_limit, 0) == LZMA_OK;
    stream_.next_in = bytes.data();
    stream_.avail_in = bytes.size();
  }
  // Needs no check of ok_, since LZMA_STREAM_INIT leaves a state that lzma_end accepts even if the
  // decoder was not set up.
  ~XzReader() override { lzma_end(&stream_); }
  std::optional<size_t> read(std::span<uint8_t> out) override {
    if (!ok_) return std::nullopt;
    size_t n = 0;
    while (n < out.size() && !ended_) {
      stream_.next_out = out.data() + n;
      stream_.avail_out = out.size() - n;
      // LZMA_FINISH is right from the first call because the whole input was handed over in the
      // constructor.
      const lzma_ret rc = lzma_code(&stream_, LZMA_FINISH);
      n = out.size() - stream_.avail_out;
      if (rc == LZMA_STREAM_END) ended_ = true;
      else if (rc != LZMA_OK) {
        ended_ = true;
        if (n == 0) return std::nullopt;
      }
    }
    return n;
  }

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
  bool ok_ = false, ended_ = false;
};

class ZstdReader final : public TiffStreamReader {
 public:
  explicit ZstdReader(std::span<const uint8_t> bytes) : context_(ZSTD_createDStream()), in_{bytes.data(), bytes.size(), 0} {}
  ~ZstdReader() override { ZSTD_freeDStream(context_); }
  std::optional<size_t> read(std::span<uint8_t> out) override {
    if (!context_) return std::nullopt;
    ZSTD_outBuffer o{out.data(), out.size(), 0};
    while (o.pos < o.size && !ended_) {
      const size_t before_in = in_.pos, before_out = o.pos;
      const size_t rc = ZSTD_decompressStream(context_, &o, &in_);
      if (ZSTD_isError(rc)) {
        ended_ = true;
        if (o.pos == 0) return std::nullopt;
      } else if (in_.pos == in_.size && o.pos < o.size && (rc == 0 || (before_in == in_.pos && before_out == o.pos))) {
        ended_ = true;  // every frame done, or a cut frame that makes no more progress
      }
    }
    return o.pos;
  }

 private:
  ZSTD_DStream* context_;
  ZSTD_inBuffer in_;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<TiffStreamReader> copy_reader(std::span<const uint8_t> bytes) {
  return std::make_unique<CopyReader>(bytes);
}
std::unique_ptr<TiffStreamReader> lzw_reader(std::span<const uint8_t> bytes) {
  return std::make_unique<LzwReader>(bytes);
}
std::unique_ptr<TiffStreamReader> deflate_reader(std::span<const uint8_t> bytes) {
  return std::make_unique<DeflateReader>(bytes);
}
std::unique_ptr<TiffStreamReader> packbits_reader(std::span<const uint8_t> bytes) {
  return std::make_unique<PackBitsReader>(bytes);
}
// The only factory with a limit, which goes unchanged to the xz decoder.
std::unique_ptr<TiffStreamReader> xz_reader(std::span<const uint8_t> bytes, uint64_t memory_limit) {
  return std::make_unique<XzReader>(bytes, memory_limit);
}
std::unique_ptr<TiffStreamReader> zstd_reader(std::span<const uint8_t> bytes) {
  return std::make_unique<ZstdReader>(bytes);
}

}  // namespace velk::image::tiff_detail
