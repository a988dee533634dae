/*
 * Decodes CCITT fax data into packed rows of one bit per pixel, 1 for black. decode_fax_chunk
 * reads each row as a list of colour-change positions, paints it with render_row, then swaps it in
 * as the reference for the next two-dimensional row. Rows start white, so even entries begin black
 * and odd entries end it; changes at or beyond the width are not stored. The row decoders advance
 * one shared reader, and the first row that fails ends the loop.
 */
#include "image/decode/ccitt.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace velk::image {
namespace {

constexpr uint32_t kMaxRun = std::numeric_limits<uint32_t>::max();
constexpr uint64_t kEolLookAhead = 512;
constexpr uint32_t kEofb = 0x001001;    // two end-of-line codes, 24 bits
constexpr uint32_t kEol = 0x001;        // 000000000001
constexpr uint32_t kTaggedEol = 0x1001;  // tag bit 1 and an end-of-line code, 13 bits

// Compares against the remaining room because the plain unsigned sum would wrap.
uint32_t saturating_add(uint32_t a, uint32_t b) { return a > kMaxRun - b ? kMaxRun : a + b; }

// A legitimate row changes colour at most once per pixel; more means a
// stream that only repeats itself.
bool too_many_changes(const std::vector<uint32_t>& row, uint32_t width) { return row.size() > uint64_t(width) + 2; }

// Runs alternate from white and the row ends on reaching the width: runs 3, 4, 3 at width 10 store
// {3, 7}. A run that overshoots is cut at the width.
bool decode_1d_row(FaxBitReader& reader, uint32_t width, std::vector<uint32_t>& out) {
  const FaxCodeTables& tables = fax_code_tables();
  out.clear();
  bool white = true;
  uint32_t position = 0;
  for (;;) {
    const FaxRun run = ccitt_read_run(reader, white ? tables.white : tables.black);
    if (!run.ok) return false;
    position = std::min(saturating_add(position, run.run), width);
    if (position >= width) return true;
    out.push_back(position);
    // Zero-length runs add entries without moving the position, so this cap is what ends a stream
    // of them.
    if (too_many_changes(out, width)) return false;
    white = !white;
  }
}

// The result of looking for the next 1 bit from the reader's position.
struct OneBit {
  enum Kind { Found, NotWithinLimit, DataEnds } kind;
  uint64_t zeros = 0;
};

OneBit next_one_bit(const FaxBitReader& reader) {
  // Probes on a copy, leaving the caller's position for it to advance.
  FaxBitReader probe = reader;
  const uint64_t left = reader.bits_left();
  uint64_t zeros = 0;
  while (zeros < kEolLookAhead) {
    if (zeros >= left) return {OneBit::DataEnds};
    probe.position = reader.position + zeros;
    const uint32_t window = probe.peek(32);
    if (window == 0) {
      zeros += 32;
      continue;
    }
    zeros += uint64_t(std::countl_zero(window));
    // A 1 bit at or past the end of the data does not count as found.
    if (zeros >= left) return {OneBit::DataEnds};
    if (zeros >= kEolLookAhead) break;
    return {OneBit::Found, zeros};
  }
  return {OneBit::NotWithinLimit};
}

// Bits run from the high end of each byte. From 5 to 18 sets bits 5 to 7 singly, byte 1 whole,
// then bits 16 and 17.
void set_bits(std::span<uint8_t> row, uint32_t from, uint32_t to) {
  for (uint32_t x = from; x < to && (x & 7); ++x) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
  uint32_t x = (from + 7) & ~7u;
  if (x < from) return;  // wrapped
  for (; x + 8 <= to; x += 8) row[x >> 3] = 0xFF;
  for (; x < to; ++x) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
}

void render_row(std::span<const uint32_t> changes, uint32_t width, std::span<uint8_t> row) {
  for (size_t i = 0; i < changes.size(); i += 2) {
    const uint32_t from = std::min(changes[i], width);
    // An odd count leaves the last black run open to the right edge: {3, 7, 9} at width 12 paints
    // 3 to 6 and 9 to 11. The row must arrive zeroed, as bits are only set.
    const uint32_t to = i + 1 < changes.size() ? std::min(changes[i + 1], width) : width;
    if (to > from) set_bits(row, from, to);
  }
}

}  // namespace

bool ccitt_decode_2d_row(FaxBitReader& reader, uint32_t width, std::span<const uint32_t> reference,
                         std::vector<uint32_t>& out) {
  const FaxCodeTables& tables = fax_code_tables();
  out.clear();
  uint32_t a0 = 0;
  bool at_start = true;
  bool white = true;
  while (a0 < width || at_start) {
    // b1: the next reference change after a0 that turns to the colour
    // opposite the current one (even positions turn to black).
    const uint32_t from = at_start ? 0 : a0 == kMaxRun ? kMaxRun : a0 + 1;
    // The binary search needs the reference in ascending order. At the row's start the search
    // includes position 0; later it begins strictly after a0.
    size_t i = size_t(std::lower_bound(reference.begin(), reference.end(), from) - reference.begin());
    // Reference {3, 7} with a0 at 4 and white current lands on index 1, a turn to white, so it
    // moves to 2 and b1 becomes the width.
    if ((i % 2 == 0) != white) ++i;
    const uint32_t b1 = i < reference.size() ? reference[i] : width;
    const uint32_t b2 = i + 1 < reference.size() ? reference[i + 1] : width;

    const FaxModeEntry& mode = tables.modes[reader.peek(kFaxPeekBits)];
    // The code's length is checked against the bits left before the reader moves, so a code cut
    // off by the end of data fails.
    if (mode.kind == FaxMode::Invalid || mode.kind == FaxMode::ExtensionOrEol || mode.length > reader.bits_left())
      return false;
    reader.position += mode.length;
    switch (mode.kind) {
      case FaxMode::Pass:
        a0 = b2;
        break;
      case FaxMode::Horizontal: {
        const FaxRun run1 = ccitt_read_run(reader, white ? tables.white : tables.black);
        if (!run1.ok) return false;
        const FaxRun run2 = ccitt_read_run(reader, white ? tables.black : tables.white);
        if (!run2.ok) return false;
        // Two runs return to the starting colour, so `white` is not flipped. With a0 at 5, runs 4
        // and 6 give changes at 9 and 15.
        const uint32_t a1 = at_start ? run1.run : saturating_add(a0, run1.run);
        const uint32_t a2 = std::min(saturating_add(std::min(a1, width), run2.run), width);
        if (a1 < width) out.push_back(a1);
        if (a2 < width) out.push_back(a2);
        a0 = a2;
        break;
      }
      case FaxMode::Vertical: {
        // Signed 64-bit arithmetic lets b1 = 1 with offset -3 become -2 and be held at 0 instead
        // of wrapping.
        const int64_t target = int64_t(b1) + mode.offset;
        const uint32_t uncapped = target < 0 ? 0 : target > int64_t(kMaxRun) ? kMaxRun : uint32_t(target);
        const uint32_t a1 = std::min(uncapped, width);
        // A change left of the previous one would break the ascending order that the next row's
        // search and render_row depend on.
        if (!out.empty() && a1 < out.back()) return false;
        if (uncapped < width) out.push_back(uncapped);
        white = !white;
        a0 = a1;
        break;
      }
      default:
        return false;
    }
    at_start = false;
    if (too_many_changes(out, width)) return false;
  }
  return true;
}

std::optional<std::vector<uint8_t>> decode_fax_chunk(std::span<const uint8_t> bytes, FaxCoding coding,
                                                     bool two_dimensional, uint32_t width, uint32_t rows) {
  if (width == 0 || rows == 0) return std::nullopt;
  const size_t row_bytes = (size_t(width) + 7) / 8;
  FaxBitReader reader{bytes};
  std::vector<uint32_t> reference, current;
  std::vector<uint8_t> out;
  uint32_t done = 0;
  while (done < rows) {
    if (reader.bits_left() == 0) break;
    bool ok;
    if (coding == FaxCoding::T6) {
      if (reader.peek(24) == kEofb) break;
      ok = ccitt_decode_2d_row(reader, width, reference, current);
    } else if (coding == FaxCoding::T4) {
      const OneBit one = next_one_bit(reader);
      // Eleven or more zeros and a 1 form an end-of-line code, with extra zeros as fill. Fewer
      // zeros belong to the row's data, so the position stays.
      if (one.kind == OneBit::Found && one.zeros >= 11) {
        reader.position += one.zeros + 1;
        if (done > 0) {
          // A second end-of-line code straight after the first marks the end of the page.
          if (two_dimensional ? reader.peek(13) == kTaggedEol : reader.peek(12) == kEol) break;
        }
      } else if (one.kind == OneBit::NotWithinLimit) {
        reader.position += kEolLookAhead;
      }
      bool one_dimensional = true;
      if (two_dimensional) {
        // Tag bit 1 means a one-dimensional row, 0 one coded against the reference row.
        one_dimensional = reader.bits_left() > 0 && reader.peek(1) == 1;
        reader.position += 1;
      }
      ok = one_dimensional ? decode_1d_row(reader, width, current)
                           : ccitt_decode_2d_row(reader, width, reference, current);
    } else {
      ok = decode_1d_row(reader, width, current);
      // Rows in this coding start on byte boundaries: position 13 moves to 16, while 16 stays.
      reader.position = (reader.position + 7) & ~uint64_t(7);
    }
    if (!ok) break;
    out.resize(out.size() + row_bytes, 0);
    render_row(current, width, std::span<uint8_t>(out).subspan(out.size() - row_bytes));
    std::swap(reference, current);
    ++done;
  }
  if (done == 0) return std::nullopt;
  // Rows that were not decoded are filled with zeros, which is white, so the result has the full
  // requested size.
  out.resize(row_bytes * rows, 0);
  return out;
}

}  // namespace velk::image
