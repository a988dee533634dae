// PPMd variant I revision 1 (Dmitry Shkarin's PPMd, as used by zip), decoding side.
#include "archive/codec/ppmd8.h"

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
// Decodes a PPMd byte stream by keeping a tree of contexts in one memory arena and updating it
// after every symbol. create() builds the lookup tables, loads the first code bytes and starts the
// model; read() then draws symbols through decode_symbol(), which narrows the range and passes the
// found state to an update method. A successor of 0 means none, a value below units_start is a
// position in the raw text, and a higher one is a context. When an allocation fails or the text
// reaches units_start, restore_model() restarts or prunes the tree.
constexpr uint32_t kTop = uint32_t(1) << 24;
constexpr uint32_t kBot = uint32_t(1) << 15;
constexpr uint32_t kS = Arena::kStateSize;
// Stored in the first word of a free block, so that glue_free_blocks() and expand_text_area() can
// tell from its address whether the neighbouring block is free.
constexpr uint32_t kEmptyNode = 0xFFFFFFFF;
// Bytes read past the end before the range decoder's normalisation gives up.
constexpr uint64_t kOverrunLimit = 8;
}  // namespace

// For example 0x1075 gives order 6, 8 MiB and the cut-off method.
Result<ZipPpmdParams, CodecError> zip_ppmd_params(uint16_t value) {
  // A low nibble of 0 would mean order 1, which is below kMinOrder.
  if ((value & 0xF) == 0) return Err(CodecError{kWrongParameter});
  ZipPpmdParams p;
  p.order = (value & 0xFu) + 1;
  p.memory_size = (((uint32_t(value) >> 4) & 0xFF) + 1) << 20;
  const unsigned restore = value >> 12;
  // Values above 2 are accepted too and map to kFreeze.
  p.restore = restore == 0 ? PpmdRestore::kRestart : restore == 1 ? PpmdRestore::kCutOff : PpmdRestore::kFreeze;
  return p;
}

namespace {

// The sub-allocator with this variant's free-block nodes.
struct Ppmd8Allocator : SubAllocator<Ppmd8Allocator> {
  // Free-block nodes: Stamp u32, Next u32, NU u32.
  void insert_node(uint32_t node, unsigned index) {
    // The node header overwrites the start of the block, so whatever the caller still needs from
    // it must be copied out first.
    a.set32(node, kEmptyNode);
    a.set32(node + 4, free_list[index]);
    a.set32(node + 8, i2u(index));
    free_list[index] = node;
    stamps[index]++;
  }
  uint32_t remove_node(unsigned index) {
    const uint32_t node = free_list[index];
    free_list[index] = a.u32(node + 4);
    stamps[index]--;
    return node;
  }
  // Merges free blocks that lie next to each other and sorts the results back into the size
  // classes. The first pass empties the lists into one chain, and the second refills them through
  // insert_node(), which also rebuilds the zeroed stamps.
  void glue_free_blocks() {
    uint32_t head = 0;
    uint32_t prev_at = 0;  // where the link to the next kept node goes; 0 = head
    bool prev_is_head = true;
    glue_count = 1 << 13;
    std::memset(stamps, 0, sizeof stamps);
    // The root context sits in the top unit, so only the gap needs a guard.
    if (lo_unit != hi_unit) a.set32(lo_unit, 0);

    for (unsigned i = 0; i < kNumIndexes; ++i) {
      uint32_t next = free_list[i];
      free_list[i] = 0;
      while (next != 0) {
        const uint32_t node = next;
        // A block with 0 units was already absorbed by its lower neighbour, so it is left out of
        // the chain.
        if (a.u32(node + 8) != 0) {
          if (prev_is_head)
            head = next;
          else
            a.set32(prev_at, next);
          prev_is_head = false;
          prev_at = node + 4;
          for (;;) {
            const uint32_t node2 = node + a.u32(node + 8) * kUnitSize;
            if (a.u32(node2) != kEmptyNode) break;
            a.set32(node + 8, a.u32(node + 8) + a.u32(node2 + 8));
            // The absorbed block may still be linked in a list or in the chain; the zero size
            // makes both passes skip it.
            a.set32(node2 + 8, 0);
          }
        }
        next = a.u32(node + 4);
      }
    }
    if (prev_is_head)
      head = 0;
    else
      a.set32(prev_at, 0);

    while (head != 0) {
      uint32_t node = head;
      head = a.u32(node + 4);
      unsigned nu = a.u32(node + 8);
      if (nu == 0) continue;
      // Splits blocks larger than the biggest class: 300 units become two blocks of 128 and a
      // remainder of 44.
      for (; nu > 128; nu -= 128, node += 128 * kUnitSize) insert_node(node, kNumIndexes - 1);
      unsigned i = u2i(nu);
      // With no class of exactly nu units, the block is cut into the next smaller class and a tail
      // of nu - k units, which goes to index nu - k - 1. A tail of one unit lands in index 0.
      if (i2u(i) != nu) {
        const unsigned k = i2u(--i);
        insert_node(node + k * kUnitSize, nu - k - 1);
      }
      insert_node(node, i);
    }
  }
  void free_units(uint32_t ptr, unsigned nu) { insert_node(ptr, u2i(nu)); }
  // Frees a single unit. The unit at units_start is not listed but handed to the gap between text
  // and units, which gives the text more room.
  void special_free_unit(uint32_t ptr) {
    if (ptr != units_start)
      insert_node(ptr, 0);
    else
      units_start += kUnitSize;
  }
  // Moves a block near the bottom of the units area to a free block of its class at a higher
  // address, so the space below can go back to the text. An empty list has head 0, which is lower
  // than old_ptr, so the block then stays where it is.
  uint32_t move_units_up(uint32_t old_ptr, unsigned nu) {
    const unsigned index = u2i(nu);
    if (old_ptr > units_start + 16 * 1024 || old_ptr > free_list[index]) return old_ptr;
    const uint32_t ptr = remove_node(index);
    a.copy_units(ptr, old_ptr, nu);
    if (old_ptr != units_start)
      insert_node(old_ptr, index);
    else
      units_start += i2u(index) * kUnitSize;
    return ptr;
  }
  // Raises units_start over the run of free blocks that begins there, stopping at the first block
  // without the free mark. Those blocks are still linked in the free lists, so they are counted
  // per class and then unlinked.
  void expand_text_area() {
    uint32_t count[kNumIndexes] = {};
    if (lo_unit != hi_unit) a.set32(lo_unit, 0);
    uint32_t node = units_start;
    for (; a.u32(node) == kEmptyNode; node += a.u32(node + 8) * kUnitSize) {
      a.set32(node, 0);
      count[u2i(a.u32(node + 8))]++;
    }
    units_start = node;
    for (unsigned i = 0; i < kNumIndexes; ++i) {
      // Unlink the nodes just taken back (their stamp is now 0).
      uint32_t link_at = 0;  // 0 = free_list[i]
      auto link = [&]() { return link_at == 0 ? free_list[i] : a.u32(link_at); };
      auto set_link = [&](uint32_t v) {
        if (link_at == 0)
          free_list[i] = v;
        else
          a.set32(link_at, v);
      };
      // The count ends the walk as soon as the last reclaimed block of this class is unlinked, so
      // the rest of the list is not visited.
      while (count[i] != 0) {
        uint32_t n = link();
        while (a.u32(n) == 0) {
          set_link(a.u32(n + 4));
          n = link();
          stamps[i]--;
          if (--count[i] == 0) break;
        }
        link_at = n + 4;
      }
    }
  }
  // Arena size minus the three kinds of free space: the gap between lo_unit and hi_unit, the gap
  // between text and units_start, and the listed free blocks. Text already written counts as used.
  uint32_t used_memory() const {
    uint32_t v = 0;
    for (unsigned i = 0; i < kNumIndexes; ++i) v += stamps[i] * i2u(i);
    return size - (hi_unit - lo_unit) - (units_start - text) - v * kUnitSize;
  }

  uint32_t stamps[kNumIndexes] = {};  // free blocks per size class
};

}  // namespace

struct Ppmd8Decoder::Model : Ppmd8Allocator {
  explicit Model(ByteSource& input) : in(input) {}

  // ---- context fields: NumStats u8 (count - 1), Flags u8, SummFreq u16, Stats u32, Suffix u32 ----
  uint8_t& num_stats(uint32_t c) { return a.b[c]; }
  uint8_t& flags(uint32_t c) { return a.b[c + 1]; }
  unsigned summ(uint32_t c) const { return a.u16(c + 2); }
  void set_summ(uint32_t c, unsigned v) { a.set16(c + 2, v); }
  uint32_t stats(uint32_t c) const { return a.u32(c + 4); }
  void set_stats(uint32_t c, uint32_t v) { a.set32(c + 4, v); }
  uint32_t suffix(uint32_t c) const { return a.u32(c + 8); }
  void set_suffix(uint32_t c, uint32_t v) { a.set32(c + 8, v); }
  // The single state of a one-symbol context lies over SummFreq and Stats, while Suffix stays
  // intact. Writing it destroys the Stats reference, so read that first, and copy the state out
  // before calling set_stats().
  static uint32_t one_state(uint32_t c) { return c + 2; }

  // ---- the model ----
  void restart() {
    reset_units();
    std::memset(stamps, 0, sizeof stamps);

    order_fall = max_order;
    // The start value is negative: order 6 gives -7, and orders from 12 up give -13.
    // decode_symbol() uses the sign bit to choose a probability.
    run_length = init_rl = -int32_t(max_order < 12 ? max_order : 12) - 1;
    prev_success = 0;

    hi_unit -= kUnitSize;
    // The order-0 context knows all 256 symbols with frequency 1 each. Its count is stored as 255,
    // and the total of 257 leaves 1 for the escape.
    min_ctx = max_ctx = hi_unit;
    set_suffix(min_ctx, 0);
    num_stats(min_ctx) = 255;
    flags(min_ctx) = 0;
    set_summ(min_ctx, 256 + 1);
    found = lo_unit;
    set_stats(min_ctx, lo_unit);
    for (unsigned i = 0; i < 256; ++i) {
      const uint32_t s = lo_unit + i * kS;
      a.sym(s) = uint8_t(i);
      a.freq(s) = 1;
      a.set_succ(s, 0);
    }
    lo_unit += (256 / 2) * kUnitSize;

    // Here i stops at the first index beyond group m, so rows for higher frequencies take a
    // smaller share off for the escape. For m = 5, i is 6 and the divisor is 7.
    for (unsigned i = 0, m = 0; m < 25; ++m) {
      while (ns2indx[i] == m) i++;
      for (unsigned k = 0; k < 8; ++k) {
        const uint16_t val = uint16_t(kBinScale - kInitBinEsc[k] / (i + 1));
        for (unsigned r = 0; r < 64; r += 8) bin_summ[m][k + r] = val;
      }
    }
    // Starting estimates grow with the number of symbols in the context: row 0 ends with i = 1 and
    // starts at 7, row 3 with i = 5 and starts at 15.
    for (unsigned i = 0, m = 0; m < 24; ++m) {
      while (ns2indx[i + 3] == m + 3) i++;
      for (unsigned k = 0; k < 32; ++k) {
        See& s = see[m][k];
        s.shift = kPeriodBits - 4;
        s.summ = uint16_t((2 * i + 5) << s.shift);
        s.count = 7;
      }
    }
  }

  void init(unsigned order, PpmdRestore how) {
    max_order = order;
    restore = how;
    restart();
    dummy_see.shift = kPeriodBits;
    dummy_see.summ = 0;
    dummy_see.count = 64;
  }

  // Shrinks the state array from old_nu units to what num_stats now needs, then recomputes the
  // total and flags. With scale 1 the frequencies and the escape share are halved, rounding up;
  // with scale 0 they stay as they are. It needs at least two states, because the loop runs before
  // it tests i.
  void refresh(uint32_t ctx, unsigned old_nu, unsigned scale) {
    unsigned i = num_stats(ctx);
    uint32_t s = shrink_units(stats(ctx), old_nu, (i + 2) >> 1);
    set_stats(ctx, s);
    unsigned fl = (flags(ctx) & (0x10 + 0x04 * scale)) + 0x08 * (a.sym(s) >= 0x40);
    unsigned esc_freq = summ(ctx) - a.freq(s);
    unsigned sum_freq = (a.freq(s) = uint8_t((a.freq(s) + scale) >> scale));
    do {
      s += kS;
      esc_freq -= a.freq(s);
      sum_freq += (a.freq(s) = uint8_t((a.freq(s) + scale) >> scale));
      fl |= 0x08 * (a.sym(s) >= 0x40);
    } while (--i);
    set_summ(ctx, sum_freq + ((esc_freq + scale) >> scale));
    flags(ctx) = uint8_t(fl);
  }

  // Returns the context kept, or 0 when it was freed. Recursion is bounded by
  // the model order.
  uint32_t cut_off(uint32_t ctx, unsigned order) {
    if (num_stats(ctx) == 0) {
      const uint32_t s = one_state(ctx);
      if (a.succ(s) >= units_start) {
        if (order < max_order)
          a.set_succ(s, cut_off(a.succ(s), order + 1));
        else
          a.set_succ(s, 0);
        // Up to order 9 a one-symbol context is kept even when its successor was freed; deeper
        // ones go.
        if (a.succ(s) != 0 || order <= 9) return ctx;
      }
      special_free_unit(ctx);
      return 0;
    }
    const unsigned tmp = (num_stats(ctx) + 2u) >> 1;
    set_stats(ctx, move_units_up(stats(ctx), tmp));
    int i = num_stats(ctx);
    // Goes from the last state down, swapping dropped states behind index i. With four states of
    // which 1 and 3 are dropped, i falls from 3 to 1, leaving two states in front. A state swapped
    // into place k was visited before, so it needs no second look.
    for (int k = i; k >= 0; --k) {
      const uint32_t s = stats(ctx) + uint32_t(k) * kS;
      if (a.succ(s) < units_start) {
        const uint32_t s2 = stats(ctx) + uint32_t(i--) * kS;
        a.set_succ(s, 0);
        a.swap_states(s, s2);
      } else if (order < max_order) {
        a.set_succ(s, cut_off(a.succ(s), order + 1));
      } else {
        a.set_succ(s, 0);
      }
    }
    // The order-0 context keeps its full set of symbols; it merely loses the dead successors.
    if (i != num_stats(ctx) && order != 0) {
      num_stats(ctx) = uint8_t(i);
      // s keeps the array address, since copying the state into the context below overwrites
      // Stats.
      const uint32_t s = stats(ctx);
      if (i < 0) {
        free_units(s, tmp);
        special_free_unit(ctx);
        return 0;
      }
      if (i == 0) {
        flags(ctx) = uint8_t((flags(ctx) & 0x10) + 0x08 * (a.sym(s) >= 0x40));
        a.copy_state(one_state(ctx), s);
        free_units(s, tmp);
        a.freq(one_state(ctx)) = uint8_t((unsigned(a.freq(one_state(ctx))) + 11) >> 3);
      } else {
        refresh(ctx, tmp, summ(ctx) > 16u * unsigned(i));
      }
    }
    return ctx;
  }

  // Recovers when memory runs out. Contexts from max_ctx up to c1 have already received the new
  // symbol in update_model(), so their last state is removed again; those from c1 to min_ctx have
  // not, and only have their frequencies adjusted.
  void restore_model(uint32_t c1) {
    // Drops the whole text, so successors that point into it become invalid. restart() rebuilds
    // everything, and cut_off() clears them.
    text = align;
    uint32_t c = max_ctx;
    for (; c != c1; c = suffix(c)) {
      if (--num_stats(c) == 0) {
        const uint32_t s = stats(c);
        flags(c) = uint8_t((flags(c) & 0x10) + 0x08 * (a.sym(s) >= 0x40));
        a.copy_state(one_state(c), s);
        special_free_unit(s);
        a.freq(one_state(c)) = uint8_t((unsigned(a.freq(one_state(c))) + 11) >> 3);
      } else {
        refresh(c, (num_stats(c) + 3u) >> 1, 0);
      }
    }
    for (; c != min_ctx; c = suffix(c)) {
      if (num_stats(c) == 0) {
        a.freq(one_state(c)) = uint8_t(a.freq(one_state(c)) - (a.freq(one_state(c)) >> 1));
      } else {
        set_summ(c, summ(c) + 4);
        if (summ(c) > 128u + 4u * num_stats(c)) refresh(c, (num_stats(c) + 2u) >> 1, 1);
      }
    }
    // Even with another restore method the model restarts if less than half of the memory is in
    // use.
    if (restore == PpmdRestore::kRestart || used_memory() < (size >> 1)) {
      restart();
    } else {
      while (suffix(max_ctx) != 0) max_ctx = suffix(max_ctx);
      do {
        cut_off(max_ctx, 0);
        expand_text_area();
      } while (used_memory() > 3 * (size >> 2));
      glue_count = 0;
      order_fall = max_order;
    }
  }

  // Turns a text position into real contexts. It follows the suffix chain, collecting the states
  // of the found symbol that share the same text position, and then creates one context for each.
  // s1, if not 0, is that state in the first suffix, already found and updated by the caller; skip
  // leaves found to the caller. Returns the highest new context, or 0 when memory runs out.
  uint32_t create_successors(bool skip, uint32_t s1, uint32_t c) {
    const uint32_t up_branch = a.succ(found);
    uint32_t ps[kMaxOrder + 1];
    unsigned num_ps = 0;
    if (!skip) ps[num_ps++] = found;
    const uint8_t fsym = a.sym(found);
    while (suffix(c) != 0) {
      c = suffix(c);
      uint32_t s;
      if (s1 != 0) {
        s = s1;
        s1 = 0;
      } else if (num_stats(c) != 0) {
        for (s = stats(c); a.sym(s) != fsym; s += kS) {
        }
        if (a.freq(s) < kMaxFreq - 9) {
          a.freq(s)++;
          set_summ(c, summ(c) + 1);
        }
      } else {
        s = one_state(c);
        a.freq(s) = uint8_t(a.freq(s) + unsigned(num_stats(suffix(c)) == 0 && a.freq(s) < 24));
      }
      const uint32_t successor = a.succ(s);
      if (successor != up_branch) {
        // A different successor is taken as an existing context, which becomes the suffix of the
        // first new one. With nothing collected there is nothing to create.
        c = successor;
        if (num_ps == 0) return c;
        break;
      }
      ps[num_ps++] = s;
    }

    // The new contexts predict the byte that followed in the text, and their own successor is the
    // position after it.
    StateValue up;
    up.sym() = a.b[up_branch];
    up.set_succ(up_branch + 1);
    const uint8_t fl = uint8_t(0x10 * (fsym >= 0x40) + 0x08 * (up.sym() >= 0x40));
    if (num_stats(c) == 0) {
      up.freq() = a.freq(one_state(c));
    } else {
      uint32_t s;
      for (s = stats(c); a.sym(s) != up.sym(); s += kS) {
      }
      const uint32_t cf = a.freq(s) - 1u;
      const uint32_t s0 = summ(c) - num_stats(c) - cf;
      // Derives the first frequency from the symbol's share in the shorter context. With cf = 3
      // and s0 = 10 the result is 2; with cf = 10 and s0 = 4 it is 1 + 15 / 4 = 4.
      up.freq() = uint8_t(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((cf + 2 * s0 - 3) / s0)));
    }

    // The states are popped in reverse, so contexts are built from the shortest to the longest and
    // each is ready to be the suffix of the next.
    do {
      const uint32_t c1 = alloc_context();
      if (c1 == 0) return 0;
      num_stats(c1) = 0;
      flags(c1) = fl;
      up.store(a, one_state(c1));
      set_suffix(c1, c);
      a.set_succ(ps[--num_ps], c1);
      c = c1;
    } while (num_ps != 0);
    return c;
  }

  // Handles a found state without a successor. It points this state, and those in shorter contexts
  // that also lack one, at the current text position, raising order_fall for each. It stops at a
  // state that has a successor, or returns the order-0 context when the chain ends.
  uint32_t reduce_order(uint32_t s1, uint32_t c) {
    uint32_t s = 0;
    const uint32_t c1 = c;
    const uint32_t up_branch = text;
    const uint8_t fsym = a.sym(found);
    a.set_succ(found, up_branch);
    order_fall++;
    for (;;) {
      if (s1 != 0) {
        c = suffix(c);
        s = s1;
        s1 = 0;
      } else {
        if (suffix(c) == 0) return c;
        c = suffix(c);
        if (num_stats(c) != 0) {
          s = stats(c);
          if (a.sym(s) != fsym) do {
              s += kS;
            } while (a.sym(s) != fsym);
          if (a.freq(s) < kMaxFreq - 9) {
            a.freq(s) += 2;
            set_summ(c, summ(c) + 2);
          }
        } else {
          s = one_state(c);
          a.freq(s) = uint8_t(a.freq(s) + (a.freq(s) < 32));
        }
      }
      if (a.succ(s) != 0) break;
      a.set_succ(s, up_branch);
      order_fall++;
    }
    if (a.succ(s) <= up_branch) {
      // create_successors() takes the symbol and the text position from found, so found is
      // switched to s for the call and put back afterwards.
      const uint32_t s2 = found;
      found = s;
      const uint32_t successor = create_successors(false, 0, c);
      a.set_succ(s, successor);
      found = s2;
    }
    if (order_fall == 1 && c1 == max_ctx) {
      a.set_succ(found, a.succ(s));
      text--;
    }
    return a.succ(s);
  }

  // Adds the decoded symbol to the contexts between max_ctx and min_ctx, which did not know it,
  // and moves max_ctx to the next context. Callers set min_ctx from max_ctx afterwards, because
  // some of the early returns leave it unchanged.
  void update_model() {
    uint32_t fsuccessor = a.succ(found);
    const unsigned ffreq = a.freq(found);
    const uint8_t fsym = a.sym(found);
    uint32_t s = 0;

    // Also raises the symbol's frequency in the next shorter context. The state is kept in s and
    // passed on, so the helpers neither search for it nor count it again.
    if (ffreq < kMaxFreq / 4 && suffix(min_ctx) != 0) {
      const uint32_t c = suffix(min_ctx);
      if (num_stats(c) == 0) {
        s = one_state(c);
        if (a.freq(s) < 32) a.freq(s)++;
      } else {
        s = stats(c);
        if (a.sym(s) != fsym) {
          do {
            s += kS;
          } while (a.sym(s) != fsym);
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

    uint32_t c = max_ctx;
    if (order_fall == 0 && fsuccessor != 0) {
      const uint32_t cs = create_successors(true, s, min_ctx);
      if (cs == 0) {
        a.set_succ(found, 0);
        return restore_model(c);
      }
      a.set_succ(found, cs);
      max_ctx = cs;
      return;
    }

    a.b[text++] = fsym;
    uint32_t successor = text;
    if (text >= units_start) return restore_model(c);

    if (fsuccessor == 0) {
      const uint32_t cs = reduce_order(s, min_ctx);
      if (cs == 0) return restore_model(c);
      fsuccessor = cs;
    } else if (fsuccessor < units_start) {
      const uint32_t cs = create_successors(false, s, min_ctx);
      if (cs == 0) return restore_model(c);
      fsuccessor = cs;
    }

    // Once order_fall reaches 0 the new states can point straight at the context instead of the
    // text, so the byte just appended is taken back if max_ctx and min_ctx differ.
    if (--order_fall == 0) {
      successor = fsuccessor;
      text -= (max_ctx != min_ctx);
    }

    const unsigned ns = num_stats(min_ctx);
    const uint32_t s0 = summ(min_ctx) - ns - ffreq;
    const uint8_t flag = uint8_t(0x08 * (fsym >= 0x40));

    for (; c != min_ctx; c = suffix(c)) {
      const unsigned ns1 = num_stats(c);
      if (ns1 != 0) {
        // An odd ns1 means the two-state units are full: ns1 = 3 is four states in two units, and
        // a fifth needs a third unit. The block moves only if that falls into another size class.
        if ((ns1 & 1) != 0) {
          const unsigned old_nu = (ns1 + 1) >> 1;
          const unsigned i = u2i(old_nu);
          if (i != u2i(old_nu + 1)) {
            const uint32_t ptr = alloc_units(i + 1);
            if (ptr == 0) return restore_model(c);
            const uint32_t old_ptr = stats(c);
            a.copy_units(ptr, old_ptr, old_nu);
            insert_node(old_ptr, i);
            set_stats(c, ptr);
          }
        }
        set_summ(c, summ(c) + (3 * ns1 + 1 < ns));
      } else {
        const uint32_t s2 = alloc_units(0);
        if (s2 == 0) return restore_model(c);
        // The array must receive the state before set_stats() runs, which overwrites part of it.
        a.copy_state(s2, one_state(c));
        set_stats(c, s2);
        if (a.freq(s2) < kMaxFreq / 4 - 1)
          a.freq(s2) = uint8_t(a.freq(s2) << 1);
        else
          a.freq(s2) = kMaxFreq - 4;
        set_summ(c, a.freq(s2) + init_esc + (ns > 2));
      }
      // The new symbol's frequency is estimated from its share in min_ctx. With ffreq = 3, s0 = 20
      // and a total of 10, cf is 96 and sf is 30, so the frequency becomes 2 and the total 14.
      uint32_t cf = 2 * ffreq * (summ(c) + 6);
      const uint32_t sf = s0 + summ(c);
      if (cf < 6 * sf) {
        cf = 1 + (cf > sf) + (cf >= 4 * sf);
        set_summ(c, summ(c) + 4);
      } else {
        cf = 4 + (cf > 9 * sf) + (cf > 12 * sf) + (cf > 15 * sf);
        set_summ(c, summ(c) + cf);
      }
      const uint32_t s2 = stats(c) + (ns1 + 1) * kS;
      a.set_succ(s2, successor);
      a.sym(s2) = fsym;
      a.freq(s2) = uint8_t(cf);
      flags(c) |= flag;
      num_stats(c) = uint8_t(ns1 + 1);
    }
    max_ctx = min_ctx = fsuccessor;
  }

  // Halves the frequencies of min_ctx once one exceeds kMaxFreq, and removes states that reach 0
  // from the end of the array. found is reset because the states move.
  void rescale() {
    const uint32_t st = stats(min_ctx);
    auto [s, esc_freq, sum_freq] =
        halve_states(a, st, found, num_stats(min_ctx) + 1u, summ(min_ctx), order_fall != 0);
    if (a.freq(s) == 0) {
      const unsigned old_ns = num_stats(min_ctx);
      unsigned i = 0;
      do {
        i++;
        s -= kS;
      } while (a.freq(s) == 0);
      esc_freq += i;
      num_stats(min_ctx) = uint8_t(old_ns - i);
      if (num_stats(min_ctx) == 0) {
        StateValue tmp;
        // The first state is loaded before insert_node() writes its header over the array.
        tmp.load(a, st);
        tmp.freq() = uint8_t((2 * tmp.freq() + esc_freq - 1) / esc_freq);
        if (tmp.freq() > kMaxFreq / 3) tmp.freq() = kMaxFreq / 3;
        insert_node(st, u2i((old_ns + 2) >> 1));
        flags(min_ctx) = uint8_t((flags(min_ctx) & 0x10) + 0x08 * (tmp.sym() >= 0x40));
        found = one_state(min_ctx);
        tmp.store(a, found);
        return;
      }
      const unsigned n0 = (old_ns + 2) >> 1, n1 = (num_stats(min_ctx) + 2u) >> 1;
      if (n0 != n1) set_stats(min_ctx, shrink_units(st, n0, n1));
      flags(min_ctx) &= ~0x08;
      uint32_t t = stats(min_ctx);
      flags(min_ctx) |= 0x08 * (a.sym(t) >= 0x40);
      i = num_stats(min_ctx);
      do {
        t += kS;
        flags(min_ctx) |= 0x08 * (a.sym(t) >= 0x40);
      } while (--i);
    }
    set_summ(min_ctx, sum_freq + esc_freq - (esc_freq >> 1));
    flags(min_ctx) |= 0x04;
    found = stats(min_ctx);
  }

  // Picks the adaptive escape estimate for a context in which num_masked symbols are already
  // excluded. The two comparisons add up to 3 and the flags up to 0x1C, so the column is at most
  // 31. A context with all 256 symbols uses the fixed dummy entry.
  See* make_esc_freq(unsigned num_masked, uint32_t& esc_freq) {
    const unsigned ns = num_stats(min_ctx);
    if (ns == 0xFF) {
      esc_freq = 1;
      return &dummy_see;
    }
    See* s = &see[ns2indx[ns + 2] - 3][0] + (summ(min_ctx) > 11 * (ns + 1)) +
             2 * unsigned(2 * ns < unsigned(num_stats(suffix(min_ctx))) + num_masked) + flags(min_ctx);
    esc_freq = s->mean();
    return s;
  }

  // If the full order is reached and the successor is a real context, moving there is enough;
  // otherwise the tree has to grow first.
  void next_context() {
    const uint32_t c = a.succ(found);
    if (order_fall == 0 && c >= units_start) {
      min_ctx = max_ctx = c;
    } else {
      update_model();
      min_ctx = max_ctx;
    }
  }
  // For a state that is not the first in its array, as it compares with the one before it. A
  // single swap keeps frequent symbols near the front, where decode_symbol() finds them sooner.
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
    prev_success = 2u * a.freq(found) >= summ(min_ctx);
    run_length += int32_t(prev_success);
    set_summ(min_ctx, summ(min_ctx) + 4);
    if ((a.freq(found) += 4) > kMaxFreq) rescale();
    next_context();
  }
  void update_bin() {
    // The cap keeps the table index in range: frequency 196 selects ns2indx[195] = 24, the last
    // row of bin_summ.
    a.freq(found) = uint8_t(a.freq(found) + (a.freq(found) < 196 ? 1 : 0));
    prev_success = 1;
    run_length++;
    next_context();
  }
  void update2() {
    set_summ(min_ctx, summ(min_ctx) + 4);
    if ((a.freq(found) += 4) > kMaxFreq) rescale();
    run_length = init_rl;
    update_model();
    min_ctx = max_ctx;
  }

  // ---- range decoder (carry-less, PPMd's own) ----
  uint32_t threshold(uint32_t total) {
    range /= total;
    return range != 0 ? code / range : 0xFFFFFFFF;
  }
  // Narrows the interval to size_ units from start. code is kept relative to low, so it is reduced
  // by the same amount.
  void decode(uint32_t start, uint32_t size_) {
    start *= range;
    low += start;
    code -= start;
    range *= size_;
    for (;;) {
      // Shifts bytes in while the top bytes of both interval ends agree. If they differ but range
      // is below kBot, range is cut to the next multiple of kBot: low 0x00FFFFF0 with range 0x20
      // becomes range 0x10. This avoids ever having to carry into bytes already shifted out.
      if ((low ^ (low + range)) >= kTop) {
        if (range >= kBot) break;
        range = (0 - low) & (kBot - 1);
      }
      if (in.overrun() > kOverrunLimit) break;
      code = (code << 8) | in.byte();
      range <<= 8;
      low <<= 8;
    }
  }

  int decode_symbol() {
    uint8_t mask[256];
    if (num_stats(min_ctx) != 0) {
      uint32_t s = stats(min_ctx);
      const uint32_t total = summ(min_ctx);
      const uint32_t count = threshold(total);
      uint32_t hi = a.freq(s);
      if (count < hi) {
        decode(0, hi);
        found = s;
        // The symbol is read before the update, which may swap, move or free the state.
        const uint8_t symbol = a.sym(s);
        update1_0();
        return symbol;
      }
      prev_success = 0;
      unsigned i = num_stats(min_ctx);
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
      // Past the total no symbol or escape matches, so the data is reported as bad with -2.
      if (count >= total) return -2;
      decode(hi, total - hi);
      // Marks the symbols of this context as excluded, since after an escape the shorter contexts
      // cannot yield them. s stands at the last state here and walks back to the first.
      std::memset(mask, 0xFF, sizeof mask);
      mask[a.sym(s)] = 0;
      i = num_stats(min_ctx);
      do {
        s -= kS;
        mask[a.sym(s)] = 0;
      } while (--i);
    } else {
      const uint32_t one = one_state(min_ctx);
      // The probability depends on the state's frequency, the symbol count of the shorter context,
      // the last success, the flags and the sign of run_length, which contributes 0x20 when
      // negative.
      uint16_t& prob = bin_summ[ns2indx[a.freq(one) - 1]][ns2bsindx[num_stats(suffix(min_ctx))] + prev_success +
                                                           flags(min_ctx) + ((uint32_t(run_length) >> 26) & 0x20)];
      range >>= 14;
      if (code / range < prob) {
        decode(0, prob);
        // prob refers into bin_summ, so it is stored before update_bin(), which may restart the
        // model and refill that table.
        prob = update_prob_0(prob);
        found = one;
        const uint8_t symbol = a.sym(one);
        update_bin();
        return symbol;
      }
      decode(prob, kBinScale - prob);
      prob = update_prob_1(prob);
      // Kept for update_model(), which adds it to the total when a one-symbol context grows to
      // two.
      init_esc = kExpEscape[prob >> 10];
      std::memset(mask, 0xFF, sizeof mask);
      mask[a.sym(one)] = 0;
      prev_success = 0;
    }
    return decode_after_escape(*this, mask);
  }

  uint32_t min_ctx = 0, max_ctx = 0, found = 0;
  // order_fall counts how far the current context lies below the full order; 0 means the full
  // order is reached.
  unsigned order_fall = 0, init_esc = 0, prev_success = 0, max_order = 0;
  PpmdRestore restore = PpmdRestore::kRestart;
  int32_t run_length = 0, init_rl = 0;
  uint8_t ns2indx[260] = {}, ns2bsindx[256] = {};
  See dummy_see{}, see[24][32] = {};
  uint16_t bin_summ[25][64] = {};

  InputBuffer in;
  uint32_t range = 0xFFFFFFFF, code = 0, low = 0;
  bool ended = false;
  bool failed = false;
  CodecError error;
};

Result<std::unique_ptr<Ppmd8Decoder>, CodecError> Ppmd8Decoder::create(ByteSource& input, unsigned order,
                                                                       uint32_t memory_size, PpmdRestore restore) {
  if (order < kMinOrder || order > kMaxOrder || memory_size < kMinMemory || memory_size > kMaxMemory)
    return Err(CodecError{kWrongParameter});
  auto m = std::unique_ptr<Model>(new (std::nothrow) Model(input));
  if (!m) return Err(CodecError{kNoMemory});
  if (!m->allocate(memory_size, 0)) return Err(CodecError{kNoMemory});

  fill_ns2bsindx(m->ns2bsindx);
  unsigned i = 0;
  for (; i < 5; ++i) m->ns2indx[i] = uint8_t(i);
  // Groups grow by one entry at a time: 5 stands alone, 6 and 7 map to 6, and 8 to 10 map to 7.
  // Index 256, the highest used by make_esc_freq(), gives 26, which is row 23 of see.
  for (unsigned step = i, k = 1; i < 260; ++i) {
    m->ns2indx[i] = uint8_t(step);
    if (--k == 0) k = (++step) - 4;
  }

  for (int k = 0; k < 4; ++k) m->code = (m->code << 8) | m->in.byte();
  if (auto error = start_error(m->in)) return Err(std::move(*error));
  // range starts at 0xFFFFFFFF and code has to be below it.
  if (m->code == 0xFFFFFFFF) return Err(CodecError{kNoRangeDecoder});
  // Runs after the tables are filled, because restart() reads ns2indx.
  m->init(order, restore);
  return std::unique_ptr<Ppmd8Decoder>(new Ppmd8Decoder(std::move(m)));
}

Ppmd8Decoder::Ppmd8Decoder(std::unique_ptr<Model> model) : m_(std::move(model)) {}
Ppmd8Decoder::~Ppmd8Decoder() = default;

Result<size_t, CodecError> Ppmd8Decoder::read(std::span<uint8_t> out) { return read_symbols(*m_, out); }

}  // namespace velk::archive
