/*
 * Rebuilds x86 code by copying the main stream and, after a branch opcode, asking the selector
 * whether the target was taken out there. A selector bit of 1 pulls four bytes from the call or
 * jump stream, which become a relative target that is written out before copying goes on. All
 * progress sits in State, so a read may stop anywhere, even inside a target, and the next one
 * continues from there.
 */
#include "archive/codec/bcj2.h"

#include <algorithm>

#include "archive/codec/internal/input_buffer.h"

namespace velk::archive {
namespace {

using codec_internal::InputBuffer;

constexpr const char* kEndsEarly = "BCJ2 input ends early";
constexpr uint32_t kTop = uint32_t(1) << 24;
constexpr unsigned kProbBits = 11;
constexpr unsigned kMoveBits = 5;

bool is_jump(uint8_t before, uint8_t b) { return (b & 0xFE) == 0xE8 || (before == 0x0F && (b & 0xF0) == 0x80); }

}  // namespace

struct Bcj2Decoder::State {
  State(ByteSource& m, ByteSource& c, ByteSource& j, ByteSource& r, uint64_t n)
      : main(m), call(c), jump(j), rc(r), size(n) {
    // Half of 2048: both answers start out equally likely.
    probs.fill(uint16_t(1) << (kProbBits - 1));
  }

  // An error of the source itself wins over the early end, and the stored copy answers later
  // reads.
  Result<void, CodecError> fail(const InputBuffer& which) {
    failed = true;
    error = which.source_error() ? *which.source_error() : CodecError{kEndsEarly};
    return Err(error);
  }

  // The selector's range decoder starts with five bytes.
  Result<void, CodecError> start() {
    // The code has 32 bits, so the first of the five bytes is shifted out again.
    for (int i = 0; i < 5; ++i) code = (code << 8) | rc.byte();
    if (rc.overrun()) return fail(rc);
    started = true;
    return {};
  }

  unsigned bit(uint16_t& prob) {
    if (range < kTop) {
      range <<= 8;
      code = (code << 8) | rc.byte();
    }
    // An estimate of 1024 gives the answer 0 about half of the range. Reading a 0 then raises it
    // to 1024 + (1024 >> 5) = 1056, reading a 1 lowers it to 992; the shift keeps it from reaching
    // 0 or 2048.
    const uint32_t bound = (range >> kProbBits) * prob;
    if (code < bound) {
      range = bound;
      prob = uint16_t(prob + (((uint32_t(1) << kProbBits) - prob) >> kMoveBits));
      return 0;
    }
    range -= bound;
    code -= bound;
    prob = uint16_t(prob - (prob >> kMoveBits));
    return 1;
  }

  InputBuffer main, call, jump, rc;
  uint64_t size;
  uint64_t position = 0;
  std::array<uint16_t, 258> probs;  // E8 by the byte before it, then E9, then Jcc
  uint32_t range = 0xFFFFFFFF;
  uint32_t code = 0;
  uint8_t before = 0;
  uint8_t target[4] = {};
  unsigned target_left = 0;  // bytes of a restored target still to write
  bool started = false;
  bool failed = false;
  CodecError error;
};

Bcj2Decoder::Bcj2Decoder(ByteSource& main, ByteSource& call, ByteSource& jump, ByteSource& selector,
                         uint64_t size)
    : s_(std::make_unique<State>(main, call, jump, selector, size)) {}
Bcj2Decoder::~Bcj2Decoder() = default;

Result<size_t, CodecError> Bcj2Decoder::read(std::span<uint8_t> out) {
  State& s = *s_;
  if (s.failed) return Err(s.error);
  if (!s.started) VELK_TRY(s.start());
  size_t done = 0;
  // Bytes already restored go out first; the error comes with the next read.
  auto fail = [&](const InputBuffer& which) -> Result<size_t, CodecError> {
    auto failed = s.fail(which);
    if (done != 0) return done;
    return Err(std::move(failed).error());
  };
  while (done < out.size() && s.position < s.size) {
    // Target bytes bypass is_jump, so an E8 inside a target is not taken for an opcode.
    if (s.target_left != 0) {
      out[done++] = s.target[4 - s.target_left--];
      ++s.position;
      continue;
    }
    // Copy plain bytes up to and including the next opcode.
    auto held = s.main.available();
    if (held.empty()) return fail(s.main);
    const size_t limit = size_t(std::min<uint64_t>({held.size(), out.size() - done, s.size - s.position}));
    size_t i = 0;
    uint8_t before = s.before;
    bool opcode = false;
    while (i < limit) {
      const uint8_t b = held[i++];
      out[done++] = b;
      if (is_jump(before, b)) {
        opcode = true;
        s.before = before;  // the byte before the opcode picks the E8 probability
        before = b;
        break;
      }
      before = b;
    }
    s.main.consume(i);
    s.position += i;
    if (!opcode) {
      s.before = before;
      continue;
    }
    const uint8_t b = before;
    // No selector bit is read for an opcode that ends the output.
    if (s.position == s.size) break;
    uint16_t& prob = b == 0xE8 ? s.probs[s.before] : b == 0xE9 ? s.probs[256] : s.probs[257];
    if (s.bit(prob) == 0) {
      s.before = b;
    } else {
      InputBuffer& from = b == 0xE8 ? s.call : s.jump;
      uint32_t src = 0;
      for (int k = 0; k < 4; ++k) src = (src << 8) | from.byte();
      if (from.overrun()) return fail(from);
      // The stored target is absolute, while the instruction counts from its own end, four bytes
      // after `position`. With E8 at offset 0x10, position is 0x11, and 0x115 - 0x15 gives 0x100,
      // written as 00 01 00 00.
      const uint32_t dest = src - uint32_t(s.position + 4);
      for (int k = 0; k < 4; ++k) s.target[k] = uint8_t(dest >> (8 * k));
      s.target_left = 4;
      s.before = uint8_t(dest >> 24);
    }
    if (s.rc.overrun()) return fail(s.rc);
  }
  return done;
}

}  // namespace velk::archive
