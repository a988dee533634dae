// The description of one TIFF page that every later decoding step reads: its
// size and sample layout, compression, colour interpretation, the byte range
// of every strip or tile, the old-style JPEG tables, the decoded form of its
// samples and its CMYK transform; and the page's reduced-resolution copies.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "image/cicp_cmyk.h"
#include "image/decode/tiff_ifd.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

enum class TiffAlpha : uint8_t { Unassociated = 0, Associated = 1, None = 2 };
enum class TiffSampleFormat : uint8_t { Unsigned = 0, Signed = 1, Float = 2 };

namespace tiff_compression {
inline constexpr uint64_t kNone = 1, kHuffman = 2, kT4 = 3, kT6 = 4, kLzw = 5, kOldJpeg = 6, kJpeg = 7,
                          kAdobeDeflate = 8, kPackBits = 32773, kThunderScan = 32809, kDeflate = 32946,
                          kSgiLog = 34676, kSgiLog24 = 34677, kLzma = 34925, kZstd = 50000, kWebp = 50001;
}

namespace tiff_photometric {
inline constexpr uint64_t kWhiteIsZero = 0, kBlackIsZero = 1, kRgb = 2, kPalette = 3, kSeparated = 5,
                          kYcbcr = 6, kLogL = 32844, kLogLuv = 32845;
}

// Borrows the file bytes, which must outlive it.
struct TiffPageInfo {
  std::span<const uint8_t> file;
  std::vector<std::span<const uint8_t>> chunks;  // per strip or tile, plane-major when planar
  std::vector<std::span<const uint8_t>> jpeg_q_tables;
  std::vector<std::span<const uint8_t>> jpeg_dc_tables;
  std::vector<std::span<const uint8_t>> jpeg_ac_tables;
  std::optional<std::span<const uint8_t>> jpeg_interchange;
  uint16_t jpeg_restart_interval = 0;
  std::vector<uint64_t> color_map;
  uint64_t alpha_sample = 0;  // meaningful only when alpha is not None
  TiffAlpha alpha = TiffAlpha::None;
  uint64_t width = 0, height = 0;
  uint64_t samples = 1;
  uint64_t bits = 1;
  uint64_t photometric = 1;
  uint64_t compression = 1;
  uint64_t predictor = 1;
  uint64_t chunk_width = 0, chunk_height = 0;
  uint64_t subsampling_h = 1, subsampling_v = 1;
  std::optional<std::span<const uint8_t>> jpeg_tables;
  uint64_t t4_options = 0;
  std::array<float, 6> reference_black_white{0, 255, 128, 255, 128, 255};
  std::array<float, 3> ycbcr_coefficients{0.299f, 0.587f, 0.114f};
  bool planar_separate = false;
  bool fill_order_reversed = false;
  bool big_endian = false;
  TiffSampleFormat sample_format = TiffSampleFormat::Unsigned;
  uint64_t decoded_bits = 1;
  uint64_t decoded_samples = 1;
  uint64_t decoded_photometric = 1;
  CmykTransformRef cmyk_transform;
  bool log_luv = false;
};

// One reduced-resolution copy of a page.
struct TiffLevel {
  uint64_t ifd_index = 0;
  uint32_t width = 0, height = 0;
  bool operator==(const TiffLevel&) const = default;
};

struct TiffLevelSize {
  bool reduced = false;  // NewSubfileType bit 0
  uint32_t width = 0, height = 0;
};

// The page at an IFD index described, or the first reason it cannot be.
Result<TiffPageInfo, ImageError> tiff_read_page_info(std::span<const uint8_t> bytes, uint64_t page_index);

// The smaller copies of the page that follow it in the chain; never fails.
// `entries_read`, when given, counts the directory entries the walk visited.
std::vector<TiffLevel> tiff_reduced_levels(std::span<const uint8_t> bytes, uint64_t page_index,
                                           uint64_t* entries_read = nullptr);

// The reduced flag and first width and height values of one IFD (0 when
// absent or above 32 bits).
TiffLevelSize tiff_level_size(const TiffLayout& layout, uint64_t ifd_offset);

// Up to 64 values of a tag as doubles: rationals divided out (a zero
// denominator gives 0), floats as stored, integers as read; empty when absent.
std::vector<double> tiff_entry_reals(const TiffPage& page, uint16_t tag);

// A quantisation table is 64 bytes; a Huffman table 16 counts and the codes they add up to.
enum class TiffJpegTableKind : uint8_t { Quantisation, Huffman };

// Of the first four offsets, every table wholly inside the file, in order.
std::vector<std::span<const uint8_t>> tiff_jpeg_tables(std::span<const uint8_t> file, std::span<const uint64_t> offsets,
                                                       TiffJpegTableKind kind);

}  // namespace velk::image
