// The TIFF chunk codecs without a library of their own (ThunderScan, SGI
// LogL and LogLuv) and WebP through libwebp.
#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "image/decode/internal/tiff_buffers.h"
#include "image/decode/tiff_chunk.h"
#include "image/decode/tiff_codecs.h"

namespace velk::image {
namespace {

using tiff_detail::zeroed;

// One v step of the grid. Rows differ in where u starts and how many cells they hold, so a cell
// number can't be turned into u and v by division. first_cell is the running sum of the u_count
// values before it (4, then 4 + 6 = 10, then 10 + 7 = 17), and decode_uv needs it to keep rising
// for its search.
struct UvRow {
  float u_start;
  int16_t u_count;
  int16_t first_cell;
};

// Rows of the LogLuv24 chroma grid, one per v step: the first u, the number
// of u steps and the index of the row's first cell.
constexpr UvRow kUvRows[163] = {
    {0.247663f, 4, 0}, {0.243779f, 6, 4}, {0.241684f, 7, 10}, {0.237874f, 9, 17}, {0.235906f, 10, 26},
    {0.232153f, 12, 36}, {0.228352f, 14, 48}, {0.226259f, 15, 62}, {0.222371f, 17, 77}, {0.220410f, 18, 94},
    {0.214710f, 21, 112}, {0.212714f, 22, 133}, {0.210721f, 23, 155}, {0.204976f, 26, 178}, {0.202986f, 27, 204},
    {0.199245f, 29, 231}, {0.195525f, 31, 260}, {0.193560f, 32, 291}, {0.189878f, 34, 323}, {0.186216f, 36, 357},
    {0.186216f, 36, 393}, {0.182592f, 38, 429}, {0.179003f, 40, 467}, {0.175466f, 42, 507}, {0.172001f, 44, 549},
    {0.172001f, 44, 593}, {0.168612f, 46, 637}, {0.168612f, 46, 683}, {0.163575f, 49, 729}, {0.158642f, 52, 778},
    {0.158642f, 52, 830}, {0.158642f, 52, 882}, {0.153815f, 55, 934}, {0.153815f, 55, 989}, {0.149097f, 58, 1044},
    {0.149097f, 58, 1102}, {0.142746f, 62, 1160}, {0.142746f, 62, 1222}, {0.142746f, 62, 1284}, {0.138270f, 65, 1346},
    {0.138270f, 65, 1411}, {0.138270f, 65, 1476}, {0.132166f, 69, 1541}, {0.132166f, 69, 1610}, {0.126204f, 73, 1679},
    {0.126204f, 73, 1752}, {0.126204f, 73, 1825}, {0.120381f, 77, 1898}, {0.120381f, 77, 1975}, {0.120381f, 77, 2052},
    {0.120381f, 77, 2129}, {0.112962f, 82, 2206}, {0.112962f, 82, 2288}, {0.112962f, 82, 2370}, {0.107450f, 86, 2452},
    {0.107450f, 86, 2538}, {0.107450f, 86, 2624}, {0.107450f, 86, 2710}, {0.100343f, 91, 2796}, {0.100343f, 91, 2887},
    {0.100343f, 91, 2978}, {0.095126f, 95, 3069}, {0.095126f, 95, 3164}, {0.095126f, 95, 3259}, {0.095126f, 95, 3354},
    {0.088276f, 100, 3449}, {0.088276f, 100, 3549}, {0.088276f, 100, 3649}, {0.088276f, 100, 3749},
    {0.081523f, 105, 3849}, {0.081523f, 105, 3954}, {0.081523f, 105, 4059}, {0.081523f, 105, 4164},
    {0.074861f, 110, 4269}, {0.074861f, 110, 4379}, {0.074861f, 110, 4489}, {0.074861f, 110, 4599},
    {0.068290f, 115, 4709}, {0.068290f, 115, 4824}, {0.068290f, 115, 4939}, {0.068290f, 115, 5054},
    {0.063573f, 119, 5169}, {0.063573f, 119, 5288}, {0.063573f, 119, 5407}, {0.063573f, 119, 5526},
    {0.057219f, 124, 5645}, {0.057219f, 124, 5769}, {0.057219f, 124, 5893}, {0.057219f, 124, 6017},
    {0.050985f, 129, 6141}, {0.050985f, 129, 6270}, {0.050985f, 129, 6399}, {0.050985f, 129, 6528},
    {0.050985f, 129, 6657}, {0.044859f, 134, 6786}, {0.044859f, 134, 6920}, {0.044859f, 134, 7054},
    {0.044859f, 134, 7188}, {0.040571f, 138, 7322}, {0.040571f, 138, 7460}, {0.040571f, 138, 7598},
    {0.040571f, 138, 7736}, {0.036339f, 142, 7874}, {0.036339f, 142, 8016}, {0.036339f, 142, 8158},
    {0.036339f, 142, 8300}, {0.032139f, 146, 8442}, {0.032139f, 146, 8588}, {0.032139f, 146, 8734},
    {0.032139f, 146, 8880}, {0.027947f, 150, 9026}, {0.027947f, 150, 9176}, {0.027947f, 150, 9326},
    {0.023739f, 154, 9476}, {0.023739f, 154, 9630}, {0.023739f, 154, 9784}, {0.023739f, 154, 9938},
    {0.019504f, 158, 10092}, {0.019504f, 158, 10250}, {0.019504f, 158, 10408}, {0.016976f, 161, 10566},
    {0.016976f, 161, 10727}, {0.016976f, 161, 10888}, {0.016976f, 161, 11049}, {0.012639f, 165, 11210},
    {0.012639f, 165, 11375}, {0.012639f, 165, 11540}, {0.009991f, 168, 11705}, {0.009991f, 168, 11873},
    {0.009991f, 168, 12041}, {0.009016f, 170, 12209}, {0.009016f, 170, 12379}, {0.009016f, 170, 12549},
    {0.006217f, 173, 12719}, {0.006217f, 173, 12892}, {0.005097f, 175, 13065}, {0.005097f, 175, 13240},
    {0.005097f, 175, 13415}, {0.003909f, 177, 13590}, {0.003909f, 177, 13767}, {0.002340f, 177, 13944},
    {0.002389f, 170, 14121}, {0.001068f, 164, 14291}, {0.001653f, 157, 14455}, {0.000717f, 150, 14612},
    {0.001614f, 143, 14762}, {0.000270f, 136, 14905}, {0.000484f, 129, 15041}, {0.001103f, 123, 15170},
    {0.001242f, 115, 15293}, {0.001188f, 109, 15408}, {0.001011f, 103, 15517}, {0.000709f, 97, 15620},
    {0.000301f, 89, 15717}, {0.002416f, 82, 15806}, {0.003251f, 76, 15888}, {0.003246f, 69, 15964},
    {0.004141f, 62, 16033}, {0.005963f, 55, 16095}, {0.008839f, 47, 16150}, {0.010490f, 40, 16197},
    {0.016994f, 31, 16237}, {0.023659f, 21, 16268},
};

// The u and v steps are the same size, so one constant serves both axes.
constexpr float kUvStep = 0.0035f;
constexpr float kVStart = 0.01694f;
// The last row's first_cell plus its u_count, 16268 + 21. A 14-bit cell number can reach 16383, so
// the top 95 codes name no cell. Keep this in step with the table.
constexpr uint32_t kUvCells = 16289;
// 4/19 and 9/19, which uv_to_xyz turns into x = y = 1/3, so that X, Y and Z come out equal.
constexpr float kNeutralU = 0.210526316f, kNeutralV = 0.473684211f;

// Goes from u, v to the chromaticities x, y and scales them so that Y is exactly y_value. It
// divides by y, so v must not be 0; both callers add half a step to v, which keeps it positive.
// Their largest v is about 0.623, so the first divisor stays above 2.
void uv_to_xyz(float u, float v, float y_value, float xyz[3]) {
  const float s = 1.0f / (6 * u - 16 * v + 12);
  const float x = 9 * u * s, y = 4 * v * s;
  xyz[0] = x / y * y_value;
  xyz[1] = y_value;
  xyz[2] = (1 - x - y) / y * y_value;
}

// The cell's centre in the chroma grid, or neutral outside it.
void decode_uv(uint32_t cell, float& u, float& v) {
  if (cell >= kUvCells) {
    u = kNeutralU, v = kNeutralV;
    return;
  }
  // Binary search for the row holding the cell: first_cell of lower is never above the cell, and
  // upper is either the row count or a row that starts after it. Cell 12 ends at row 2, which
  // starts at 10 while row 3 starts at 17.
  size_t lower = 0, upper = std::size(kUvRows);
  while (upper - lower > 1) {
    const size_t mid = (lower + upper) / 2;
    const int64_t offset = int64_t(cell) - kUvRows[mid].first_cell;
    if (offset > 0) {
      lower = mid;
    } else if (offset < 0) {
      upper = mid;
    } else {
      lower = mid;
      break;
    }
  }
  // Half a step is added on both axes to land on the middle of the cell. Cell 12 is the third in
  // row 2, so u = 0.241684 + 2.5 x 0.0035 = 0.250434 and v = 0.01694 + 2.5 x 0.0035 = 0.02569.
  u = kUvRows[lower].u_start + (float(cell - uint32_t(kUvRows[lower].first_cell)) + 0.5f) * kUvStep;
  v = kVStart + (float(lower) + 0.5f) * kUvStep;
}

}  // namespace

float log_l16_to_y(uint16_t value) {
  // The low 15 bits are the logarithm and the top bit is the sign of Y.
  const uint32_t l = value & 0x7FFF;
  // Code 0 stands for exactly zero, which the formula below can't produce. 0x8000 gives 0 too,
  // since the sign is already masked off.
  if (l == 0) return 0;
  // There are 256 codes to each doubling, and the half takes the middle of the code's interval.
  // Code 16384 gives 2^(16384.5 / 256 - 64), about 1.0014.
  const float y = std::exp2((float(l) + 0.5f) / 256.0f - 64.0f);
  return value & 0x8000 ? -y : y;
}

// The upper 16 bits are a log_l16_to_y value, followed by 8 bits of u and 8 bits of v.
void log_luv32_to_xyz(uint32_t value, float xyz[3]) {
  const float y = log_l16_to_y(uint16_t(value >> 16));
  // Tests the code without its sign bit, the same condition under which log_l16_to_y returns 0, so
  // black ignores whatever chroma is stored.
  if (((value >> 16) & 0x7FFF) == 0) {
    xyz[0] = xyz[1] = xyz[2] = 0;
    return;
  }
  const float u = (float((value >> 8) & 0xFF) + 0.5f) / 410.0f;
  const float v = (float(value & 0xFF) + 0.5f) / 410.0f;
  uv_to_xyz(u, v, y, xyz);
}

void log_luv24_to_xyz(uint32_t value, float xyz[3]) {
  // Ten bits of luminance sit above the 14-bit chroma cell. There is no sign bit here, so Y can't
  // be negative.
  const uint32_t le = (value >> 14) & 0x3FF;
  if (le == 0) {
    xyz[0] = xyz[1] = xyz[2] = 0;
    return;
  }
  // There are 64 codes to each doubling: code 768 gives 2^(768.5 / 64 - 12), about 1.005.
  const float y = std::exp2((float(le) + 0.5f) / 64.0f - 12.0f);
  float u, v;
  decode_uv(value & 0x3FFF, u, v);
  uv_to_xyz(u, v, y, xyz);
}

// Each code byte carries a 2-bit kind and 6 bits of payload, and yields pixels relative to the
// last one. Data that ends early is not a failure: the pixels not reached stay 0.
std::vector<uint8_t> decode_thunderscan(std::span<const uint8_t> chunk, uint64_t width, uint64_t rows) {
  const uint64_t row_bytes = (width + 1) / 2;
  std::vector<uint8_t> out(static_cast<size_t>(row_bytes * rows), 0);
  static constexpr int kTwoBit[4] = {0, 1, 0, -1};
  static constexpr int kThreeBit[8] = {0, 1, 2, 3, 0, -3, -2, -1};
  size_t at = 0;
  for (uint64_t row = 0; row < rows; ++row) {
    uint8_t* line = out.data() + row * row_bytes;
    uint64_t x = 0;
    // The previous pixel value starts again at 0 on each row, so no row depends on the one above.
    int last = 0;
    // Writes the even pixel to the high half of the byte and the odd one to the low half. It ORs,
    // so it relies on the buffer starting at zero. Pixels past the width are dropped, because a
    // delta code may hold more of them than the row has left.
    const auto put = [&](int value) {
      if (x >= width) return;
      line[x / 2] |= uint8_t(x % 2 ? value : value << 4);
      ++x;
    };
    while (x < width) {
      if (at >= chunk.size()) return out;
      const uint8_t code = chunk[at++];
      switch (code >> 6) {
        case 0:
          // Repeats the last value up to 63 times. A count of 0 writes nothing, yet its byte has
          // been consumed, so the loop still comes to an end.
          for (int n = code & 0x3F; n > 0 && x < width; --n) put(last);
          break;
        case 1:
          // Three 2-bit deltas, highest bits first, where 2 means no pixel. With last at 5, code
          // 0x5B holds 1, 2, 3 and writes 6, skips one, then writes 5.
          for (int shift = 4; shift >= 0; shift -= 2) {
            const int d = (code >> shift) & 3;
            if (d == 2) continue;
            // The mask wraps the sum within four bits, so 0 - 1 becomes 15 and put never receives
            // a value that would spill into the neighbouring pixel.
            last = (last + kTwoBit[d]) & 0xF;
            put(last);
          }
          break;
        case 2:
          // Two 3-bit deltas, where 4 means no pixel. Code 0x9D holds 3 and 5, so it adds 3 and
          // then takes 3 away.
          for (int shift = 3; shift >= 0; shift -= 3) {
            const int d = (code >> shift) & 7;
            if (d == 4) continue;
            last = (last + kThreeBit[d]) & 0xF;
            put(last);
          }
          break;
        default:
          last = code & 0xF;
          put(last);
      }
    }
  }
  return out;
}

// Each row is stored as byte planes, the most significant first, and each plane is run-length
// coded on its own. The planes are gathered into packed and converted to floats only once the row
// is complete.
std::optional<std::vector<float>> decode_sgi_log_rle(std::span<const uint8_t> chunk, uint64_t width, uint64_t rows,
                                                     bool luv) {
  const int planes = luv ? 4 : 2;
  const uint64_t channels = luv ? 3 : 1;
  auto out = zeroed<float>(width * rows * channels);
  auto packed = zeroed<uint32_t>(width);
  if (!out || !packed) return std::nullopt;
  size_t at = 0;
  for (uint64_t row = 0; row < rows; ++row) {
    // The planes are ORed in, so bits left from the previous row would corrupt this one.
    std::fill(packed->begin(), packed->end(), 0);
    for (int plane = 0; plane < planes; ++plane) {
      // Four planes shift by 24, 16, 8 and 0; two planes by 8 and 0.
      const int shift = 8 * (planes - 1 - plane);
      for (uint64_t x = 0; x < width;) {
        if (at >= chunk.size()) return std::nullopt;
        const uint8_t code = chunk[at++];
        if (code >= 128) {
          if (at >= chunk.size()) return std::nullopt;
          const uint32_t value = uint32_t(chunk[at++]) << shift;
          // Codes 128 to 255 repeat one byte 2 to 129 times. The width check stops a run at the
          // end of the row.
          for (int n = code - 126; n > 0 && x < width; --n) (*packed)[size_t(x++)] |= value;
        } else {
          // Codes below 128 are a count of bytes to copy as they are; 0 copies none and moves on
          // to the next code.
          for (int n = code; n > 0 && x < width; --n) {
            if (at >= chunk.size()) return std::nullopt;
            (*packed)[size_t(x++)] |= uint32_t(chunk[at++]) << shift;
          }
        }
      }
    }
    float* line = out->data() + row * width * channels;
    for (uint64_t x = 0; x < width; ++x) {
      if (luv)
        log_luv32_to_xyz((*packed)[size_t(x)], line + x * 3);
      else
        line[x] = log_l16_to_y(uint16_t((*packed)[size_t(x)]));
    }
  }
  return out;
}

std::optional<std::vector<float>> decode_sgi_log24(std::span<const uint8_t> chunk, uint64_t pixels, bool y_only) {
  // Less than one whole pixel counts as a failure, while a chunk that is merely short is accepted.
  if (chunk.size() < 3) return std::nullopt;
  const uint64_t channels = y_only ? 1 : 3;
  auto out = zeroed<float>(pixels * channels);
  if (!out) return std::nullopt;
  // Bounded by both the output and the input: 10 bytes hold 3 whole pixels, and the odd byte is
  // ignored.
  const uint64_t n = std::min<uint64_t>(pixels, chunk.size() / 3);
  for (uint64_t i = 0; i < n; ++i) {
    const uint8_t* p = chunk.data() + i * 3;
    float xyz[3];
    // The three bytes are stored high byte first.
    log_luv24_to_xyz(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2], xyz);
    if (y_only)
      (*out)[size_t(i)] = xyz[1];
    else
      std::copy(xyz, xyz + 3, out->data() + i * 3);
  }
  return out;
}

std::optional<std::vector<uint8_t>> decode_webp_chunk(const TiffPageInfo& info, uint64_t rows,
                                                      std::span<const uint8_t> chunk) {
  int sw = 0, sh = 0;
  // Only the stream's header is needed for its size, so it can be refused before the output is
  // allocated.
  if (!WebPGetInfo(chunk.data(), chunk.size(), &sw, &sh) || sw <= 0 || sh <= 0) return std::nullopt;
  // The stream may not ask for more pixels than its chunk holds.
  if (uint64_t(sw) > info.chunk_width || uint64_t(sh) > info.chunk_height) return std::nullopt;
  const size_t channels = info.samples >= 4 ? 4 : 3;
  const uint64_t width = info.chunk_width;
  auto out = zeroed<uint8_t>(width * rows * channels);
  if (!out) return std::nullopt;
  // The stride lets the same call write either into the nominal-width output or into a tightly
  // packed buffer.
  const auto decode = [&](uint8_t* dst, size_t size, int stride) {
    return channels == 4 ? WebPDecodeRGBAInto(chunk.data(), chunk.size(), dst, size, stride) != nullptr
                         : WebPDecodeRGBInto(chunk.data(), chunk.size(), dst, size, stride) != nullptr;
  };
  // A stream no taller than the wanted rows goes straight into the output. The stride is that of
  // the nominal width, so a narrower stream fills the left part and the rest stays 0.
  if (uint64_t(sh) <= rows) {
    if (!decode(out->data(), out->size(), int(width * channels))) return std::nullopt;
  } else {
    // A chunk at the bottom of the page can hold more rows than the page has left, for instance
    // 256 stored and 40 wanted. The decoder writes the full picture, so it needs its own buffer,
    // from which the wanted rows are copied.
    auto whole = zeroed<uint8_t>(uint64_t(sw) * uint64_t(sh) * channels);
    if (!whole || !decode(whole->data(), whole->size(), int(uint64_t(sw) * channels))) return std::nullopt;
    for (uint64_t y = 0; y < rows; ++y)
      std::memcpy(out->data() + y * width * channels, whole->data() + y * uint64_t(sw) * channels,
                  size_t(sw) * channels);
  }
  widen_samples(*out, channels, static_cast<size_t>(info.samples));
  return out;
}

}  // namespace velk::image
