/*
 * Decodes a Photo CD picture to 8-bit B G R A and adds a linear half-float plane when some pixel
 * goes above 1.0 before clamping. The target picks a size level: levels up to Base are copied from
 * the file, while the two larger ones start from Base and are doubled and corrected level by
 * level, each building on the result below it. Chroma stays at half the luma size until refinement
 * is over, then is doubled so that one x indexes all three planes. Conversion runs in bands of
 * rows on threads that read the same planes and lookup tables and write separate rows.
 */
#include "image/decode/pcd.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "image/decode/canvas.h"
#include "image/decode/pcd_header.h"
#include "image/half_float.h"
#include "kit/core/os.h"

namespace velk::image {
namespace pcd_detail {

// The two rotation bits of the image attributes.
Orientation photo_cd_orientation(std::span<const uint8_t> bytes, uint64_t) {
  if (bytes.size() <= kPhotoCdAttributeOffset) return 1;
  // Indexed by the two low bits, so a value of 1 gives orientation 8 and a value of 3 gives 6.
  constexpr Orientation kByBits[4] = {1, 8, 3, 6};
  return kByBits[bytes[kPhotoCdAttributeOffset] & 3];
}

constexpr uint64_t kSector = 2048;
constexpr uint64_t k4BaseTables = 0xC2000;
// What lies between the end of the 4Base rows and the 16Base tables.
constexpr uint64_t k16BaseGap = 12 * kSector;

// Rounds up to a sector boundary; 2048 stays 2048 and 2049 becomes 4096.
uint64_t sector_after(uint64_t offset) { return (offset + kSector - 1) / kSector * kSector; }

// The three planes at the next size.
PcdPlanes upsampled(const PcdPlanes& p) {
  return {upsample_plane_2x(p.y), upsample_plane_2x(p.c1), upsample_plane_2x(p.c2)};
}

// Refines planes interpolated to a level's size with the level whose tables
// start at `tables_at`; `end` becomes the offset after its rows.
bool refine_level(std::span<const uint8_t> file, uint64_t tables_at, PcdPlanes& planes, uint64_t& end) {
  // The coded rows begin at the first sector boundary at or after the tables' end. When the tables
  // cannot be read, `planes` and `end` keep their values; when the rows fail, the rows already
  // applied stay in `planes`.
  const auto tables = read_pcd_huffman_tables(file, tables_at);
  if (!tables) return false;
  const PcdRefinement r = apply_pcd_refinement(file, sector_after(tables->end), *tables, planes);
  end = r.end;
  return r.ok;
}

// The PhotoYCC terms of each 8-bit sample.
struct YccTerms {
  float y[256], c1[256], c2[256], g1[256], g2[256];
};

const YccTerms& ycc_terms() {
  static const YccTerms t = [] {
    YccTerms v{};
    // Chroma 156 and 137 are the neutral points, where the colour terms are zero. Luma passes 1.0
    // from sample 188 (about 1.0015) and reaches 1.3584 at 255.
    for (int i = 0; i < 256; ++i) {
      v.y[i] = float(i) * 0.005327059f;          // 1.3584 / 255
      v.c1[i] = float(i - 156) * 0.008697648f;   // 2.2179 / 255
      v.c2[i] = float(i - 137) * 0.007143137f;   // 1.8215 / 255
      v.g1[i] = 0.194f * v.c1[i];
      v.g2[i] = 0.509f * v.c2[i];
    }
    return v;
  }();
  return t;
}

uint8_t unit_byte(float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// The sRGB decoding curve over -2 to 3 in steps of 1/1024, sign kept.
constexpr size_t kHalfEntries = 5121;

const std::array<uint16_t, kHalfEntries>& ycc_half_table() {
  static const std::array<uint16_t, kHalfEntries> table = [] {
    std::array<uint16_t, kHalfEntries> t{};
    for (size_t i = 0; i < kHalfEntries; ++i) {
      // Entry 2048 stands for 0 and entry 3072 for 1.0; both ends of the range are included, hence
      // 5 x 1024 + 1 entries.
      const double x = double(i) / 1024.0 - 2.0, v = std::fabs(x);
      const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
      t[i] = float_to_half(float(x < 0 ? -linear : linear));
    }
    return t;
  }();
  return table;
}

// The entry of index (v + 2) x 1024, rounded half away from zero and clamped.
uint16_t half_of(const uint16_t* table, float v) {
  const float t = (v + 2.0f) * 1024.0f;
  // Written as a negation so that a NaN also lands on the first entry. The upper bound is tested
  // before the cast, since converting an out-of-range float to an integer is undefined.
  if (!(t > 0.0f)) return table[0];
  return table[t >= float(kHalfEntries - 1) ? kHalfEntries - 1 : size_t(t + 0.5f)];
}

// Runs `band(first, end)` on one scoped thread per band of whole rows.
template <class Band>
void run_in_bands(uint32_t height, Band band) {
  unsigned n = os::processor_count();
  if (n == 0) n = 4;
  const uint32_t bands = std::min<uint32_t>(std::max<uint32_t>(height, 1), n);
  // Rounding up can leave fewer bands than planned: 5 rows on 4 processors give 2 rows per band,
  // starting at 0, 2 and 4, and the loop condition drops the fourth. A height of 0 starts no
  // thread.
  const uint32_t rows = (height + bands - 1) / bands;
  // The jthreads join when this vector is destroyed, so all rows are done on return and the
  // captured reference to `band` stays valid throughout.
  std::vector<std::jthread> threads;
  for (uint32_t b = 0; b < bands && b * rows < height; ++b)
    threads.emplace_back([&band, b, rows, height] { band(b, b * rows, std::min(height, (b + 1) * rows)); });
}

}  // namespace pcd_detail

// Both sides must fit a level, so a 400 x 200 target skips the 384 x 256 level and takes 2.
// `largest` caps the choice from level 2 up.
uint32_t photo_cd_size_for(uint32_t largest, const DecodeTarget& target) {
  if (!target.fit) return largest;
  const uint32_t tw = target.width, th = target.height;
  if (tw <= 192 && th <= 128) return 0;
  if (tw <= 384 && th <= 256) return 1;
  if (largest == 2 || (tw <= 768 && th <= 512)) return 2;
  if (largest == 3 || (tw <= 1536 && th <= 1024)) return 3;
  return 4;
}

bool ycc_to_bgra8(const PcdPlanes& planes, uint32_t first_row, uint32_t end_row, uint8_t* out) {
  const pcd_detail::YccTerms& t = pcd_detail::ycc_terms();
  const uint32_t width = planes.y.width;
  bool above_white = false;
  for (uint32_t row = first_row; row < end_row; ++row) {
    const uint8_t *y = planes.y.row(row), *c1 = planes.c1.row(row), *c2 = planes.c2.row(row);
    uint8_t* o = out + size_t(row) * width * 4;
    for (uint32_t x = 0; x < width; ++x, o += 4) {
      const float l = t.y[y[x]];
      const float r = l + t.c2[c2[x]], g = l - t.g1[c1[x]] - t.g2[c2[x]], b = l + t.c1[c1[x]];
      // Tested on the unclamped values, because unit_byte cuts everything above 1.0 down to 255.
      above_white = above_white || r > 1.0f || g > 1.0f || b > 1.0f;
      o[0] = pcd_detail::unit_byte(b), o[1] = pcd_detail::unit_byte(g), o[2] = pcd_detail::unit_byte(r), o[3] = 255;
    }
  }
  return above_white;
}

// Uses the same sums as ycc_to_bgra8 but stores red first. All sample combinations fall between
// about -1.36 and 2.22, inside the table's range.
void ycc_to_half(const PcdPlanes& planes, uint32_t first_row, uint32_t end_row, uint16_t* out) {
  const pcd_detail::YccTerms& t = pcd_detail::ycc_terms();
  const uint16_t* table = pcd_detail::ycc_half_table().data();
  const uint32_t width = planes.y.width;
  for (uint32_t row = first_row; row < end_row; ++row) {
    const uint8_t *y = planes.y.row(row), *c1 = planes.c1.row(row), *c2 = planes.c2.row(row);
    uint16_t* o = out + size_t(row) * width * 4;
    for (uint32_t x = 0; x < width; ++x, o += 4) {
      const float l = t.y[y[x]];
      o[0] = pcd_detail::half_of(table, l + t.c2[c2[x]]);
      o[1] = pcd_detail::half_of(table, l - t.g1[c1[x]] - t.g2[c2[x]]);
      o[2] = pcd_detail::half_of(table, l + t.c1[c1[x]]);
    }
  }
}

Result<StoredSize, ImageError> probe_photo_cd(std::span<const uint8_t> bytes, uint64_t) {
  VELK_TRY_ASSIGN(const ImageSize size, parse_pcd_header(bytes));
  return StoredSize{size.width, size.height};
}

Result<DecodedImage, ImageError> decode_photo_cd(std::span<const uint8_t> bytes, const DecodeCall& call) {
  VELK_TRY_ASSIGN(const uint32_t largest, photo_cd_level(bytes));
  const uint32_t size = photo_cd_size_for(largest, call.target);
  // Levels 3 and 4 are rebuilt from Base, so at most level 2 is read here.
  VELK_TRY_ASSIGN(PcdPlanes planes, read_pcd_image_pack(bytes, std::min<uint32_t>(size, 2)));
  bool refined = true;
  if (size >= 3) {
    uint64_t end = 0;
    planes = pcd_detail::upsampled(planes);
    refined = pcd_detail::refine_level(bytes, pcd_detail::k4BaseTables, planes, end);
    if (size == 4) {
      // Doubling happens even after a failed refinement, so the picture keeps the chosen size. The
      // 16Base tables are located from the end of the 4Base rows, so without a good `end` that
      // level stays interpolated.
      planes = pcd_detail::upsampled(planes);
      if (refined)
        refined = pcd_detail::refine_level(bytes, pcd_detail::sector_after(end + pcd_detail::k16BaseGap), planes, end);
    }
  }
  planes.c1 = upsample_plane_2x(planes.c1);
  planes.c2 = upsample_plane_2x(planes.c2);

  const uint32_t width = planes.y.width, height = planes.y.height;
  DecodedImage img;
  img.pixels = zeroed_byte_buffer(size_t(width) * height * 4);
  // One char per band, since neighbouring vector<bool> elements share storage and could not be
  // written from several threads. There are never more bands than rows, so `height` entries
  // suffice.
  std::vector<char> bright(std::max<uint32_t>(height, 1), 0);
  pcd_detail::run_in_bands(height, [&](uint32_t band, uint32_t first, uint32_t end) {
    bright[band] = ycc_to_bgra8(planes, first, end, img.pixels.data());
  });
  if (std::find(bright.begin(), bright.end(), 1) != bright.end()) {
    // 0x3C00 is 1.0 as a half float; it remains as the alpha that ycc_to_half does not write.
    HalfPlane half(size_t(width) * height * 4, 0x3C00);
    // Builds the table before the threads start, so that none of them waits for its first-use
    // initialization.
    pcd_detail::ycc_half_table();
    pcd_detail::run_in_bands(
        height, [&](uint32_t, uint32_t first, uint32_t end) { ycc_to_half(planes, first, end, half.data()); });
    img.half_plane = std::move(half);
  }
  // The full size is that of the largest stored level, even when a smaller one was decoded.
  img.full_width = kPhotoCdLevels[largest].width;
  img.full_height = kPhotoCdLevels[largest].height;
  img.stored_width = width;
  img.stored_height = height;
  img.opaque = true;
  img.other_flags = refined ? 0 : 1;
  return img;
}

constinit const FormatRow kPhotoCdRow{.format = ImageFormat::PhotoCd,
                                      .probe = probe_photo_cd,
                                      .decode = decode_photo_cd,
                                      .orientation = pcd_detail::photo_cd_orientation,
                                      .renders_sdr_from_plane = true};

}  // namespace velk::image
