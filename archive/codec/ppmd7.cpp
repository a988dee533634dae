// PPMd variant H (Dmitry Shkarin's PPMd, as used by 7z), decoding side.
#include "archive/codec/ppmd7.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "archive/codec/internal/input_buffer.h"
#include "archive/codec/internal/ppmd_alloc.h"
#include "archive/codec/internal/ppmd_common.h"
#include "archive/codec/internal/ppmd_escape.h"
#include "archive/codec/internal/ppmd_stream.h"

namespace velk::archive {

using namespace codec_internal::ppmd;
using codec_internal::InputBuffer;

namespace {
// Decodes a PPMd variant H stream by predicting each byte from the contexts of the bytes before
// it. create() checks the parameters, allocates the arena, fills the lookup tables, reads the
// range decoder's five start bytes and builds an empty model; read() then pulls symbols through
// decode_symbol(). Each symbol is located by matching the range decoder's count against the
// frequencies in min_ctx, and an update routine then adjusts those frequencies and picks or builds
// the next context. The model must evolve exactly as the encoder's did, so arithmetic, update
// order and even the moment an allocation fails, which triggers restart(), are part of the format.
constexpr uint32_t kTop = uint32_t(1) << 24;
constexpr uint32_t kS = Arena::kStateSize;

// The sub-allocator with this variant's free-block nodes.
struct Ppmd7Allocator : SubAllocator<Ppmd7Allocator> {
  // Free-block nodes: Stamp u16, NU u16, Next u32, Prev u32.
  void insert_node(uint32_t node, unsigned index) {
    // The link overwrites the block's first four bytes, so callers must copy out what they still
    // need before freeing it.
    a.set32(node, free_list[index]);
    free_list[index] = node;
  }
  // Pops the head without a check; the list of this class must not be empty.
  uint32_t remove_node(unsigned index) {
    const uint32_t node = free_list[index];
    free_list[index] = a.u32(node);
    return node;
  }
  // Gathers every free block into one list, joins blocks that touch and deals the results back
  // into the size classes. It runs when glue_count is 0, and the 255 set here makes
  // alloc_units_rare() fall back to carving that many times before it glues again.
  void glue_free_blocks() {
    const uint32_t head = align + size;  // the spare unit past the end
    uint32_t n = head;
    glue_count = 255;
    // A doubly linked list of every free block.
    for (unsigned i = 0; i < kNumIndexes; ++i) {
      const unsigned nu = i2u(i);
      uint32_t next = free_list[i];
      free_list[i] = 0;
      while (next != 0) {
        const uint32_t node = next;
        a.set32(node + 4, n);  // Next
        a.set32(n + 8, next);  // Prev
        n = next;
        // The link to the next free block shares its four bytes with Stamp and NU, so it is read
        // before those two are written.
        next = a.u32(node);
        a.set16(node, 0);
        a.set16(node + 2, nu);
      }
    }
    // A nonzero stamp stops merging. The head blocks it at the arena's end and the mark at lo_unit
    // blocks it at the gap; units in use begin with a symbol count or with a symbol and its
    // nonzero frequency, so they stop it as well.
    a.set16(head, 1);
    a.set32(head + 4, n);
    a.set32(n + 8, head);
    if (lo_unit != hi_unit) a.set16(lo_unit, 1);

    // Merge neighbours.
    while (n != head) {
      const uint32_t node = n;
      uint32_t nu = a.u16(node + 2);
      for (;;) {
        const uint32_t node2 = node + nu * kUnitSize;
        nu += a.u16(node2 + 2);
        // NU is a 16-bit field, so a merge that would reach 65536 units is left undone.
        if (a.u16(node2) != 0 || nu >= 0x10000) break;
        // The absorbed neighbour is unlinked, otherwise the refill below would hand out its units
        // twice.
        const uint32_t prev2 = a.u32(node2 + 8), next2 = a.u32(node2 + 4);
        a.set32(prev2 + 4, next2);
        a.set32(next2 + 8, prev2);
        a.set16(node + 2, nu);
      }
      n = a.u32(node + 4);
    }

    // Refill the free lists.
    for (n = a.u32(head + 4); n != head;) {
      uint32_t node = n;
      const uint32_t next = a.u32(node + 4);
      unsigned nu = a.u16(node + 2);
      // The largest class holds 128 units, so a run of 300 gives two blocks of 128 and goes on
      // with 44.
      for (; nu > 128; nu -= 128, node += 128 * kUnitSize) insert_node(node, kNumIndexes - 1);
      unsigned i = u2i(nu);
      // A size without its own class is cut in two. For 5 units the class found holds 6, so i
      // drops to the class of 4 and the remaining unit goes to class 5 - 4 - 1 = 0. That index
      // works because the remainder is at most 3 units and the first four classes hold 1 to 4.
      if (i2u(i) != nu) {
        const unsigned k = i2u(--i);
        insert_node(node + k * kUnitSize, nu - k - 1);
      }
      insert_node(node, i);
      n = next;
    }
  }
};

}  // namespace

// The complete decoder state: arena, contexts, adaptive tables and range decoder. Contexts and
// states are arena offsets, with 0 meaning none.
struct Ppmd7Decoder::Model : Ppmd7Allocator {
  Model(ByteSource& input) : in(input) {}

  // ---- context fields: NumStats u16, SummFreq u16, Stats u32, Suffix u32 ----
  unsigned num_stats(uint32_t c) const { return a.u16(c); }
  void set_num_stats(uint32_t c, unsigned v) { a.set16(c, v); }
  unsigned summ(uint32_t c) const { return a.u16(c + 2); }
  void set_summ(uint32_t c, unsigned v) { a.set16(c + 2, v); }
  uint32_t stats(uint32_t c) const { return a.u32(c + 4); }
  void set_stats(uint32_t c, uint32_t v) { a.set32(c + 4, v); }
  uint32_t suffix(uint32_t c) const { return a.u32(c + 8); }
  void set_suffix(uint32_t c, uint32_t v) { a.set32(c + 8, v); }
  // The single state lies over the SummFreq and Stats fields, so those two have no meaning while
  // NumStats is 1.
  static uint32_t one_state(uint32_t c) { return c + 2; }

  // ---- the model ----
  void restart() {
    reset_units();

    order_fall = max_order;
    run_length = init_rl = -int32_t(max_order < 12 ? max_order : 12) - 1;
    prev_success = 0;

    hi_unit -= kUnitSize;
    min_ctx = max_ctx = hi_unit;
    set_suffix(min_ctx, 0);
    set_num_stats(min_ctx, 256);
    // Each of the 256 symbols counts 1, and the extra 1 is the escape's share.
    set_summ(min_ctx, 256 + 1);
    found = lo_unit;
    set_stats(min_ctx, lo_unit);
    for (unsigned i = 0; i < 256; ++i) {
      const uint32_t s = lo_unit + i * kS;
      a.sym(s) = uint8_t(i);
      a.freq(s) = 1;
      a.set_succ(s, 0);
    }
    // Two 6-byte states fit one 12-byte unit, so 256 states take 128 units.
    lo_unit += (256 / 2) * kUnitSize;

    for (unsigned i = 0; i < 128; ++i)
      for (unsigned k = 0; k < 8; ++k) {
        // The first index is the single state's frequency less 1. For i = 0 and k = 0 this gives
        // 16384 - 15581 / 2 = 8594, and higher frequencies start nearer to 16384.
        const uint16_t val = uint16_t(kBinScale - kInitBinEsc[k] / (i + 2));
        for (unsigned m = 0; m < 64; m += 8) bin_summ[i][k + m] = val;
      }
    for (unsigned i = 0; i < 25; ++i)
      for (unsigned k = 0; k < 16; ++k) {
        See& s = see[i][k];
        s.shift = kPeriodBits - 4;
        s.summ = uint16_t((5 * i + 10) << s.shift);
        s.count = 4;
      }
  }

  void init(unsigned order) {
    max_order = order;
    restart();
    // With shift at kPeriodBits, See::update() leaves this record alone, so it can stand in where
    // no estimate is adapted.
    dummy_see.shift = kPeriodBits;
    dummy_see.summ = 0;
    dummy_see.count = 64;
  }

  // Turns a successor that is still a text position into real contexts. It walks the suffixes
  // collecting the states that share this position, then creates one single-state context for
  // each, shortest first, so each new one has the previous as its suffix. Returns the longest, or
  // 0 when memory runs out, after which the caller must restart. With skip set, found is left out
  // and the caller links it.
  uint32_t create_successors(bool skip) {
    uint32_t c = min_ctx;
    const uint32_t up_branch = a.succ(found);
    uint32_t ps[kMaxOrder];
    unsigned num_ps = 0;
    if (!skip) ps[num_ps++] = found;
    const uint8_t fsym = a.sym(found);
    while (suffix(c) != 0) {
      c = suffix(c);
      uint32_t s;
      if (num_stats(c) != 1) {
        for (s = stats(c); a.sym(s) != fsym; s += kS) {
        }
      } else {
        s = one_state(c);
      }
      const uint32_t successor = a.succ(s);
      if (successor != up_branch) {
        // This suffix already leads to a real context, which becomes the base of the new chain;
        // with nothing collected it is itself the answer.
        c = successor;
        if (num_ps == 0) return c;
        break;
      }
      ps[num_ps++] = s;
    }

    StateValue up;
    // The text byte at the shared position is the symbol that followed last time, so it becomes
    // the one state of each new context.
    up.sym() = a.b[up_branch];
    up.set_succ(up_branch + 1);
    if (num_stats(c) == 1) {
      up.freq() = a.freq(one_state(c));
    } else {
      uint32_t s;
      for (s = stats(c); a.sym(s) != up.sym(); s += kS) {
      }
      const uint32_t cf = a.freq(s) - 1u;
      const uint32_t s0 = summ(c) - num_stats(c) - cf;
      // Scales the symbol's weight in the base context to a small start frequency. With cf = 3 and
      // s0 = 10, 6 <= 10 and 15 > 10 give 2; with cf = 10 and s0 = 4, 31 / 8 = 3 gives 4.
      up.freq() = uint8_t(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
    }

    do {
      const uint32_t c1 = alloc_context();
      if (c1 == 0) return 0;
      set_num_stats(c1, 1);
      up.store(a, one_state(c1));
      set_suffix(c1, c);
      a.set_succ(ps[--num_ps], c1);
      c = c1;
    } while (num_ps != 0);
    return c;
  }

  // Learns from the symbol in found: it raises the symbol's count in the suffix context, settles
  // its successor, then adds it to every context from max_ctx down to min_ctx, those that escaped
  // before it was found.
  void update_model() {
    uint32_t fsuccessor = a.succ(found);
    const uint8_t fsym = a.sym(found);

    if (a.freq(found) < kMaxFreq / 4 && suffix(min_ctx) != 0) {
      const uint32_t c = suffix(min_ctx);
      if (num_stats(c) == 1) {
        const uint32_t s = one_state(c);
        if (a.freq(s) < 32) a.freq(s)++;
      } else {
        uint32_t s = stats(c);
        if (a.sym(s) != fsym) {
          do {
            s += kS;
          } while (a.sym(s) != fsym);
          // One swap keeps the list roughly sorted by frequency, which shortens the linear
          // searches.
          if (a.freq(s) >= a.freq(s - kS)) {
            a.swap_states(s, s - kS);
            s -= kS;
          }
        }
        if (a.freq(s) < kMaxFreq - 9) {
          a.freq(s) += 2;
          set_summ(c, summ(c) + 2);
        }
      }
    }

    // At full order no context escaped, so only the successor has to be made.
    if (order_fall == 0) {
      min_ctx = max_ctx = create_successors(true);
      if (min_ctx == 0) return restart();
      a.set_succ(found, min_ctx);
      return;
    }

    a.b[text++] = fsym;
    // Points just past the stored symbol, where the next one will be written. Text positions lie
    // below units_start and contexts above it, which is how the two kinds of successor are told
    // apart.
    uint32_t successor = text;
    if (text >= units_start) return restart();

    if (fsuccessor != 0) {
      if (fsuccessor <= successor) {  // still a position in the text: make the context
        const uint32_t cs = create_successors(false);
        if (cs == 0) return restart();
        fsuccessor = cs;
      }
      if (--order_fall == 0) {
        successor = fsuccessor;
        // The new states will link to a real context instead of the text, so the byte just stored
        // is taken back.
        text -= (max_ctx != min_ctx);
      }
    } else {
      // Zero is the successor restart() gives the root's states, so this symbol has not been
      // followed up since then; decoding stays in min_ctx.
      a.set_succ(found, successor);
      fsuccessor = min_ctx;
    }

    const unsigned ns = num_stats(min_ctx);
    const unsigned ffreq = a.freq(found);
    const uint32_t s0 = summ(min_ctx) - ns - (ffreq - 1);

    for (uint32_t c = max_ctx; c != min_ctx; c = suffix(c)) {
      const unsigned ns1 = num_stats(c);
      if (ns1 != 1) {
        // An even count means the last unit is full. With 8 states, 4 units must become 5, so the
        // block moves to the 6-unit class; with 10 states it already sits in a 6-unit block and
        // stays.
        if ((ns1 & 1) == 0) {
          const unsigned old_nu = ns1 >> 1;
          const unsigned i = u2i(old_nu);
          if (i != u2i(old_nu + 1)) {
            const uint32_t ptr = alloc_units(i + 1);
            if (ptr == 0) return restart();
            const uint32_t old_ptr = stats(c);
            a.copy_units(ptr, old_ptr, old_nu);
            insert_node(old_ptr, i);
            set_stats(c, ptr);
          }
        }
        const unsigned sf = summ(c);
        // Raises the total, and with it the escape's share, for a context much smaller than
        // min_ctx. With ns1 = 2, ns = 10 and sf = 12 both tests hold and 3 is added.
        set_summ(c, sf + (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (sf <= 8 * ns1)));
      } else {
        const uint32_t s = alloc_units(0);
        if (s == 0) return restart();
        // The state must be copied out before set_stats() and set_summ(), which write over it.
        a.copy_state(s, one_state(c));
        set_stats(c, s);
        if (a.freq(s) < kMaxFreq / 4 - 1)
          a.freq(s) = uint8_t(a.freq(s) << 1);
        else
          a.freq(s) = kMaxFreq - 4;
        set_summ(c, a.freq(s) + init_esc + (ns > 3));
      }
      // Estimates the new symbol's frequency from its weight in min_ctx. With ffreq = 2, a total
      // of 10 and s0 = 5, cf is 64 and sf is 15; 64 is below 90 but at least 60, so the frequency
      // is 3 and the total becomes 13.
      uint32_t cf = 2 * ffreq * (summ(c) + 6);
      const uint32_t sf = s0 + summ(c);
      if (cf < 6 * sf) {
        cf = 1 + (cf > sf) + (cf >= 4 * sf);
        set_summ(c, summ(c) + 3);
      } else {
        cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
        set_summ(c, summ(c) + cf);
      }
      const uint32_t s = stats(c) + ns1 * kS;
      a.set_succ(s, successor);
      a.sym(s) = fsym;
      a.freq(s) = uint8_t(cf);
      set_num_stats(c, ns1 + 1);
    }
    max_ctx = min_ctx = fsuccessor;
  }

  // Halves the frequencies of min_ctx once one exceeds kMaxFreq, which keeps them within a byte.
  // Below full order halving rounds up and no state vanishes; at full order a frequency of 1
  // becomes 0 and its state is dropped. found is reset because states move.
  void rescale() {
    const uint32_t st = stats(min_ctx);
    auto [s, esc_freq, sum_freq] = halve_states(a, st, found, num_stats(min_ctx), summ(min_ctx), order_fall != 0);
    // The states are sorted by now, so the zero frequencies are all at the end.
    if (a.freq(s) == 0) {
      const unsigned old_ns = num_stats(min_ctx);
      unsigned i = 0;
      do {
        i++;
        s -= kS;
      } while (a.freq(s) == 0);
      esc_freq += i;
      set_num_stats(min_ctx, old_ns - i);
      if (num_stats(min_ctx) == 1) {
        StateValue tmp;
        // Saved first, because insert_node() writes over the start of this block.
        tmp.load(a, st);
        do {
          // Halves the frequency along with the escape weight: 60 with an escape of 5 becomes 30
          // and 2, then 15 and 1.
          tmp.freq() = uint8_t(tmp.freq() - (tmp.freq() >> 1));
          esc_freq >>= 1;
        } while (esc_freq > 1);
        insert_node(st, u2i((old_ns + 1) >> 1));
        found = one_state(min_ctx);
        tmp.store(a, found);
        return;
      }
      const unsigned n0 = (old_ns + 1) >> 1, n1 = (num_stats(min_ctx) + 1) >> 1;
      if (n0 != n1) set_stats(min_ctx, shrink_units(st, n0, n1));
    }
    // About half of the escape weight is kept, rounded up: 5 leaves 3.
    set_summ(min_ctx, sum_freq + esc_freq - (esc_freq >> 1));
    found = stats(min_ctx);
  }

  // Picks the adaptive escape estimate for min_ctx and gives its current mean in esc_freq. The row
  // depends on how many symbols are still possible; the column adds flags worth 1, 2, 4 and 8,
  // filling 0 to 15.
  See* make_esc_freq(unsigned num_masked, uint32_t& esc_freq) {
    const unsigned ns = num_stats(min_ctx);
    if (ns == 256) {
      esc_freq = 1;
      return &dummy_see;
    }
    const unsigned non_masked = ns - num_masked;
    See* s = &see[ns2indx[non_masked - 1]][0] + (non_masked < num_stats(suffix(min_ctx)) - ns) +
             2 * unsigned(summ(min_ctx) < 11 * ns) + 4 * unsigned(num_masked > non_masked) + hi_bits_flag;
    esc_freq = s->mean();
    return s;
  }

  void next_context() {
    const uint32_t c = a.succ(found);
    // A successor above text is a finished context, so at full order decoding moves there without
    // changing the tree.
    if (order_fall == 0 && c > text) {
      min_ctx = max_ctx = c;
    } else {
      update_model();
    }
  }
  // For a symbol that is not first in its list, since it compares with the state before it.
  // Without a swap the frequency is no higher than its neighbour's, so the limit needs checking
  // only after one.
  void update1() {
    uint32_t s = found;
    a.freq(s) += 4;
    set_summ(min_ctx, summ(min_ctx) + 4);
    if (a.freq(s) > a.freq(s - kS)) {
      a.swap_states(s, s - kS);
      found = s -= kS;
      if (a.freq(s) > kMaxFreq) rescale();
    }
    next_context();
  }
  void update1_0() {
    prev_success = 2u * a.freq(found) > summ(min_ctx);
    run_length += int32_t(prev_success);
    set_summ(min_ctx, summ(min_ctx) + 4);
    if ((a.freq(found) += 4) > kMaxFreq) rescale();
    next_context();
  }
  void update_bin() {
    // Stops at 128, the number of rows in bin_summ.
    a.freq(found) = uint8_t(a.freq(found) + (a.freq(found) < 128 ? 1 : 0));
    prev_success = 1;
    run_length++;
    next_context();
  }
  // For a symbol found after an escape. It goes straight to update_model(), because the contexts
  // that escaped still have to learn the symbol.
  void update2() {
    a.freq(found) += 4;
    set_summ(min_ctx, summ(min_ctx) + 4);
    if (a.freq(found) > kMaxFreq) rescale();
    run_length = init_rl;
    update_model();
  }

  // ---- range decoder (7z flavour) ----
  void normalize() {
    if (range < kTop) {
      code = (code << 8) | in.byte();
      range <<= 8;
      if (range < kTop) {
        code = (code << 8) | in.byte();
        range <<= 8;
      }
    }
  }
  // A range too small for the total only comes from data no encoder wrote:
  // the count returned then fails every symbol.
  uint32_t threshold(uint32_t total) {
    // Leaves range divided by total, which decode() relies on; the two must be called as a pair
    // with nothing in between.
    range /= total;
    return range != 0 ? code / range : 0xFFFFFFFF;
  }
  void decode(uint32_t start, uint32_t size_) {
    code -= start * range;
    range *= size_;
    normalize();
  }
  unsigned decode_bit(uint32_t size0, uint32_t total) {
    const uint32_t bound = (range / total) * size0;
    unsigned bit;
    if (code < bound) {
      bit = 0;
      range = bound;
    } else {
      bit = 1;
      code -= bound;
      range -= bound;
    }
    normalize();
    return bit;
  }

  // The next symbol, -1 at the end mark, -2 for data no encoder writes.
  int decode_symbol() {
    uint8_t mask[256];
    if (num_stats(min_ctx) != 1) {
      uint32_t s = stats(min_ctx);
      const uint32_t total = summ(min_ctx);
      const uint32_t count = threshold(total);
      uint32_t hi = a.freq(s);
      if (count < hi) {
        decode(0, hi);
        found = s;
        const uint8_t symbol = a.sym(s);
        update1_0();
        return symbol;
      }
      prev_success = 0;
      unsigned i = num_stats(min_ctx) - 1;
      do {
        s += kS;
        if ((hi += a.freq(s)) > count) {
          decode(hi - a.freq(s), a.freq(s));
          found = s;
          const uint8_t symbol = a.sym(s);
          update1();
          return symbol;
        }
      } while (--i);
      if (count >= total) return -2;
      // found still names the previous symbol here, and the flag is taken from it.
      hi_bits_flag = hb2flag[a.sym(found)];
      decode(hi, total - hi);
      std::memset(mask, 0xFF, sizeof mask);
      mask[a.sym(s)] = 0;
      i = num_stats(min_ctx) - 1;
      do {
        s -= kS;
        mask[a.sym(s)] = 0;
      } while (--i);
    } else {
      const uint32_t one = one_state(min_ctx);
      hi_bits_flag = hb2flag[a.sym(found)];
      // The column is a sum of separate bits: 1 for the last success, 2 and 4 for the suffix's
      // size, 8 and 16 for the two symbols' high bits, and 32 from the sign bit of run_length, so
      // it stays below 64.
      uint16_t& prob = bin_summ[a.freq(one) - 1][prev_success + ns2bsindx[num_stats(suffix(min_ctx)) - 1] +
                                                  hi_bits_flag + 2 * hb2flag[a.sym(one)] +
                                                  ((uint32_t(run_length) >> 26) & 0x20)];
      if (decode_bit(prob, kBinScale) == 0) {
        prob = update_prob_0(prob);
        found = one;
        const uint8_t symbol = a.sym(one);
        update_bin();
        return symbol;
      }
      prob = update_prob_1(prob);
      // prob stays below 16384, so the index is at most 15. An 8594 lowered to 8527 gives index 8
      // and an escape weight of 4, used when this context gets its second state.
      init_esc = kExpEscape[prob >> 10];
      std::memset(mask, 0xFF, sizeof mask);
      mask[a.sym(one)] = 0;
      prev_success = 0;
    }
    return decode_after_escape(*this, mask);
  }

  // max_ctx is the longest current context and min_ctx the one in which the symbol was found; they
  // differ only after an escape.
  uint32_t min_ctx = 0, max_ctx = 0, found = 0;
  // order_fall counts how far the current context is below the maximum order; 0 means full order.
  unsigned order_fall = 0, init_esc = 0, prev_success = 0, max_order = 0, hi_bits_flag = 0;
  int32_t run_length = 0, init_rl = 0;
  uint8_t ns2indx[256] = {}, ns2bsindx[256] = {}, hb2flag[256] = {};
  See dummy_see{}, see[25][16] = {};
  uint16_t bin_summ[128][64] = {};

  InputBuffer in;
  uint32_t range = 0xFFFFFFFF, code = 0;
  bool ended = false;
  bool failed = false;
  CodecError error;
};

Result<std::unique_ptr<Ppmd7Decoder>, CodecError> Ppmd7Decoder::create(ByteSource& input, unsigned order,
                                                                       uint32_t memory_size) {
  if (order < kMinOrder || order > kMaxOrder || memory_size < kMinMemory || memory_size > kMaxMemory)
    return Err(CodecError{kWrongParameter});
  auto m = std::unique_ptr<Model>(new (std::nothrow) Model(input));
  if (!m) return Err(CodecError{kNoMemory});
  // One spare unit past the end is the list head while free blocks are merged.
  if (!m->allocate(memory_size, kUnitSize)) return Err(CodecError{kNoMemory});

  fill_ns2bsindx(m->ns2bsindx);
  unsigned i = 0;
  for (; i < 3; ++i) m->ns2indx[i] = uint8_t(i);
  // Builds groups that grow by one: index 3 maps to 3, 4 and 5 to 4, 6 to 8 to 5. The last value
  // is 24, matching the 25 rows of see.
  for (unsigned step = i, k = 1; i < 256; ++i) {
    m->ns2indx[i] = uint8_t(step);
    if (--k == 0) k = (++step) - 2;
  }
  std::memset(m->hb2flag, 0, 0x40);
  std::memset(m->hb2flag + 0x40, 8, 0x100 - 0x40);

  // The range decoder: a zero byte, then the code.
  const uint8_t first = m->in.byte();
  for (int k = 0; k < 4; ++k) m->code = (m->code << 8) | m->in.byte();
  // Checked before the values, because a short input yields zeros that could pass for a valid
  // start.
  if (auto error = start_error(m->in)) return Err(std::move(*error));
  // The code must lie below range, which starts at 0xFFFFFFFF.
  if (first != 0 || m->code == 0xFFFFFFFF) return Err(CodecError{kNoRangeDecoder});
  m->init(order);
  return std::unique_ptr<Ppmd7Decoder>(new Ppmd7Decoder(std::move(m)));
}

Ppmd7Decoder::Ppmd7Decoder(std::unique_ptr<Model> model) : m_(std::move(model)) {}
Ppmd7Decoder::~Ppmd7Decoder() = default;

Result<size_t, CodecError> Ppmd7Decoder::read(std::span<uint8_t> out) { return read_symbols(*m_, out); }

}  // namespace velk::archive
