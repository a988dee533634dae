/*
 * Rebuilds ETC1 blocks from codebooks of endpoints (a base colour and intensity table) and
 * selectors (the 16 pixel indices) that all slices share. The calls must run in order: read_layout
 * splits the global data, read_codebooks decodes its sections, and decode_slice then picks an
 * endpoint and a selector for each block. Slices are coded in raster order, with endpoints
 * predicted from neighbours and selectors repeated from a recent-use window. That running state is
 * local to a decode_slice call, so each slice starts afresh.
 */
#include "image/decode/internal/basis_etc1s.h"

#include "kit/core/byte_reader.h"

namespace velk::image::basis {
namespace {

constexpr uint32_t kHeaderBytes = 20, kImageBytes = 20;

// Endpoint colour deltas come from one of three models, by the previous value.
constexpr uint32_t kColourModel0High = 9, kColourModel1High = 21;

constexpr int32_t kEndpointPredRepeat = 256;  // after the 4^4 prediction groups
constexpr uint32_t kEndpointPredMinRepeat = 3, kEndpointPredCountBits = 4;
constexpr uint32_t kSelectorRunMin = 3, kSelectorRunSymbols = 64, kSelectorRunLongBits = 7;

// A linear selector (darkest first) as the ETC1 pixel index.
constexpr uint32_t kSelectorToEtc1[4] = {3, 2, 0, 1};

// The window of recent selectors a block may repeat: new entries cycle
// through its second half; a used entry moves halfway to the front.
class SelectorHistory {
 public:
  explicit SelectorHistory(uint32_t size) : values_(size, 0), rover_(size / 2) {}
  size_t size() const { return values_.size(); }
  uint32_t operator[](size_t i) const { return values_[i]; }
  // Only the second half is overwritten by new entries: with 64 slots the writes cycle through 32
  // to 63. The window must not be empty.
  void add(uint32_t v) {
    values_[rover_++] = v;
    if (rover_ == values_.size()) rover_ = values_.size() / 2;
  }
  // Using slot 40 swaps it with slot 20, out of reach of new entries. Slot 0 stays where it is.
  void use(size_t i) {
    if (i) std::swap(values_[i / 2], values_[i]);
  }

 private:
  std::vector<uint32_t> values_;
  size_t rover_;
};

// ETC1 stores a table index for each half of the block, so the intensity goes in twice. Bit 33
// selects the differential layout.
uint64_t etc1_block(const Etc1sEndpoint& e, uint32_t selector_bits) {
  // Differential layout, zero deltas, no flip: one colour and table per block.
  return uint64_t(e.color5[0]) << 59 | uint64_t(e.color5[1]) << 51 | uint64_t(e.color5[2]) << 43 |
         uint64_t(e.intensity) << 37 | uint64_t(e.intensity) << 34 | uint64_t(1) << 33 | selector_bits;
}

// Four rows of four 2-bit linear selectors (x in the low bits first) as ETC1
// index bits: pixel k = x * 4 + y, high bit at 16 + k, low bit at k.
uint32_t etc1_selector_bits(const uint8_t rows[4]) {
  uint32_t out = 0;
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) {
      // Linear selector 3 at x = 2, y = 1 maps to ETC1 index 1 and pixel 9, so bit 9 is set and
      // bit 25 stays clear.
      const uint32_t e = kSelectorToEtc1[(rows[y] >> (2 * x)) & 3];
      const uint32_t k = x * 4 + y;
      out |= (e >> 1) << (16 + k) | (e & 1) << k;
    }
  return out;
}

}  // namespace

// The section spans kept here point into `global`, so those bytes must outlive the codebooks.
bool Etc1sCodebooks::read_layout(std::span<const uint8_t> global, uint64_t image_count) {
  ByteReader r(global);
  endpoint_count_ = r.u16le();
  selector_count_ = r.u16le();
  const uint64_t endpoint_length = r.u32le(), selector_length = r.u32le(), table_length = r.u32le(),
                 extended_length = r.u32le();
  if (!r || endpoint_count_ == 0 || selector_count_ == 0 || image_count == 0) return false;
  const uint64_t descriptions = image_count * kImageBytes;
  // The division bounds the image count before the sum is looked at, so a wrapped product cannot
  // slip through. The four section lengths are 32-bit values added in 64 bits.
  if (image_count > global.size() / kImageBytes ||
      kHeaderBytes + descriptions + endpoint_length + selector_length + table_length + extended_length > global.size())
    return false;
  images_.resize(size_t(image_count));
  // Braced initialisation evaluates left to right, so the five reads fill the fields in stored
  // order.
  for (Etc1sImage& im : images_) im = Etc1sImage{r.u32le(), r.u32le(), r.u32le(), r.u32le(), r.u32le()};
  // Dereferencing the results of take relies on the size check above. The sections lie back to
  // back in this order.
  endpoint_bytes_ = *r.take(size_t(endpoint_length));
  selector_bytes_ = *r.take(size_t(selector_length));
  table_bytes_ = *r.take(size_t(table_length));
  return r.ok();
}

bool Etc1sCodebooks::read_codebooks() {
  {
    LsbBitReader bits(endpoint_bytes_);
    HuffmanTable colour[3], intensity;
    for (HuffmanTable& t : colour)
      if (!read_huffman_table(bits, t)) return false;
    if (!read_huffman_table(bits, intensity)) return false;
    const bool grey = bits.bits(1) != 0;
    endpoints_.resize(endpoint_count_);
    // Endpoints are coded as differences from the previous one. The first colour starts from 16,
    // which selects the middle model.
    int32_t prev[3] = {16, 16, 16}, prev_intensity = 0;
    for (Etc1sEndpoint& e : endpoints_) {
      const int32_t di = intensity.decode(bits);
      if (di < 0) return false;
      prev_intensity = (prev_intensity + di) & 7;
      e.intensity = uint8_t(prev_intensity);
      for (uint32_t c = 0; c < (grey ? 1u : 3u); ++c) {
        const HuffmanTable& model = prev[c] <= int32_t(kColourModel0High)   ? colour[0]
                                    : prev[c] <= int32_t(kColourModel1High) ? colour[1]
                                                                            : colour[2];
        const int32_t d = model.decode(bits);
        if (d < 0) return false;
        // The sum wraps within five bits: 30 with a delta of 5 becomes 3. Intensity wraps the same
        // way within three bits.
        prev[c] = (prev[c] + d) & 31;
        e.color5[c] = uint8_t(prev[c]);
      }
      if (grey) e.color5[1] = e.color5[2] = e.color5[0];
    }
    if (!bits.ok()) return false;
  }
  {
    LsbBitReader bits(selector_bytes_);
    // Global and hybrid selector codebooks belong to the old .basis files only.
    if (bits.bits(1) || bits.bits(1)) return false;
    const bool raw = bits.bits(1) != 0;
    selectors_.resize(selector_count_);
    HuffmanTable delta;
    if (!raw && !read_huffman_table(bits, delta)) return false;
    uint8_t rows[4] = {};
    for (uint32_t i = 0; i < selector_count_; ++i) {
      for (uint8_t& row : rows) {
        // The first selector has no predecessor and is stored raw. Later ones XOR each row with
        // the same row of the selector before, so `rows` must carry over between entries.
        if (raw || i == 0) {
          row = uint8_t(bits.bits(8));
        } else {
          const int32_t d = delta.decode(bits);
          if (d < 0 || d > 255) return false;
          row = uint8_t(row ^ d);
        }
      }
      selectors_[i] = etc1_selector_bits(rows);
    }
    if (!bits.ok()) return false;
  }
  // The four tables and the window size share one bit stream, so they must be read in exactly this
  // order.
  LsbBitReader bits(table_bytes_);
  if (!read_huffman_table(bits, endpoint_pred_) || !read_huffman_table(bits, endpoint_delta_) ||
      !read_huffman_table(bits, selector_) || !read_huffman_table(bits, selector_run_))
    return false;
  history_size_ = bits.bits(13);
  return bits.ok();
}

bool Etc1sCodebooks::decode_slice(std::span<const uint8_t> slice, uint32_t blocks_x, uint32_t blocks_y,
                                  std::vector<uint64_t>& blocks) const {
  const uint64_t total = uint64_t(blocks_x) * blocks_y;
  blocks.assign(size_t(total), 0);
  LsbBitReader bits(slice);
  SelectorHistory history(history_size_);
  // Selector symbols fall into three ranges. With 100 selectors and a window of 64, symbols 0 to
  // 99 name a selector, 100 to 163 a window slot, and 164 starts a run.
  const uint32_t run_symbol = selector_count_ + history_size_;
  // The prediction bits of the lower half of each 2x2 group, for the next row.
  std::vector<uint8_t> pred_below(blocks_x, 0);
  std::vector<uint32_t> above(blocks_x, 0), current(blocks_x, 0);
  uint32_t pred_bits = 0, prev_pred = 0, pred_repeat = 0, prev_endpoint = 0, selector_run = 0;

  for (uint32_t y = 0; y < blocks_y; ++y) {
    for (uint32_t x = 0; x < blocks_x; ++x) {
      // One symbol covers a 2x2 group with two bits per block, and is read only at the group's top
      // left block. Symbol 228 (11 10 01 00) gives predictions 0 and 1 to the upper pair, 2 and 3
      // to the lower.
      if ((x & 1) == 0) {
        if ((y & 1) == 0) {
          if (pred_repeat) {
            --pred_repeat;
            pred_bits = prev_pred;
          } else {
            const int32_t sym = endpoint_pred_.decode(bits);
            if (sym < 0 || sym > kEndpointPredRepeat) return false;
            if (sym == kEndpointPredRepeat) {
              uint32_t n = 0;
              if (!bits.vlc(kEndpointPredCountBits, n) || n > total) return false;
              // The current group uses up one repeat, hence the - 1: n = 0 covers this group and
              // two more.
              pred_repeat = n + kEndpointPredMinRepeat - 1;
              pred_bits = prev_pred;
            } else {
              pred_bits = prev_pred = uint32_t(sym);
            }
          }
          // The lower pair's four bits wait here until the next row, where no prediction symbol is
          // read.
          pred_below[x] = uint8_t(pred_bits >> 4);
        } else {
          pred_bits = pred_below[x];
        }
      }
      const uint32_t pred = pred_bits & 3;
      pred_bits >>= 2;

      uint32_t endpoint = 0;
      switch (pred) {
        case 0:  // the block to the left
          if (x == 0) return false;
          endpoint = prev_endpoint;
          break;
        case 1:  // the block above
          if (y == 0) return false;
          endpoint = above[x];
          break;
        case 2:  // the block above left
          if (x == 0 || y == 0) return false;
          endpoint = above[x - 1];
          break;
        default: {
          const int32_t d = endpoint_delta_.decode(bits);
          if (d < 0) return false;
          endpoint = prev_endpoint + uint32_t(d);
          // The index wraps around the codebook once: with 1000 endpoints, 990 plus 20 becomes 10.
          // A delta that is still out of range after that fails the slice.
          if (endpoint >= endpoint_count_) endpoint -= endpoint_count_;
          if (endpoint >= endpoint_count_) return false;
          break;
        }
      }
      // Updated for every kind of prediction and not reset at a row's end, so a delta in column 0
      // builds on the last block of the row above.
      prev_endpoint = endpoint;
      current[x] = endpoint;

      uint32_t sym = 0;
      if (selector_run) {
        --selector_run;
        // Run blocks act as a reference to window slot 0. Using that slot moves nothing, so the
        // whole run repeats one selector.
        sym = selector_count_;
      } else {
        const int32_t s = selector_.decode(bits);
        if (s < 0) return false;
        sym = uint32_t(s);
        if (sym == run_symbol) {
          const int32_t r = selector_run_.decode(bits);
          if (r < 0) return false;
          uint32_t run = 0;
          // Run symbols 0 to 62 mean 3 to 65 blocks; symbol 63 says that a variable-length count
          // follows.
          if (uint32_t(r) == kSelectorRunSymbols - 1) {
            if (!bits.vlc(kSelectorRunLongBits, run)) return false;
          } else {
            run = uint32_t(r);
          }
          run += kSelectorRunMin;
          if (run > total) return false;
          selector_run = run - 1;
          sym = selector_count_;
        }
      }
      uint32_t selector = 0;
      if (sym >= selector_count_) {
        const uint32_t h = sym - selector_count_;
        if (h >= history.size()) return false;
        // Unfilled slots hold 0, so an early reference yields selector 0.
        selector = history[h];
        history.use(h);
      } else {
        selector = sym;
        // A window of size zero is allowed; adding to it would write out of bounds.
        if (history.size()) history.add(selector);
      }
      if (selector >= selector_count_) return false;
      blocks[size_t(y) * blocks_x + x] = etc1_block(endpoints_[endpoint], selectors_[selector]);
    }
    // The finished row becomes the one above. The old row needs no clearing, as each entry is
    // written before the next swap.
    std::swap(above, current);
    if (!bits.ok()) return false;
  }
  return bits.ok();
}

}  // namespace velk::image::basis
