/*
 * Decodes a Deflate64 stream on demand: the caller asks for bytes, and the decoder runs until the
 * span is full or the last block has ended. Input passes through a bit buffer that feeds both
 * plain fields and the Huffman decoder. A block header selects stored bytes, the fixed code tables
 * or tables sent with the block. Decoded bytes go to the caller and also into a 64 KiB ring that
 * later matches copy from. The state, the tables and any unfinished run or match live in the
 * object, so a read may stop at any byte and the next one resumes there.
 */
#include "archive/internal/zip_deflate64.h"

#include <cstring>

namespace velk::archive::zip {

namespace {

// A power of two, so that positions wrap with a mask. It is also the farthest distance: 49153 plus
// 14 extra bits, 16383, makes 65536.
constexpr uint32_t kWindow = 65536;
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
// The last length code has base 3 and 16 extra bits, so a match can be 3 to 65538 bytes long,
// longer than the window itself.
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr uint32_t kDistBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
                                    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr uint8_t kCodeOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

ArchiveError invalid() { return ArchiveError::corrupt("invalid deflate64"); }

// Builds a canonical code from its lengths; false when over-subscribed.
template <class H>
bool build(H& h, const uint8_t* lengths, size_t n) {
  h.count.fill(0);
  for (size_t i = 0; i < n; ++i) h.count[lengths[i]]++;
  // Length 0 marks an unused symbol, which must take up no code space.
  h.count[0] = 0;
  // Counts the codes still free at each length: three codes of length 1 give 2 - 3 = -1 and fail.
  // An incomplete code passes, and decode() fails on the bit patterns it leaves unassigned.
  int left = 1;
  for (int len = 1; len < 16; ++len) {
    left <<= 1;
    left -= h.count[len];
    if (left < 0) return false;
  }
  // Sorts symbols by length, then by value. Lengths {2, 1, 3, 3} give the offsets 0, 1, 2 for
  // lengths 1, 2, 3 and the symbol order 1, 0, 2, 3.
  uint16_t offs[16] = {};
  for (int len = 1; len < 15; ++len) offs[len + 1] = uint16_t(offs[len] + h.count[len]);
  for (size_t i = 0; i < n; ++i)
    if (lengths[i] != 0) h.symbol[offs[lengths[i]]++] = uint16_t(i);
  return true;
}

}  // namespace

Deflate64Reader::Deflate64Reader(std::unique_ptr<ByteStream> in)
    : in_(std::move(in)), buf_(65536), window_(kWindow) {}

// Takes n bits, lowest first. Callers ask for at most 16, so the buffer holds at most 23 bits.
// With n = 0 it returns 0 and reads no input, which codes without extra bits rely on.
ArchiveResult<uint32_t> Deflate64Reader::bits(unsigned n) {
  while (bit_count_ < n) {
    if (buf_pos_ == buf_len_) {
      auto got = in_->read(buf_);
      if (!got) return Err(std::move(got).error());
      if (*got == 0) return Err(ArchiveError::corrupt("incomplete deflate64 stream"));
      buf_pos_ = 0;
      buf_len_ = *got;
    }
    bit_buf_ |= uint64_t(buf_[buf_pos_++]) << bit_count_;
    bit_count_ += 8;
  }
  const uint32_t v = uint32_t(bit_buf_ & ((uint64_t(1) << n) - 1));
  bit_buf_ >>= n;
  bit_count_ -= n;
  return v;
}

// Walks the canonical code bit by bit: first is the lowest code of the current length, index the
// place of its symbol. With lengths {2, 1, 3, 3}, bits 1, 0 miss at length 1, then make code 2,
// equal to first, and select symbol[1], which is 0.
ArchiveResult<int> Deflate64Reader::decode(const Huffman& h) {
  int code = 0, first = 0, index = 0;
  for (int len = 1; len < 16; ++len) {
    auto b = bits(1);
    if (!b) return Err(std::move(b).error());
    code |= int(*b);
    const int count = h.count[len];
    if (code - count < first) return int(h.symbol[index + (code - first)]);
    index += count;
    first += count;
    first <<= 1;
    code <<= 1;
  }
  return Err(invalid());
}

ArchiveResult<void> Deflate64Reader::read_dynamic_tables() {
  auto hlit = bits(5), hdist = bits(5), hclen = bits(4);
  if (!hlit || !hdist || !hclen) return Err(ArchiveError::corrupt("incomplete deflate64 stream"));
  const unsigned nlen = *hlit + 257, ndist = *hdist + 1, ncode = *hclen + 4;
  if (nlen > 286) return Err(invalid());
  // Large enough for the 286 + 32 = 318 lengths that can be sent.
  uint8_t lengths[320] = {};
  for (unsigned i = 0; i < ncode; ++i) {
    auto v = bits(3);
    if (!v) return Err(std::move(v).error());
    lengths[kCodeOrder[i]] = uint8_t(*v);
  }
  Huffman code_lengths;
  if (!build(code_lengths, lengths, 19)) return Err(invalid());
  std::memset(lengths, 0, sizeof lengths);
  unsigned i = 0;
  // Literal and distance lengths form one sequence, so a repeat may cross the border at nlen but
  // not the end.
  while (i < nlen + ndist) {
    auto sym = decode(code_lengths);
    if (!sym) return Err(std::move(sym).error());
    if (*sym < 16) {
      lengths[i++] = uint8_t(*sym);
      continue;
    }
    uint8_t value = 0;
    unsigned repeat = 0;
    if (*sym == 16) {
      if (i == 0) return Err(invalid());
      value = lengths[i - 1];
      auto r = bits(2);
      if (!r) return Err(std::move(r).error());
      repeat = 3 + *r;
    } else if (*sym == 17) {
      auto r = bits(3);
      if (!r) return Err(std::move(r).error());
      repeat = 3 + *r;
    } else {
      auto r = bits(7);
      if (!r) return Err(std::move(r).error());
      repeat = 11 + *r;
    }
    if (i + repeat > nlen + ndist) return Err(invalid());
    while (repeat--) lengths[i++] = value;
  }
  // Symbol 256 ends a block; without a code for it the block could never finish.
  if (lengths[256] == 0) return Err(invalid());
  if (!build(lit_, lengths, nlen) || !build(dist_, lengths + nlen, ndist)) return Err(invalid());
  return {};
}

void Deflate64Reader::put(uint8_t b, std::span<uint8_t> out, size_t& o) {
  out[o++] = b;
  window_[window_pos_] = b;
  window_pos_ = (window_pos_ + 1) & (kWindow - 1);
  ++produced_;
}

ArchiveResult<size_t> Deflate64Reader::read(std::span<uint8_t> out) {
  size_t o = 0;
  while (o < out.size()) {
    if (copy_left_ > 0) {
      // Goes byte by byte because a match may overlap its own output: with distance 1, each put()
      // stores the byte that the next step reads. What does not fit in out stays in copy_left_ for
      // the next call.
      while (copy_left_ > 0 && o < out.size()) {
        put(window_[(window_pos_ - copy_dist_) & (kWindow - 1)], out, o);
        --copy_left_;
      }
      continue;
    }
    switch (state_) {
      case State::Done: return o;
      case State::Header: {
        if (last_block_) {
          state_ = State::Done;
          break;
        }
        auto head = bits(3);
        if (!head) return Err(std::move(head).error());
        last_block_ = (*head & 1) != 0;
        const uint32_t type = *head >> 1;
        if (type == 0) {
          // Stored data starts on a byte border. Input is loaded in whole bytes, so bit_count_ % 8
          // is the unread rest of the current byte. The shift must come before the count changes.
          bit_buf_ >>= bit_count_ % 8;
          bit_count_ -= bit_count_ % 8;
          auto len = bits(16);
          if (!len) return Err(std::move(len).error());
          auto nlen = bits(16);
          if (!nlen) return Err(std::move(nlen).error());
          if ((*len ^ 0xFFFF) != *nlen) return Err(invalid());
          stored_left_ = *len;
          state_ = State::Stored;
        } else if (type == 1) {
          uint8_t lengths[320];
          std::memset(lengths, 8, 144);
          std::memset(lengths + 144, 9, 112);
          std::memset(lengths + 256, 7, 24);
          std::memset(lengths + 280, 8, 8);
          std::memset(lengths + 288, 5, 32);
          // The fixed lengths fill the code space exactly, so neither build can fail. Symbols 286
          // and 287 get codes too, but are refused later by li >= 29.
          build(lit_, lengths, 288);
          build(dist_, lengths + 288, 32);
          state_ = State::Codes;
        } else if (type == 2) {
          VELK_TRY(read_dynamic_tables());
          state_ = State::Codes;
        } else {
          return Err(invalid());
        }
        break;
      }
      case State::Stored: {
        while (stored_left_ > 0 && o < out.size()) {
          auto b = bits(8);
          if (!b) return Err(std::move(b).error());
          put(uint8_t(*b), out, o);
          --stored_left_;
        }
        if (stored_left_ == 0) state_ = State::Header;
        break;
      }
      case State::Codes: {
        auto sym = decode(lit_);
        if (!sym) return Err(std::move(sym).error());
        if (*sym < 256) {
          put(uint8_t(*sym), out, o);
        } else if (*sym == 256) {
          state_ = State::Header;
        } else {
          const int li = *sym - 257;
          if (li >= 29) return Err(invalid());
          auto extra = bits(kLengthExtra[li]);
          if (!extra) return Err(std::move(extra).error());
          const uint32_t length = kLengthBase[li] + *extra;
          auto dsym = decode(dist_);
          if (!dsym) return Err(std::move(dsym).error());
          if (*dsym >= 32) return Err(invalid());
          auto dextra = bits(kDistExtra[*dsym]);
          if (!dextra) return Err(std::move(dextra).error());
          const uint32_t dist = kDistBase[*dsym] + *dextra;
          // A match must not reach back past the first byte produced, where the ring holds no
          // output yet.
          if (dist > kWindow || dist > produced_) return Err(invalid());
          // The copy itself runs at the top of the loop, which checks the room left in out.
          copy_left_ = length;
          copy_dist_ = dist;
        }
        break;
      }
    }
  }
  return o;
}

}  // namespace velk::archive::zip
