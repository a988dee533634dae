/*
 * Reads the sample planes of a Photo CD file and sharpens enlarged ones with Huffman-coded
 * differences. A base picture is copied out as one luma and two half-size chroma planes; the
 * caller doubles them, reads the code tables for the next level and applies that level's rows in
 * place. Each coded row follows a sync pattern and names its own plane and row, so decoding can
 * resume at the next pattern after a damaged row.
 */
#include "image/decode/pcd_image.h"

#include <algorithm>

#include "image/decode/pcd_header.h"
#include "image/messages.h"
#include "kit/core/byte_reader.h"

namespace velk::image {
namespace {

PcdPlane blank_plane(uint32_t width, uint32_t height) {
  return PcdPlane{width, height, std::vector<uint8_t>(size_t(width) * height)};
}

// The coded rows, most significant bit first; bits past the end read as 0.
class BitStream {
 public:
  // An offset past the end is clamped before the conversion to bits, leaving a stream with nothing
  // remaining.
  BitStream(std::span<const uint8_t> bytes, uint64_t offset)
      : bytes_(bytes), pos_(std::min<uint64_t>(offset, bytes.size()) * 8) {}

  uint64_t position() const { return pos_; }
  uint64_t remaining() const { return pos_ < total() ? total() - pos_ : 0; }
  void skip(uint64_t bits) { pos_ += bits; }

  // The next `n` (at most 24) bits.
  uint32_t peek(unsigned n) const {
    // Four bytes hold 32 bits; dropping up to 7 already consumed ones leaves at least 25, enough
    // for the 24 allowed. `n` must not be 0, as that would shift by 32.
    const uint64_t at = pos_ >> 3;
    uint32_t w = 0;
    for (uint64_t i = at; i < at + 4; ++i) w = w << 8 | (i < bytes_.size() ? bytes_[size_t(i)] : 0u);
    return (w << (pos_ & 7)) >> (32 - n);
  }

  // Whether the byte after the aligned position's byte is 0xFF: a sync
  // pattern starting anywhere in this byte runs through all of the next.
  bool next_byte_can_sync() const {
    const uint64_t next = (pos_ >> 3) + 1;
    return next < bytes_.size() && bytes_[size_t(next)] == 0xFF;
  }

 private:
  uint64_t total() const { return uint64_t(bytes_.size()) * 8; }

  std::span<const uint8_t> bytes_;
  uint64_t pos_;
};

constexpr uint32_t kSync = 0xFFFFFE;  // 23 one bits and a zero
constexpr unsigned kSyncBits = 24;

// Moves past the next sync pattern; false when the data ends first.
bool find_sync(BitStream& s) {
  while (s.remaining() >= kSyncBits) {
    // Whole bytes are hopped over only from an aligned position; otherwise the search moves bit by
    // bit. A run of more than 23 ones is walked through until its last 23 ones and the zero line
    // up.
    if ((s.position() & 7) == 0 && !s.next_byte_can_sync()) {
      s.skip(8);
      continue;
    }
    if (s.peek(kSyncBits) == kSync) {
      s.skip(kSyncBits);
      return true;
    }
    s.skip(1);
  }
  return false;
}

// Decodes `width` codes into `out`; false when a code is unknown or the data
// ends before the row does.
bool decode_row(BitStream& s, const std::vector<PcdCode>& table, int8_t* out, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x) {
    if (s.remaining() == 0) return false;
    // The next 16 bits index the table directly; a shorter code owns all entries that begin with
    // its bits, and a length of 0 marks an entry no code covers.
    const PcdCode code = table[s.peek(16)];
    if (code.length == 0) return false;
    out[x] = int8_t(code.value);
    s.skip(code.length);
  }
  return true;
}

}  // namespace

Result<PcdPlanes, ImageError> read_pcd_image_pack(std::span<const uint8_t> file, uint32_t index) {
  const PhotoCdLevel& level = kPhotoCdLevels[std::min<uint32_t>(index, 2)];
  const uint32_t w = level.width, h = level.height;
  const uint64_t need = uint64_t(w) * h * 3 / 2;
  // The offset is compared first so that the subtraction cannot wrap around.
  if (level.data_offset > file.size() || file.size() - level.data_offset < need)
    return Err(image_error(ImageMsg::DecodePcdFileTruncated));
  PcdPlanes p{blank_plane(w, h), blank_plane(w / 2, h / 2), blank_plane(w / 2, h / 2)};
  const uint8_t* in = file.data() + level.data_offset;
  // Two luma rows are followed by one half-width row of each chroma plane; at Base that is 1536 +
  // 384 + 384 = 2304 bytes per pair.
  for (uint32_t pair = 0; pair < h / 2; ++pair) {
    std::copy_n(in, 2 * size_t(w), p.y.row(2 * pair));
    in += 2 * size_t(w);
    std::copy_n(in, w / 2, p.c1.row(pair));
    in += w / 2;
    std::copy_n(in, w / 2, p.c2.row(pair));
    in += w / 2;
  }
  return p;
}

// Input samples land unchanged on even rows and columns, and the others are rounded averages: 10
// and 13 give 12 between them. At the right and bottom edges the last sample stands in for its
// missing neighbour.
PcdPlane upsample_plane_2x(const PcdPlane& in) {
  PcdPlane out = blank_plane(in.width * 2, in.height * 2);
  if (in.width == 0 || in.height == 0) return out;
  for (uint32_t y = 0; y < in.height; ++y) {
    const uint8_t* p = in.row(y);
    const uint8_t* below = in.row(std::min(y + 1, in.height - 1));
    uint8_t* even = out.row(2 * y);
    uint8_t* odd = out.row(2 * y + 1);
    for (uint32_t x = 0; x < in.width; ++x) {
      const uint32_t x1 = std::min(x + 1, in.width - 1);
      const unsigned a = p[x], b = p[x1], c = below[x], d = below[x1];
      even[2 * x] = uint8_t(a);
      even[2 * x + 1] = uint8_t((a + b + 1) >> 1);
      odd[2 * x] = uint8_t((a + c + 1) >> 1);
      odd[2 * x + 1] = uint8_t((a + b + c + d + 2) >> 2);
    }
  }
  return out;
}

std::optional<PcdHuffmanTables> read_pcd_huffman_tables(std::span<const uint8_t> file, uint64_t offset) {
  ByteReader r(file);
  if (offset > file.size() || !r.seek(size_t(offset))) return std::nullopt;
  PcdHuffmanTables out;
  for (auto& table : out.tables) {
    // The stored count is one less than the real one, giving 1 to 256 entries of four bytes:
    // length less one, two bytes of code bits, value.
    const size_t count = size_t(r.u8()) + 1;
    const auto entries = r.take(count * 4);
    if (!entries) return std::nullopt;
    table.assign(65536, PcdCode{});
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* e = entries->data() + 4 * i;
      if (e[0] > 15) return std::nullopt;
      const unsigned length = e[0] + 1u, span = 1u << (16 - length);
      // Clearing the bits below the code's length keeps the filled range inside the table. A 3-bit
      // code with bits 0xA000 fills 8192 entries, 0xA000 to 0xBFFF.
      const unsigned first = unsigned(e[1] << 8 | e[2]) & ~(span - 1);
      std::fill_n(table.begin() + first, span, PcdCode{e[3], uint8_t(length)});
    }
  }
  out.end = r.position();
  return out;
}

PcdRefinement apply_pcd_refinement(std::span<const uint8_t> file, uint64_t offset, const PcdHuffmanTables& tables,
                                   PcdPlanes& planes) {
  BitStream s(file, offset);
  bool failed = false;
  std::vector<int8_t> deltas(std::max(planes.y.width, planes.c1.width));
  while (true) {
    if (!find_sync(s)) return {std::min<uint64_t>(s.position() / 8, file.size()), false};
    const uint64_t after_sync = s.position();
    const uint32_t header = s.peek(16);
    s.skip(16);
    // Two bits of plane, 13 of row and a low bit that is ignored: 0x8014 means plane 2, row 10,
    // which is chroma row 5 because rows are counted at luma height.
    const unsigned plane = header >> 14;
    const uint32_t row = header >> 1 & 0x1FFF;
    // A row number beyond the picture ends the level, whatever its plane bits say. The returned
    // offset is rounded up to a whole byte.
    if (row >= planes.y.height) return {(after_sync + 7) / 8, !failed};
    if (plane == 1) {
      failed = true;
      continue;
    }
    PcdPlane& target = plane == 0 ? planes.y : plane == 2 ? planes.c1 : planes.c2;
    const uint32_t target_row = plane == 0 ? row : row / 2;
    // Decoding goes to `deltas` first, so a row that breaks off leaves its interpolated samples
    // untouched.
    const bool whole = decode_row(s, tables.tables[plane == 0 ? 0 : plane - 1], deltas.data(), target.width);
    if (!whole || target_row >= target.height) {
      failed = true;
      continue;
    }
    uint8_t* samples = target.row(target_row);
    for (uint32_t x = 0; x < target.width; ++x)
      samples[x] = uint8_t(std::clamp(int(samples[x]) + int(deltas[x]), 0, 255));
  }
}

}  // namespace velk::image
