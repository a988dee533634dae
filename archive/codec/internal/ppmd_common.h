// What the two PPMd variants share: the unit allocator's size classes, the
// SEE records, the binary contexts' index table, the update rules of binary contexts, and byte-exact access to
// the model's arena (states and contexts are addressed by 32-bit offsets, as
// the model's own pointers are stored inside it).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace velk::archive::codec_internal::ppmd {

constexpr uint32_t kUnitSize = 12;
constexpr unsigned kNumIndexes = 38;  // 4 + 4 + 4 + 26 size classes, up to 128 units
constexpr unsigned kMaxFreq = 124;
constexpr unsigned kIntBits = 7;
constexpr unsigned kPeriodBits = 7;
constexpr uint32_t kBinScale = uint32_t(1) << (kIntBits + kPeriodBits);
constexpr uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

struct UnitTables {
  uint8_t index_to_units[kNumIndexes];
  uint8_t units_to_index[128];
};
constexpr UnitTables make_unit_tables() {
  UnitTables t{};
  unsigned k = 0;
  for (unsigned i = 0; i < kNumIndexes; ++i) {
    unsigned step = i >= 12 ? 4 : (i >> 2) + 1;
    do {
      t.units_to_index[k++] = uint8_t(i);
    } while (--step);
    t.index_to_units[i] = uint8_t(k);
  }
  return t;
}
inline constexpr UnitTables kUnits = make_unit_tables();
inline unsigned i2u(unsigned index) { return kUnits.index_to_units[index]; }
inline unsigned u2i(unsigned units) { return kUnits.units_to_index[units - 1]; }

// The binary contexts' index by the suffix context's symbol count.
inline void fill_ns2bsindx(uint8_t (&table)[256]) {
  table[0] = 0 << 1;
  table[1] = 1 << 1;
  std::memset(table + 2, 2 << 1, 9);
  std::memset(table + 11, 3 << 1, 256 - 11);
}

inline unsigned get_mean(unsigned prob) { return (prob + (1u << (kPeriodBits - 2))) >> kPeriodBits; }
inline uint16_t update_prob_0(unsigned prob) { return uint16_t(prob + (1u << kIntBits) - get_mean(prob)); }
inline uint16_t update_prob_1(unsigned prob) { return uint16_t(prob - get_mean(prob)); }

// Secondary escape estimation.
struct See {
  uint16_t summ;
  uint8_t shift;
  uint8_t count;

  unsigned mean() {
    const unsigned r = summ >> shift;
    summ = uint16_t(summ - r);
    return r + (r == 0);
  }
  void update() {
    if (shift < kPeriodBits && --count == 0) {
      summ = uint16_t(summ << 1);
      count = uint8_t(3u << shift++);
    }
  }
};

// The arena: a state is 6 bytes (symbol, frequency, successor), a context 12
// (its layout differs between the variants, its single state sits at +2).
struct Arena {
  uint8_t* b = nullptr;

  uint16_t u16(uint32_t at) const {
    uint16_t v;
    std::memcpy(&v, b + at, 2);
    return v;
  }
  uint32_t u32(uint32_t at) const {
    uint32_t v;
    std::memcpy(&v, b + at, 4);
    return v;
  }
  void set16(uint32_t at, unsigned v) {
    const uint16_t w = uint16_t(v);
    std::memcpy(b + at, &w, 2);
  }
  void set32(uint32_t at, uint32_t v) { std::memcpy(b + at, &v, 4); }

  // States.
  static constexpr uint32_t kStateSize = 6;
  uint8_t& sym(uint32_t s) { return b[s]; }
  uint8_t& freq(uint32_t s) { return b[s + 1]; }
  uint32_t succ(uint32_t s) const { return u32(s + 2); }
  void set_succ(uint32_t s, uint32_t v) { set32(s + 2, v); }
  void copy_state(uint32_t to, uint32_t from) { std::memmove(b + to, b + from, kStateSize); }
  void swap_states(uint32_t x, uint32_t y) {
    uint8_t t[kStateSize];
    std::memcpy(t, b + x, kStateSize);
    std::memcpy(b + x, b + y, kStateSize);
    std::memcpy(b + y, t, kStateSize);
  }
  void copy_units(uint32_t to, uint32_t from, unsigned units) { std::memmove(b + to, b + from, units * kUnitSize); }
};

// A state kept outside the arena.
struct StateValue {
  uint8_t bytes[6];
  uint8_t& sym() { return bytes[0]; }
  uint8_t& freq() { return bytes[1]; }
  void load(const Arena& a, uint32_t s) { std::memcpy(bytes, a.b + s, 6); }
  void store(Arena& a, uint32_t s) const { std::memcpy(a.b + s, bytes, 6); }
  void set_succ(uint32_t v) { std::memcpy(bytes + 2, &v, 4); }
};

// The first half of rescaling a context of `count` states at `stats`: the
// found state moves to the front, then every frequency is halved (rounded up
// when `adder` is 1) with the states kept sorted by frequency. Gives the last
// state, the escape frequency left of `summ` and the sum of the new
// frequencies.
struct Halved {
  uint32_t last;
  unsigned esc_freq;
  unsigned sum_freq;
};
inline Halved halve_states(Arena& a, uint32_t stats, uint32_t found, unsigned count, unsigned summ, unsigned adder) {
  constexpr uint32_t kS = Arena::kStateSize;
  uint32_t s = found;
  if (s != stats) {
    StateValue tmp;
    tmp.load(a, s);
    do {
      a.copy_state(s, s - kS);
      s -= kS;
    } while (s != stats);
    tmp.store(a, s);
  }
  unsigned esc_freq = summ - a.freq(s);
  a.freq(s) += 4;
  a.freq(s) = uint8_t((a.freq(s) + adder) >> 1);
  unsigned sum_freq = a.freq(s);

  unsigned i = count - 1;
  do {
    s += kS;
    esc_freq -= a.freq(s);
    a.freq(s) = uint8_t((a.freq(s) + adder) >> 1);
    sum_freq += a.freq(s);
    if (a.freq(s) > a.freq(s - kS)) {
      uint32_t s1 = s;
      StateValue tmp;
      tmp.load(a, s1);
      do {
        a.copy_state(s1, s1 - kS);
        s1 -= kS;
      } while (s1 != stats && tmp.freq() > a.freq(s1 - kS));
      tmp.store(a, s1);
    }
  } while (--i);
  return {s, esc_freq, sum_freq};
}

}  // namespace velk::archive::codec_internal::ppmd
