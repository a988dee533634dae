/*
 * Parses the fixed header, level index and data format descriptor of a KTX2 file, then turns level
 * 0 into pixels. Both public functions go through read_ktx2 and info_of, so a file the info call
 * turns down is also rejected by the transcode. ETC1S is finished here block by block, while UASTC
 * goes on to its own transcoders with the stored level and its expected size. The parsed header
 * holds views into the caller's bytes, which must stay alive and unchanged until the call returns.
 */
#include "image/decode/basis.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/decode/etc.h"
#include "image/decode/internal/basis_etc1s.h"
#include "image/decode/internal/basis_uastc.h"
#include "image/image_size.h"
#include "kit/core/byte_reader.h"

namespace velk::image {
namespace {

using Span = std::span<const uint8_t>;

constexpr uint8_t kKtx2Magic[12] = {0xAB, 'K', 'T', 'X', ' ', '2', '0', 0xBB, '\r', '\n', 0x1A, '\n'};

// Colour models of the data format descriptor, and the channel ids Basis uses.
constexpr uint8_t kModelEtc1s = 163, kModelUastc = 166, kModelUastcHdr = 167;
constexpr uint8_t kEtc1sRrr = 3, kEtc1sGgg = 4, kUastcRrrg = 5, kUastcRg = 6;

constexpr uint32_t kMaxLevels = 32;

// What the transcoder needs of a KTX2 file, its ranges checked.
struct Ktx2Basis {
  uint32_t width = 0, height = 0, depth = 0, layers = 0, faces = 0, levels = 0, scheme = 0;
  uint8_t model = 0;
  uint32_t samples = 0;
  uint8_t channel[2] = {};
  Span global;               // the supercompression global data
  Span level0;               // level 0 as stored
  uint64_t level0_size = 0;  // level 0 inflated
};

std::optional<Span> range(Span bytes, uint64_t offset, uint64_t length) {
  // Subtracting only after the offset is known to fit avoids the wrap that offset + length could
  // suffer with 64-bit values from the file.
  if (offset > bytes.size() || length > bytes.size() - offset) return std::nullopt;
  return bytes.subspan(size_t(offset), size_t(length));
}

std::optional<Ktx2Basis> read_ktx2(Span file) {
  // 80 bytes is the whole fixed header, so the reads up to sgd_length stay inside it.
  if (file.size() < 80 || file.size() > UINT32_MAX || std::memcmp(file.data(), kKtx2Magic, 12) != 0)
    return std::nullopt;
  ByteReader r(file);
  r.seek(12);
  const uint32_t vk_format = r.u32le();
  r.skip(4);
  Ktx2Basis k;
  k.width = r.u32le();
  // Zero height, depth, layers or levels count as one, which keeps the later products and loops
  // from collapsing to nothing. The face count gets no such default and must be 1 or 6.
  k.height = std::max(r.u32le(), 1u);
  k.depth = std::max(r.u32le(), 1u);
  k.layers = std::max(r.u32le(), 1u);
  k.faces = r.u32le();
  k.levels = std::max(r.u32le(), 1u);
  k.scheme = r.u32le();
  const uint32_t dfd_offset = r.u32le(), dfd_length = r.u32le();
  r.skip(8);
  const uint64_t sgd_offset = r.u64le(), sgd_length = r.u64le();
  // The level cap also keeps the shift in etc1s_image_count below 32 bits.
  if (!r || vk_format != 0 || k.width == 0 || (k.faces != 1 && k.faces != 6) || k.levels > kMaxLevels)
    return std::nullopt;
  // The level index must be whole; level 0 comes first.
  if (!range(file, 80, uint64_t(k.levels) * 24)) return std::nullopt;
  // The reader now stands at byte 80, so these three values are the first index entry, which is
  // level 0.
  const uint64_t level_offset = r.u64le(), level_length = r.u64le();
  k.level0_size = r.u64le();
  const auto level = range(file, level_offset, level_length);
  const auto global = range(file, sgd_offset, sgd_length);
  const auto dfd = range(file, dfd_offset, dfd_length);
  if (!r || !level || !global || !dfd) return std::nullopt;
  k.level0 = *level;
  k.global = *global;

  ByteReader d(*dfd);
  d.skip(4 + 4 + 2);  // total size, vendor and type, version
  const uint32_t block_size = d.u16le();
  k.model = d.u8();
  // The block size counts from byte 4 of the descriptor, after the total size. With 24 bytes of
  // header and 16 per sample, a block of 56 gives (56 - 24) / 16 = 2 samples.
  if (!d || block_size < 24 || block_size > dfd->size() - 4) return std::nullopt;
  k.samples = (block_size - 24) / 16;
  // The channel id is the low four bits of a sample's fourth byte, at descriptor bytes 31 and 47
  // for the first two samples. Entries without a sample stay 0.
  for (uint32_t i = 0; i < 2 && i < k.samples; ++i) k.channel[i] = (*dfd)[4 + 24 + 16 * i + 3] & 15;
  return k;
}

bool is_etc1s(const Ktx2Basis& k) { return k.model == kModelEtc1s && k.scheme == 1; }
bool is_uastc(const Ktx2Basis& k) {
  return (k.model == kModelUastc || k.model == kModelUastcHdr) && (k.scheme == 0 || k.scheme == 2);
}

// Depth halves with each level but never drops below one. One layer, 6 faces, depth 4 and 3 levels
// give 24 + 12 + 6 = 42 images.
uint64_t etc1s_image_count(const Ktx2Basis& k) {
  uint64_t n = 0;
  for (uint32_t level = 0; level < k.levels; ++level)
    n += uint64_t(k.layers) * k.faces * std::max(k.depth >> level, 1u);
  return n;
}

uint32_t blocks_of(uint32_t pixels) { return (pixels + 3) / 4; }

// Level 0's ETC1S slices into RGBA8: the colour slice, then the alpha
// slice's green into alpha (or 255 without one).
BasisStatus transcode_etc1s(const Ktx2Basis& k, uint8_t* rgba) {
  basis::Etc1sCodebooks books;
  // info_of ran the same layout check on a codebook object of its own. It is repeated here because
  // read_codebooks and image(0) need the state it leaves behind.
  if (!books.read_layout(k.global, etc1s_image_count(k))) return BasisStatus::Rejected;
  if (!books.read_codebooks()) return BasisStatus::CannotStart;
  const basis::Etc1sImage& im = books.image(0);
  const bool alpha = k.samples == 2;
  // Slice offsets count from the start of level 0's data, not from the start of the file.
  const auto colour = range(k.level0, im.rgb_offset, im.rgb_length);
  const auto alpha_slice = range(k.level0, im.alpha_offset, im.alpha_length);
  if ((im.flags & 2) || !colour || im.rgb_length == 0 || (alpha && (!alpha_slice || im.alpha_length == 0)))
    return BasisStatus::LevelFailed;
  const uint32_t bx = blocks_of(k.width), by = blocks_of(k.height);
  std::vector<uint64_t> blocks;
  // Colour must go first: its pass copies whole RGBA pixels and would overwrite alpha values
  // written earlier.
  for (int pass = 0; pass < (alpha ? 2 : 1); ++pass) {
    if (!books.decode_slice(pass ? *alpha_slice : *colour, bx, by, blocks)) return BasisStatus::LevelFailed;
    uint8_t tile[64];
    for (uint32_t y = 0; y < by; ++y)
      for (uint32_t x = 0; x < bx; ++x) {
        decode_etc_colour_block(blocks[size_t(y) * bx + x], EtcFormat::Etc1, tile);
        // Blocks on the right and bottom edges are clipped to the image. At width 10 the third
        // block starts at pixel 8 and writes only 2 columns.
        const uint32_t w = std::min(4u, k.width - x * 4), h = std::min(4u, k.height - y * 4);
        for (uint32_t j = 0; j < h; ++j) {
          // Output rows are packed at width * 4 bytes, while a decoded tile row is 16 bytes.
          uint8_t* row = rgba + (size_t(y * 4 + j) * k.width + x * 4) * 4;
          const uint8_t* from = tile + j * 16;
          if (pass == 0)
            std::memcpy(row, from, size_t(w) * 4);
          else
            for (uint32_t i = 0; i < w; ++i) row[i * 4 + 3] = from[i * 4 + 1];
        }
      }
  }
  return BasisStatus::Done;
}

// The information step on a read header: the ETC1S global data must lay
// out its images, UASTC has none.
std::optional<BasisInfo> info_of(const Ktx2Basis& k) {
  BasisInfo info{k.width, k.height, false, false};
  if (is_etc1s(k)) {
    basis::Etc1sCodebooks books;
    if (!books.read_layout(k.global, etc1s_image_count(k))) return std::nullopt;
    // ETC1S needs both channel ids to match, in this order; UASTC below is judged by its first
    // sample alone.
    info.two_channel = k.samples == 2 && k.channel[0] == kEtc1sRrr && k.channel[1] == kEtc1sGgg;
    return info;
  }
  if (is_uastc(k)) {
    info.hdr = k.model == kModelUastcHdr;
    info.two_channel = !info.hdr && (k.channel[0] == kUastcRrrg || k.channel[0] == kUastcRg);
    return info;
  }
  return std::nullopt;
}

}  // namespace

std::optional<BasisInfo> basis_file_info(Span file) {
  const auto k = read_ktx2(file);
  return k ? info_of(*k) : std::nullopt;
}

BasisStatus basis_transcode_level(Span file, bool half_float, void* out, uint64_t pixel_count) {
  const auto k = read_ktx2(file);
  const auto info = k ? info_of(*k) : std::nullopt;
  if (!info) return BasisStatus::Rejected;
  // RGBA halves take 8 bytes a pixel and RGBA8 takes 4, so a mismatch is refused before anything
  // is written to `out`.
  if (half_float != info->hdr) return BasisStatus::CannotStart;
  if (!check_image_size(k->width, k->height) || pixel_count < uint64_t(k->width) * k->height)
    return BasisStatus::LevelFailed;
  if (is_etc1s(*k)) return transcode_etc1s(*k, static_cast<uint8_t*>(out));
  // Both codings handled below use 16 bytes per 4x4 block: a 10x6 image has 3 x 2 blocks, so 96
  // bytes.
  const uint64_t block_bytes = uint64_t(blocks_of(k->width)) * blocks_of(k->height) * 16;
  const basis::UastcLevel level{k->level0, k->scheme == 2, block_bytes, k->width, k->height};
  return info->hdr ? basis::transcode_uastc_hdr(level, static_cast<uint16_t*>(out))
                   : basis::transcode_uastc_ldr(level, static_cast<uint8_t*>(out));
}

}  // namespace velk::image
