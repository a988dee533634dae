// The sub-allocator of the two PPMd variants: one arena holding the text
// area (the lowest eighth) and 12-byte units above it, handed out in the
// size classes of ppmd_common.h from free lists, from the gap between
// lo_unit and hi_unit, or carved off the start of the units area.
// How a free block is marked and linked, and how free blocks are glued back
// together, differ between the variants: `Nodes` (the variant's allocator,
// derived from this) supplies insert_node, remove_node and glue_free_blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "archive/codec/internal/ppmd_common.h"

namespace velk::archive::codec_internal::ppmd {

template <class Nodes>
struct SubAllocator {
  Arena a;
  std::unique_ptr<uint8_t[]> memory;
  uint32_t size = 0, align = 0;
  uint32_t text = 0, units_start = 0, lo_unit = 0, hi_unit = 0;
  unsigned glue_count = 0;
  uint32_t free_list[kNumIndexes] = {};

  // Reserves the arena of `memory_size` bytes, aligned so that units fall on
  // 4-byte boundaries, with `spare` bytes past its end; false without memory.
  bool allocate(uint32_t memory_size, uint32_t spare) {
    align = 4 - (memory_size & 3);
    size = memory_size;
    memory.reset(new (std::nothrow) uint8_t[size_t(align) + memory_size + spare]);
    a.b = memory.get();
    return memory != nullptr;
  }

  // Empties the free lists and lays out the text area and the units.
  void reset_units() {
    std::memset(free_list, 0, sizeof free_list);
    text = align;
    hi_unit = text + size;
    lo_unit = units_start = hi_unit - size / 8 / kUnitSize * 7 * kUnitSize;
    glue_count = 0;
  }

  // Frees the tail of a block of class `old_index` past its first
  // i2u(new_index) units.
  void split_block(uint32_t ptr, unsigned old_index, unsigned new_index) {
    const unsigned nu = i2u(old_index) - i2u(new_index);
    ptr += i2u(new_index) * kUnitSize;
    unsigned i = u2i(nu);
    if (i2u(i) != nu) {
      const unsigned k = i2u(--i);
      nodes().insert_node(ptr + k * kUnitSize, nu - k - 1);
    }
    nodes().insert_node(ptr, i);
  }

  // A block of class `index` when neither its free list nor the gap has one:
  // glues free blocks now and then, splits a larger free block, or takes the
  // units off the start of the units area; 0 when memory is full.
  uint32_t alloc_units_rare(unsigned index) {
    if (glue_count == 0) {
      nodes().glue_free_blocks();
      if (free_list[index] != 0) return nodes().remove_node(index);
    }
    unsigned i = index;
    do {
      if (++i == kNumIndexes) {
        const uint32_t bytes = i2u(index) * kUnitSize;
        glue_count--;
        if (units_start - text > bytes) return units_start -= bytes;
        return 0;
      }
    } while (free_list[i] == 0);
    const uint32_t block = nodes().remove_node(i);
    split_block(block, i, index);
    return block;
  }

  uint32_t alloc_units(unsigned index) {
    if (free_list[index] != 0) return nodes().remove_node(index);
    const uint32_t bytes = i2u(index) * kUnitSize;
    if (bytes <= hi_unit - lo_unit) {
      const uint32_t r = lo_unit;
      lo_unit += bytes;
      return r;
    }
    return alloc_units_rare(index);
  }

  // One unit for a new context: from the top of the gap, else as any unit.
  uint32_t alloc_context() {
    if (hi_unit != lo_unit) return hi_unit -= kUnitSize;
    if (free_list[0] != 0) return nodes().remove_node(0);
    return alloc_units_rare(0);
  }

  uint32_t shrink_units(uint32_t old_ptr, unsigned old_nu, unsigned new_nu) {
    const unsigned i0 = u2i(old_nu), i1 = u2i(new_nu);
    if (i0 == i1) return old_ptr;
    if (free_list[i1] != 0) {
      const uint32_t ptr = nodes().remove_node(i1);
      a.copy_units(ptr, old_ptr, new_nu);
      nodes().insert_node(old_ptr, i0);
      return ptr;
    }
    split_block(old_ptr, i0, i1);
    return old_ptr;
  }

 private:
  Nodes& nodes() { return static_cast<Nodes&>(*this); }
};

}  // namespace velk::archive::codec_internal::ppmd
