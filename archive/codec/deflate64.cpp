/*
 * Decodes a deflate64 stream on demand: read drains a ring buffer, and when nothing waits there,
 * decode_ahead runs the block state machine until 64 KiB are ready or the stream ends. A block
 * header selects stored bytes, the fixed codes or codes sent with the block, and the step for that
 * mode writes into the ring, which serves as both history and output queue. Stored runs and
 * matches can pause when enough is waiting and go on later from the counters in State. A failure
 * is kept, and bytes decoded before it are delivered first.
 */
#include "archive/codec/deflate64.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "archive/codec/internal/input_buffer.h"

namespace velk::archive {
namespace {

using codec_internal::InputBuffer;

constexpr const char* kInvalid = "invalid deflate64";
constexpr const char* kIncomplete = "incomplete deflate64 stream";

// The output ring holds the 64 KiB of history plus what is decoded but not yet
// handed out, which stays below kAhead.
constexpr uint32_t kRingSize = uint32_t(1) << 17;
constexpr uint32_t kRingMask = kRingSize - 1;
// 65536 bytes of history plus at most 65536 waiting bytes exactly fill the ring of 131072, so a
// write does not hit a byte that is still needed.
constexpr uint32_t kAhead = uint32_t(1) << 16;
constexpr uint32_t kMaxDistance = uint32_t(1) << 16;

// Symbol 257 is index 0. Symbol 265, index 8, means 11 plus one extra bit, so 11 or 12; the last
// entry takes 16 extra bits and reaches 3 + 65535 = 65538.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr uint32_t kDistanceBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                        49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                        2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t kDistanceExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                        7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

static_assert(std::endian::native == std::endian::little, "the bit reader loads little-endian words");

// A canonical Huffman code as a lookup table: `primary` bits index the first
// level; longer codes go through a second level of 15 - primary bits.
// An entry is symbol | length << 16, or kLink | offset of the second level;
// 0 marks a bit pattern that is no code.
class HuffmanTable {
 public:
  static constexpr uint32_t kLink = uint32_t(1) << 31;

  // Takes lengths from 0 (unused symbol) to 15. An incomplete code is accepted: its unused
  // patterns stay 0 and fail only when the input contains one.
  bool build(const uint8_t* lengths, unsigned count, unsigned primary) {
    primary_ = primary;
    unsigned per_length[16] = {};
    for (unsigned i = 0; i < count; ++i) per_length[lengths[i]]++;
    per_length[0] = 0;
    int left = 1;
    for (unsigned len = 1; len <= 15; ++len) {
      // `left` counts the codes still free at this length. Three codes of length 1 give 2 - 3 =
      // -1.
      left = left * 2 - int(per_length[len]);
      if (left < 0) return false;  // over-subscribed
    }
    uint32_t next[16] = {};
    uint32_t code = 0;
    for (unsigned len = 1; len <= 15; ++len) {
      // Lengths 2, 1, 3, 3 give the first codes 0, 10 and 110 for lengths 1, 2 and 3.
      code = (code + per_length[len - 1]) << 1;
      next[len] = code;
    }
    const uint32_t first_size = uint32_t(1) << primary;
    const uint32_t second_size = uint32_t(1) << (15 - primary);
    entries_.assign(first_size, 0);
    for (unsigned sym = 0; sym < count; ++sym) {
      const unsigned len = lengths[sym];
      if (len == 0) continue;
      // Codes are sent highest bit first but the bit buffer hands out the lowest first, so the
      // index needs the code reversed.
      const uint32_t reversed = reverse(next[len]++, len);
      const uint32_t entry = sym | uint32_t(len) << 16;
      if (len <= primary) {
        // Every index whose low bits equal the code gets the entry: a 3-bit code fills 128 of 1024
        // slots.
        for (uint32_t i = reversed; i < first_size; i += uint32_t(1) << len) entries_[i] = entry;
        continue;
      }
      const uint32_t prefix = reversed & (first_size - 1);
      if ((entries_[prefix] & kLink) == 0) {
        // The offset is taken before the resize, which puts the new level exactly there; a pointer
        // would break when the vector moves its entries.
        entries_[prefix] = kLink | uint32_t(entries_.size());
        entries_.resize(entries_.size() + second_size, 0);
      }
      const uint32_t base = entries_[prefix] & 0xFFFF;
      for (uint32_t i = reversed >> primary; i < second_size; i += uint32_t(1) << (len - primary))
        entries_[base + i] = entry;
    }
    return true;
  }

  // The entry for the next 15 bits of `bits` (lowest bit first).
  uint32_t lookup(uint64_t bits) const {
    uint32_t e = entries_[bits & ((uint32_t(1) << primary_) - 1)];
    if (e & kLink) e = entries_[(e & 0xFFFF) + ((bits >> primary_) & ((uint32_t(1) << (15 - primary_)) - 1))];
    return e;
  }

 private:
  static uint32_t reverse(uint32_t code, unsigned len) {
    uint32_t r = 0;
    for (unsigned i = 0; i < len; ++i, code >>= 1) r = (r << 1) | (code & 1);
    return r;
  }
  std::vector<uint32_t> entries_;
  unsigned primary_ = 0;
};

}  // namespace

struct Deflate64Decoder::State {
  enum class Mode { kBlockHeader, kStored, kCodes, kDone, kFailed };

  explicit State(ByteSource& input) : in(input), ring(new uint8_t[kRingSize]) {
    uint8_t lengths[288 + 32];
    std::fill(lengths, lengths + 144, 8);
    std::fill(lengths + 144, lengths + 256, 9);
    std::fill(lengths + 256, lengths + 280, 7);
    std::fill(lengths + 280, lengths + 288, 8);
    std::fill(lengths + 288, lengths + 320, 5);
    fixed_literals.build(lengths, 288, 10);
    fixed_distances.build(lengths + 288, 32, 8);
  }

  // ---- bits ----
  void refill() {
    if (in.held() >= 8) {
      uint64_t word;
      std::memcpy(&word, in.data(), 8);
      // All eight bytes are merged, but only those that fit whole are counted: with 20 bits held,
      // 5 bytes go in and make 60. The surplus bits above bitcount do no harm, since the next
      // refill merges the same bits at the same place.
      bitbuf |= word << bitcount;
      const unsigned bytes = (63 - bitcount) >> 3;
      in.consume(bytes);
      bitcount += bytes * 8;
      return;
    }
    while (bitcount <= 56) {
      bitbuf |= uint64_t(in.byte()) << bitcount;
      bitcount += 8;
    }
  }
  uint32_t bits(unsigned n) {  // n <= 16
    if (bitcount < n) refill();
    const uint32_t v = uint32_t(bitbuf & ((uint64_t(1) << n) - 1));
    bitbuf >>= n;
    bitcount -= n;
    return v;
  }
  // True when bits past the end of the input have been used.
  bool ran_out() const { return in.overrun() != 0 && in.overrun() * 8 > bitcount; }
  // The next symbol of `table`, or -1 for a pattern that is no code.
  int symbol(const HuffmanTable& table) {
    if (bitcount < 15) refill();
    const uint32_t e = table.lookup(bitbuf);
    const unsigned len = (e >> 16) & 31;
    if (len == 0) return -1;
    bitbuf >>= len;
    bitcount -= len;
    return int(e & 0xFFFF);
  }

  Result<void, CodecError> fail(const char* text) {
    mode = Mode::kFailed;
    error = in.source_error() ? *in.source_error() : CodecError{text};
    return Err(error);
  }
  // Near the end the buffer may hold bits past the input, so a bad pattern that used them means a
  // cut-off stream. With 2 such bytes and 15 bits left, one of their 16 bits has been used.
  Result<void, CodecError> fail_damaged() { return fail(ran_out() ? kIncomplete : kInvalid); }

  // ---- blocks ----
  Result<void, CodecError> block_header() {
    // The flag belongs to the block that has just ended, so the stream is over before any new bits
    // are read.
    if (final_block) {
      mode = Mode::kDone;
      return {};
    }
    final_block = bits(1) != 0;
    switch (bits(2)) {
      case 0: {
        // Input enters the buffer in whole bytes, so bitcount modulo 8 is the rest of the current
        // byte: of 29 bits, 5 are dropped.
        bits(bitcount & 7);
        const uint32_t len = bits(16);
        const uint32_t nlen = bits(16);
        if (ran_out()) return fail(kIncomplete);
        // The second number is the complement of the first: 0x0005 goes with 0xFFFA.
        if ((len ^ nlen) != 0xFFFF) return fail(kInvalid);
        stored_left = len;
        mode = Mode::kStored;
        return {};
      }
      case 1:
        literals = &fixed_literals;
        distances = &fixed_distances;
        mode = Mode::kCodes;
        return {};
      case 2:
        return dynamic_tables();
      default:
        return ran_out() ? fail(kIncomplete) : fail(kInvalid);
    }
  }

  Result<void, CodecError> dynamic_tables() {
    // The counts are at most 288 and 32, which is what `lengths` has room for.
    const unsigned nlit = bits(5) + 257;
    const unsigned ndist = bits(5) + 1;
    const unsigned nclen = bits(4) + 4;
    uint8_t clen[19] = {};
    for (unsigned i = 0; i < nclen; ++i) clen[kCodeLengthOrder[i]] = uint8_t(bits(3));
    if (ran_out()) return fail(kIncomplete);
    HuffmanTable clt;
    if (!clt.build(clen, 19, 7)) return fail(kInvalid);
    uint8_t lengths[288 + 32] = {};
    const unsigned total = nlit + ndist;
    // Both sets of lengths form one run, so a repeat may cross from the literals into the
    // distances.
    for (unsigned i = 0; i < total;) {
      const int sym = symbol(clt);
      if (sym < 0 || ran_out()) return fail_damaged();
      if (sym < 16) {
        lengths[i++] = uint8_t(sym);
        continue;
      }
      unsigned repeat;
      uint8_t value = 0;
      if (sym == 16) {
        if (i == 0) return fail(kInvalid);
        value = lengths[i - 1];
        repeat = 3 + bits(2);
      } else if (sym == 17) {
        repeat = 3 + bits(3);
      } else {
        repeat = 11 + bits(7);
      }
      if (repeat > total - i) return fail(kInvalid);
      std::fill(lengths + i, lengths + i + repeat, value);
      i += repeat;
    }
    if (ran_out()) return fail(kIncomplete);
    // Without a code for 256 the block could not end.
    if (lengths[256] == 0) return fail(kInvalid);
    if (!dynamic_literals.build(lengths, nlit, 10) || !dynamic_distances.build(lengths + nlit, ndist, 8))
      return fail(kInvalid);
    literals = &dynamic_literals;
    distances = &dynamic_distances;
    mode = Mode::kCodes;
    return {};
  }

  void put(uint8_t b) {
    ring[position & kRingMask] = b;
    ++position;
    ++pending;
  }

  void copy_match(uint32_t n) {
    match_left -= n;
    pending += n;
    while (n != 0) {
      const uint32_t dst = uint32_t(position) & kRingMask;
      const uint32_t src = uint32_t(position - match_distance) & kRingMask;
      const uint32_t chunk = std::min({n, kRingSize - dst, kRingSize - src});
      if (match_distance >= chunk) {
        std::memcpy(ring.get() + dst, ring.get() + src, chunk);
      } else {
        // Source and destination overlap here, and each byte copied must be visible to the ones
        // after it: distance 2 after "ab" gives "ababab" for 6 bytes.
        for (uint32_t i = 0; i < chunk; ++i) ring[dst + i] = ring[src + i];
      }
      position += chunk;
      n -= chunk;
    }
  }

  Result<void, CodecError> stored() {
    while (stored_left != 0 && pending < kAhead) {
      uint32_t room = std::min(stored_left, kAhead - pending);
      room = std::min(room, kRingSize - (uint32_t(position) & kRingMask));
      if (bitcount >= 8) {  // whole bytes still in the bit buffer come first
        put(uint8_t(bits(8)));
        --stored_left;
        continue;
      }
      // The surplus bits that refill leaves above bitcount must go, because the direct copy below
      // takes their bytes from the input and a later refill would merge different ones over them.
      bitbuf = 0;
      bitcount = 0;
      auto held = in.available();
      if (held.empty()) return fail(kIncomplete);
      const uint32_t n = uint32_t(std::min<size_t>(room, held.size()));
      std::memcpy(ring.get() + (uint32_t(position) & kRingMask), held.data(), n);
      in.consume(n);
      position += n;
      pending += n;
      stored_left -= n;
    }
    if (stored_left == 0) mode = Mode::kBlockHeader;
    return {};
  }

  Result<void, CodecError> codes() {
    while (pending < kAhead) {
      // A match can be 65538 bytes long, more than kAhead, so its rest may wait here for a later
      // call.
      if (match_left != 0) {
        copy_match(std::min(match_left, kAhead - pending));
        continue;
      }
      if (bitcount < 48) refill();
      const int sym = symbol(*literals);
      if (sym < 0 || ran_out()) return fail_damaged();
      if (sym < 256) {
        put(uint8_t(sym));
        continue;
      }
      if (sym == 256) {
        mode = Mode::kBlockHeader;
        return {};
      }
      const unsigned index = unsigned(sym) - 257;
      if (index >= 29) return fail(kInvalid);
      const uint32_t length = kLengthBase[index] + bits(kLengthExtra[index]);
      if (bitcount < 30) refill();
      const int dsym = symbol(*distances);
      if (dsym < 0) return fail_damaged();
      const uint32_t distance = kDistanceBase[dsym] + bits(kDistanceExtra[dsym]);
      // This check covers the extra bits of the length too, because ran_out stays true once bits
      // past the input have been used.
      if (ran_out()) return fail(kIncomplete);
      if (distance > position || distance > kMaxDistance) return fail(kInvalid);
      match_left = length;
      match_distance = distance;
    }
    return {};
  }

  // Decodes until kAhead bytes wait or the stream ends.
  Result<void, CodecError> decode_ahead() {
    while (pending < kAhead) {
      switch (mode) {
        case Mode::kBlockHeader: VELK_TRY(block_header()); break;
        case Mode::kStored: VELK_TRY(stored()); break;
        case Mode::kCodes: VELK_TRY(codes()); break;
        case Mode::kDone: return {};
        case Mode::kFailed: return Err(error);
      }
    }
    return {};
  }

  InputBuffer in;
  std::unique_ptr<uint8_t[]> ring;
  uint64_t position = 0;  // bytes decoded so far
  uint32_t pending = 0;   // of which not yet handed out
  uint64_t bitbuf = 0;
  unsigned bitcount = 0;
  Mode mode = Mode::kBlockHeader;
  bool final_block = false;
  uint32_t stored_left = 0;
  uint32_t match_left = 0;
  uint32_t match_distance = 0;
  // These point into this same State, which therefore must not be copied or moved.
  const HuffmanTable* literals = nullptr;
  const HuffmanTable* distances = nullptr;
  HuffmanTable fixed_literals, fixed_distances, dynamic_literals, dynamic_distances;
  CodecError error;
};

Deflate64Decoder::Deflate64Decoder(ByteSource& input) : s_(std::make_unique<State>(input)) {}
Deflate64Decoder::~Deflate64Decoder() = default;

Result<size_t, CodecError> Deflate64Decoder::read(std::span<uint8_t> out) {
  State& s = *s_;
  size_t done = 0;
  while (done < out.size()) {
    if (s.pending == 0) {
      if (s.mode == State::Mode::kDone) break;
      auto r = s.decode_ahead();
      if (s.pending == 0) {
        if (r.ok()) continue;  // the end
        // The error is not lost: mode stays kFailed, so the next read gets it from decode_ahead
        // again.
        if (done != 0) break;  // what came before the error goes out first
        return Err(std::move(r).error());
      }
    }
    // The oldest waiting byte. At position 131080 with 16 waiting it is index 131064, so 8 bytes
    // are copied up to the ring's edge and the rest from index 0 in the next round.
    const uint32_t start = uint32_t(s.position - s.pending) & kRingMask;
    const size_t n = std::min<size_t>({out.size() - done, s.pending, kRingSize - start});
    std::memcpy(out.data() + done, s.ring.get() + start, n);
    done += n;
    s.pending -= uint32_t(n);
  }
  return done;
}

}  // namespace velk::archive
