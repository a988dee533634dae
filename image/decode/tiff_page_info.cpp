/*
 * Turns one directory of a TIFF file into the checked description that decoding works from, and
 * finds the smaller copies that follow a page. The main read goes in dependent order: size, then
 * sample layout and compression, then the strip or tile grid, then colour, JPEG tables and the
 * form the samples take once decoded. Absent tags largely fall back to defaults, while a bad bit
 * depth, compression or chunk side ends the read with an error. Chunk and table bytes are views
 * into the caller's file, cut or dropped where they would pass its end. The search for smaller
 * copies is a separate walk that shares one entry budget between all the directories it visits.
 */
#include "image/decode/tiff_page_info.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "image/decode/tiff.h"
#include "image/image_size.h"
#include "image/messages.h"

namespace velk::image {
namespace tiff_page_info_detail {

namespace tag {
inline constexpr uint16_t kImageWidth = 256, kImageLength = 257, kBitsPerSample = 258, kCompression = 259,
                          kPhotometric = 262, kFillOrder = 266, kStripOffsets = 273, kSamplesPerPixel = 277,
                          kRowsPerStrip = 278, kStripByteCounts = 279, kPlanarConfiguration = 284,
                          kT4Options = 292, kPredictor = 317, kColorMap = 320, kTileWidth = 322,
                          kTileLength = 323, kTileOffsets = 324, kTileByteCounts = 325, kExtraSamples = 338,
                          kSampleFormat = 339, kJpegTables = 347, kJpegInterchange = 513,
                          kJpegInterchangeLength = 514, kJpegRestartInterval = 515, kJpegQTables = 519,
                          kJpegDcTables = 520, kJpegAcTables = 521, kYcbcrCoefficients = 529,
                          kYcbcrSubsampling = 530, kReferenceBlackWhite = 532;
}

// Bounds the work for an entry whose count field claims far more; the two tags read as reals here
// need three and six values.
inline constexpr size_t kMaxReals = 64;
// Limits tile sides and strip heights. A tile then has at most 65536 x 65536 = 2^32 pixels, which
// leaves ample room in 64 bits for sample and bit counts.
inline constexpr uint64_t kMaxChunkSide = 65536;

// Tests before adding, so the sum sticks at the maximum. A wrapped end would pass a bounds check:
// 2^64 - 4 plus 16 would come out as 12.
uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// An absent tag and an entry that yields no first value both give nullopt, so one value_or at the
// caller covers the two cases.
std::optional<uint64_t> first_value(const TiffPage& page, uint16_t t) {
  const TiffEntry* e = page.find(t);
  return e ? tiff_first_value(page.layout, *e) : std::nullopt;
}

// An absent tag gives an empty list, so callers need only test for emptiness before they fall back
// to another tag.
std::vector<uint64_t> all_values(const TiffPage& page, uint16_t t) {
  const TiffEntry* e = page.find(t);
  return e ? tiff_entry_values(page.layout, *e) : std::vector<uint64_t>{};
}

// A side read as 32 bits: absent or wider counts as 0.
uint32_t side_value(std::optional<uint64_t> v) {
  // The full 64-bit value is compared before the cast, so 4294967297 becomes 0 instead of being
  // cut down to 1.
  return v && *v <= std::numeric_limits<uint32_t>::max() ? static_cast<uint32_t>(*v) : 0;
}

bool compression_supported(uint64_t c) {
  using namespace tiff_compression;
  // The range 1 to 8 spans kNone to kAdobeDeflate. A value outside this list makes
  // tiff_read_page_info fail before it looks at any chunk, so a new codec has to be admitted here
  // too.
  return (c >= 1 && c <= 8) || c == kPackBits || c == kThunderScan || c == kDeflate || c == kSgiLog ||
         c == kSgiLog24 || c == kLzma || c == kZstd || c == kWebp;
}

// How many leading samples carry colour; whatever lies beyond them can be alpha or other extras.
// An RGB page with 4 samples has 4 - 3 = 1 to spare. Grey, palette and both log kinds take the
// default of 1.
uint64_t colour_samples(uint64_t photometric) {
  switch (photometric) {
    case 2: case 6: case 8: case 9: return 3;
    case 5: return 4;
    default: return 1;
  }
}

// All or nothing: a range that passes the end gives nullopt instead of a shortened span. Once the
// test has passed, both numbers are within file.size(), so the narrowing casts lose nothing.
std::optional<std::span<const uint8_t>> file_range(std::span<const uint8_t> file, uint64_t at, uint64_t length) {
  const uint64_t end = saturating_add(at, length);
  if (end > file.size()) return std::nullopt;
  return file.subspan(static_cast<size_t>(at), static_cast<size_t>(length));
}

// Each chunk's range; a missing or zero byte count ends where the next
// higher offset begins, a range past the end of the file is cut there.
std::vector<std::span<const uint8_t>> chunk_ranges(std::span<const uint8_t> file, std::span<const uint64_t> offsets,
                                                   std::span<const uint64_t> counts) {
  // Offsets need not rise through the file, so the search for the next one uses a sorted copy. The
  // loop keeps the original order, which ties out[i] to chunk i.
  std::vector<uint64_t> sorted(offsets.begin(), offsets.end());
  std::sort(sorted.begin(), sorted.end());
  const uint64_t size = file.size();
  std::vector<std::span<const uint8_t>> out;
  out.reserve(offsets.size());
  for (size_t i = 0; i < offsets.size(); ++i) {
    const uint64_t start = offsets[i];
    uint64_t end;
    if (i < counts.size() && counts[i] != 0) {
      end = saturating_add(start, counts[i]);
    } else {
      // The search is for a strictly higher offset, so chunks sharing one offset do not end where
      // they start. Offsets 100, 500, 300 without counts in an 800-byte file give 100-300, 500-800
      // and 300-500.
      const auto next = std::upper_bound(sorted.begin(), sorted.end(), start);
      end = next == sorted.end() ? size : *next;
    }
    // A start beyond the file becomes an empty span at its end. The entry is still pushed, because
    // dropping it would shift every later chunk to the wrong place on the page.
    const uint64_t s = std::min(start, size), e = std::min(end, size);
    out.push_back(e < s ? file.subspan(static_cast<size_t>(s), 0)
                        : file.subspan(static_cast<size_t>(s), static_cast<size_t>(e - s)));
  }
  return out;
}

// Builds the value byte by byte, so neither alignment nor the host's byte order matters. In a
// big-endian file the first of four bytes shifts by 24, in a little-endian one by 0. The caller
// must already have checked that sizeof(T) bytes lie inside the file.
template <class T>
T load(std::span<const uint8_t> file, uint64_t at, bool big_endian) {
  using U = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
  U v = 0;
  for (size_t i = 0; i < sizeof(T); ++i)
    v |= U(file[static_cast<size_t>(at + i)]) << (8 * (big_endian ? sizeof(T) - 1 - i : i));
  return std::bit_cast<T>(v);
}

// Reads the reduced flag and the size of one IFD, spending one unit of
// `budget` per entry visited; false once the budget is spent.
bool level_size(const TiffLayout& layout, uint64_t ifd_offset, uint64_t& budget, TiffLevelSize& out) {
  std::optional<TiffEntry> subfile, width, height;
  bool spent = false;
  tiff_visit_ifd(layout, ifd_offset, [&](const TiffEntry& e) {
    // The assignment sets the flag and its negation returns false, which ends the walk. Testing
    // before the decrement keeps the unsigned budget from wrapping round to a huge value.
    if (budget == 0) return !(spent = true);
    --budget;
    // The tests for an empty slot make the first of several entries with the same tag win.
    if (e.tag == tiff_tag::kNewSubfileType && !subfile) subfile = e;
    if (e.tag == tag::kImageWidth && !width) width = e;
    if (e.tag == tag::kImageLength && !height) height = e;
    // Stops as soon as all three are found, which also saves budget for the directories that
    // follow.
    return !(subfile && width && height);
  });
  // The output is filled from whatever was found even when the budget ran out, so a caller that
  // has a real limit must check the result before using it.
  out = {};
  if (subfile)
    if (const auto v = tiff_first_value(layout, *subfile)) out.reduced = (*v & 1) != 0;
  if (width) out.width = side_value(tiff_first_value(layout, *width));
  if (height) out.height = side_value(tiff_first_value(layout, *height));
  return !spent;
}

}  // namespace tiff_page_info_detail

std::vector<double> tiff_entry_reals(const TiffPage& page, uint16_t t) {
  std::vector<double> out;
  const TiffEntry* e = page.find(t);
  if (!e) return out;
  const auto file = page.layout.bytes;
  const bool be = page.layout.big_endian;
  const uint64_t n = std::min<uint64_t>(e->count, tiff_page_info_detail::kMaxReals);
  // Divides the bytes left instead of multiplying k, which could overflow. With 20 bytes left and
  // 8-byte values, 20 / 8 = 2, so k = 0 and 1 fit and 2 does not. The offset is tested first so
  // that the subtraction cannot wrap.
  const auto fits = [&](uint64_t k, uint64_t size) {
    return e->value_offset <= file.size() && (file.size() - e->value_offset) / size > k;
  };
  // Types 5 and 10 are unsigned and signed rationals, 11 is float and 12 is double. These loops
  // stop at the first value that crosses the end of the file, so the result may be shorter than
  // the count and callers must check its size.
  switch (e->type) {
    case 5:
    case 10:
      for (uint64_t k = 0; k < n && fits(k, 8); ++k) {
        const uint64_t at = e->value_offset + k * 8;
        // Both halves are loaded as plain bit patterns and reinterpreted only for the signed type,
        // where 0xFFFFFFFF reads as -1.
        const uint32_t num = tiff_page_info_detail::load<uint32_t>(file, at, be),
                       den = tiff_page_info_detail::load<uint32_t>(file, at + 4, be);
        // Pushing 0 instead of skipping keeps the later values at their own positions.
        if (den == 0)
          out.push_back(0);
        else if (e->type == 5)
          out.push_back(double(num) / double(den));
        else
          out.push_back(double(int32_t(num)) / double(int32_t(den)));
      }
      break;
    case 11:
      for (uint64_t k = 0; k < n && fits(k, 4); ++k)
        out.push_back(tiff_page_info_detail::load<float>(file, e->value_offset + k * 4, be));
      break;
    case 12:
      for (uint64_t k = 0; k < n && fits(k, 8); ++k)
        out.push_back(tiff_page_info_detail::load<double>(file, e->value_offset + k * 8, be));
      break;
    default: {
      const auto values = tiff_entry_values(page.layout, *e);
      for (size_t k = 0; k < values.size() && k < tiff_page_info_detail::kMaxReals; ++k)
        out.push_back(double(values[k]));
    }
  }
  return out;
}

std::vector<std::span<const uint8_t>> tiff_jpeg_tables(std::span<const uint8_t> file, std::span<const uint64_t> offsets,
                                                       TiffJpegTableKind kind) {
  std::vector<std::span<const uint8_t>> out;
  for (size_t i = 0; i < offsets.size() && i < 4; ++i) {
    const uint64_t at = offsets[i];
    uint64_t length = 64;
    if (kind == TiffJpegTableKind::Huffman) {
      // The 16 counts must lie inside the file before they can be summed. A table that fails
      // either check is skipped without leaving a gap, so later tables move up in the result.
      const auto counts = tiff_page_info_detail::file_range(file, at, 16);
      if (!counts) continue;
      length = 16;
      // Counts of 0, 2, 1 and then zeros give 16 + 3 = 19 bytes. The largest possible sum is 16 +
      // 16 x 255 = 4096.
      for (const uint8_t c : *counts) length += c;
    }
    if (const auto table = tiff_page_info_detail::file_range(file, at, length)) out.push_back(*table);
  }
  return out;
}

TiffLevelSize tiff_level_size(const TiffLayout& layout, uint64_t ifd_offset) {
  // A budget of the largest 64-bit number does not run out in practice, so the result of
  // level_size can be ignored here.
  uint64_t budget = std::numeric_limits<uint64_t>::max();
  TiffLevelSize out;
  tiff_page_info_detail::level_size(layout, ifd_offset, budget, out);
  return out;
}

std::vector<TiffLevel> tiff_reduced_levels(std::span<const uint8_t> bytes, uint64_t page_index,
                                           uint64_t* entries_read) {
  std::vector<TiffLevel> levels;
  if (entries_read) *entries_read = 0;
  const auto layout = tiff_layout(bytes);
  if (!layout) return levels;
  const auto chain = tiff_ifd_offsets(*layout);
  if (page_index >= chain.size()) return levels;
  // The same entry budget as the page listing: overlapping directories
  // cannot make the scan quadratic.
  const uint64_t allowed = bytes.size() / layout->entry_size + kTiffMaxIfds;
  uint64_t budget = allowed;
  TiffLevelSize page;
  if (tiff_page_info_detail::level_size(*layout, chain[static_cast<size_t>(page_index)], budget, page)) {
    for (size_t i = static_cast<size_t>(page_index) + 1; i < chain.size(); ++i) {
      TiffLevelSize level;
      if (!tiff_page_info_detail::level_size(*layout, chain[i], budget, level)) break;
      // The first directory without the reduced flag is taken as the next page, so copies beyond
      // it are not this page's.
      if (!level.reduced) break;
      // Skips instead of stopping, since further copies may follow; it also keeps zero out of the
      // divisions below.
      if (level.width == 0 || level.height == 0 || page.height == 0) continue;
      const double w = level.width, h = level.height;
      const double page_ratio = double(page.width) / double(page.height);
      // The difference in ratio times the height is the width error in pixels, which must stay
      // under 2. For a 1000 x 750 page, a 333 x 250 copy is off by about 0.33 and passes, while
      // 500 x 250 is off by about 167 and is left out.
      if (std::abs(w / h - page_ratio) * h < 2 && level.width < page.width)
        levels.push_back({i, level.width, level.height});
    }
  }
  if (entries_read) *entries_read = allowed - budget;
  return levels;
}

Result<TiffPageInfo, ImageError> tiff_read_page_info(std::span<const uint8_t> bytes, uint64_t page_index) {
  auto opened = tiff_open_page(bytes, page_index);
  if (!opened) return Err(std::move(opened).error());
  const TiffPage& page = *opened;
  const auto corrupt = [] { return Err(image_error(ImageMsg::DecodeTiffHeaderCorrupt)); };
  TiffPageInfo info;
  info.file = bytes;
  info.big_endian = page.layout.big_endian;

  const uint32_t width = tiff_page_info_detail::side_value(
      tiff_page_info_detail::first_value(page, tiff_page_info_detail::tag::kImageWidth));
  const uint32_t height = tiff_page_info_detail::side_value(
      tiff_page_info_detail::first_value(page, tiff_page_info_detail::tag::kImageLength));
  // Has to come before the chunk grid: for strips the page width becomes a divisor, and the clamp
  // of the strip height needs an upper bound of at least 1.
  VELK_TRY(check_declared_size(width, height));
  info.width = width;
  info.height = height;

  // A missing or zero count becomes 1 and 40 becomes 16, which keeps the plane and row products
  // below small.
  info.samples = std::clamp<uint64_t>(
      tiff_page_info_detail::first_value(page, tiff_page_info_detail::tag::kSamplesPerPixel).value_or(1), 1, 16);

  // One depth serves all samples, so 8, 8, 8 is accepted as 8 and 5, 6, 5 is refused. Without the
  // tag the default of 1 bit stays.
  if (const TiffEntry* e = page.find(tiff_page_info_detail::tag::kBitsPerSample)) {
    const auto bits = tiff_entry_values(page.layout, *e);
    if (bits.empty() || bits[0] < 1 || bits[0] > 64 ||
        std::any_of(bits.begin(), bits.end(), [&](uint64_t b) { return b != bits[0]; }))
      return Err(image_error(ImageMsg::DecodeTiffSampleFormatNot));
    info.bits = bits[0];
  }

  // Only 2 and 3 are told apart; every other value, like a missing tag, reads as unsigned.
  const uint64_t format =
      tiff_page_info_detail::first_value(page, tiff_page_info_detail::tag::kSampleFormat).value_or(1);
  info.sample_format = format == 2 ? TiffSampleFormat::Signed : format == 3 ? TiffSampleFormat::Float
                                                                            : TiffSampleFormat::Unsigned;

  info.compression = tiff_page_info_detail::first_value(page, tiff_page_info_detail::tag::kCompression).value_or(1);
  if (!tiff_page_info_detail::compression_supported(info.compression))
    return Err(format_image_message(ImageMsg::DecodeTiffCompressionNot, {{"value", std::to_string(info.compression)}}));

  // Without the tag, the fax-style schemes 2 to 4 are taken as white-is-zero. Otherwise three or
  // more samples mean RGB and fewer mean black-is-zero grey.
  if (const auto p = tiff_page_info_detail::first_value(page, tiff_page_info_detail::tag::kPhotometric))
    info.photometric = *p;
  else if (info.compression >= 2 && info.compression <= 4)
    info.photometric = tiff_photometric::kWhiteIsZero;
  else
    info.photometric = info.samples >= 3 ? tiff_photometric::kRgb : tiff_photometric::kBlackIsZero;

  // With a single sample, separate planes and interleaved samples are the same layout, so the flag
  // is set only from two samples up.
  info.planar_separate =
      tiff_page_info_detail::first_value(page, tiff_page_info_detail::tag::kPlanarConfiguration) == uint64_t(2) &&
      info.samples >= 2;
  const uint64_t planes = info.planar_separate ? info.samples : 1;

  std::vector<uint64_t> offsets, counts;
  if (page.find(tiff_page_info_detail::tag::kTileWidth) && page.find(tiff_page_info_detail::tag::kTileLength)) {
    const auto tw = tiff_page_info_detail::first_value(page, tiff_page_info_detail::tag::kTileWidth),
               th = tiff_page_info_detail::first_value(page, tiff_page_info_detail::tag::kTileLength);
    if (!tw || !th || *tw < 1 || *tw > tiff_page_info_detail::kMaxChunkSide || *th < 1 ||
        *th > tiff_page_info_detail::kMaxChunkSide)
      return corrupt();
    info.chunk_width = *tw;
    info.chunk_height = *th;
    offsets = tiff_page_info_detail::all_values(page, tiff_page_info_detail::tag::kTileOffsets);
    // Tiled pages may list their chunks under the strip tags, so those are tried when the tile
    // tags give nothing.
    if (offsets.empty()) offsets = tiff_page_info_detail::all_values(page, tiff_page_info_detail::tag::kStripOffsets);
    counts = tiff_page_info_detail::all_values(page, tiff_page_info_detail::tag::kTileByteCounts);
    if (counts.empty()) counts = tiff_page_info_detail::all_values(page, tiff_page_info_detail::tag::kStripByteCounts);
  } else {
    info.chunk_width = info.width;
    const auto rows = tiff_page_info_detail::first_value(page, tiff_page_info_detail::tag::kRowsPerStrip);
    // A missing or oversized value, such as 4294967295, means one strip for the whole page. The
    // lower bound of 1 keeps the division below valid.
    info.chunk_height = rows ? std::clamp<uint64_t>(*rows, 1, info.height) : info.height;
    // A strip is as wide as the page (whose size is checked already); only
    // its height is a chunk side. Wide strips stream row by row.
    if (info.chunk_height > tiff_page_info_detail::kMaxChunkSide) return corrupt();
    offsets = tiff_page_info_detail::all_values(page, tiff_page_info_detail::tag::kStripOffsets);
    counts = tiff_page_info_detail::all_values(page, tiff_page_info_detail::tag::kStripByteCounts);
  }

  // Both divisions round up so that partial chunks at the edges count. A 1000 x 600 page in 256 x
  // 256 tiles has 4 across and 3 down, so 12 per plane and 36 for three separate planes.
  const uint64_t across = (info.width + info.chunk_width - 1) / info.chunk_width;
  const uint64_t down = (info.height + info.chunk_height - 1) / info.chunk_height;
  const uint64_t chunk_count = std::min<uint64_t>(across * planes * down, offsets.size());
  if (chunk_count == 0) return Err(image_error(ImageMsg::DecodeTiffFileTruncated));
  // Surplus offsets must go before chunk_ranges runs, because it could take one of them as the end
  // of a real chunk. Fewer offsets than the grid needs are accepted, and the list is then just
  // shorter.
  offsets.resize(static_cast<size_t>(chunk_count));
  info.chunks = tiff_page_info_detail::chunk_ranges(bytes, offsets, counts);

  const auto extra = tiff_page_info_detail::all_values(page, tiff_page_info_detail::tag::kExtraSamples);
  const uint64_t colour = tiff_page_info_detail::colour_samples(info.photometric);
  if (!extra.empty() && info.samples > colour && (extra[0] == 1 || extra[0] == 2)) {
    info.alpha = extra[0] == 1 ? TiffAlpha::Associated : TiffAlpha::Unassociated;
    // The extras sit at the end, and alpha is the first of them: 5 RGB samples with 2 extras give
    // 5 - 2 = 3. The inner minimum keeps an overlong extras list from pointing into the colour
    // samples.
    info.alpha_sample = info.samples - std::min<uint64_t>(extra.size(), info.samples - colour);
  }

  if (info.photometric == tiff_photometric::kYcbcr) {
    const auto sub = tiff_page_info_detail::all_values(page, tiff_page_info_detail::tag::kYcbcrSubsampling);
    if (sub.size() >= 2) {
      info.subsampling_h = std::clamp<uint64_t>(sub[0], 1, 4);
      info.subsampling_v = std::clamp<uint64_t>(sub[1], 1, 4);
    } else {
      // A YCbCr page without the tag counts as 2 x 2, unlike the default of 1 x 1 that other
      // colour kinds keep.
      info.subsampling_h = info.subsampling_v = 2;
    }
  }

  const auto coefficients = tiff_entry_reals(page, tiff_page_info_detail::tag::kYcbcrCoefficients);
  // The three are replaced together or not at all. Conversion to RGB divides by the second one, so
  // zero or negative values leave the defaults in place.
  if (coefficients.size() >= 3 && coefficients[0] > 0 && coefficients[1] > 0 && coefficients[2] > 0)
    for (size_t k = 0; k < 3; ++k) info.ycbcr_coefficients[k] = float(coefficients[k]);
  const auto reference = tiff_entry_reals(page, tiff_page_info_detail::tag::kReferenceBlackWhite);
  // Each upper value must exceed its lower one, because conversion divides by their difference.
  // One bad pair keeps all six defaults.
  if (reference.size() >= 6 && reference[1] > reference[0] && reference[3] > reference[2] &&
      reference[5] > reference[4])
    for (size_t k = 0; k < 6; ++k) info.reference_black_white[k] = float(reference[k]);

  info.predictor = tiff_page_info_detail::first_value(page, tiff_page_info_detail::tag::kPredictor).value_or(1);
  info.fill_order_reversed =
      tiff_page_info_detail::first_value(page, tiff_page_info_detail::tag::kFillOrder) == uint64_t(2);

  if (const TiffEntry* e = page.find(tiff_page_info_detail::tag::kJpegTables))
    info.jpeg_tables = tiff_page_info_detail::file_range(bytes, e->value_offset, e->count);

  const auto interchange = tiff_page_info_detail::first_value(page, tiff_page_info_detail::tag::kJpegInterchange);
  const auto interchange_length =
      tiff_page_info_detail::first_value(page, tiff_page_info_detail::tag::kJpegInterchangeLength);
  // The minimum length of 2 makes it valid to read the two bytes of the JPEG start marker. A range
  // that does not begin with FF D8 is ignored and the page is still read.
  if (interchange && interchange_length && *interchange_length >= 2 &&
      tiff_page_info_detail::saturating_add(*interchange, *interchange_length) <= bytes.size()) {
    const auto stream = bytes.subspan(static_cast<size_t>(*interchange), static_cast<size_t>(*interchange_length));
    if (stream[0] == 0xFF && stream[1] == 0xD8) info.jpeg_interchange = stream;
  }

  info.jpeg_q_tables =
      tiff_jpeg_tables(bytes, tiff_page_info_detail::all_values(page, tiff_page_info_detail::tag::kJpegQTables),
                       TiffJpegTableKind::Quantisation);
  info.jpeg_dc_tables =
      tiff_jpeg_tables(bytes, tiff_page_info_detail::all_values(page, tiff_page_info_detail::tag::kJpegDcTables),
                       TiffJpegTableKind::Huffman);
  info.jpeg_ac_tables =
      tiff_jpeg_tables(bytes, tiff_page_info_detail::all_values(page, tiff_page_info_detail::tag::kJpegAcTables),
                       TiffJpegTableKind::Huffman);
  info.jpeg_restart_interval = static_cast<uint16_t>(
      tiff_page_info_detail::first_value(page, tiff_page_info_detail::tag::kJpegRestartInterval).value_or(0));
  info.t4_options = tiff_page_info_detail::first_value(page, tiff_page_info_detail::tag::kT4Options).value_or(0);
  info.color_map = tiff_page_info_detail::all_values(page, tiff_page_info_detail::tag::kColorMap);

  using namespace tiff_compression;
  // The decoded fields begin as the stored ones, and the codecs that change the form of the
  // samples override them. The stored fields stay as they were for the decoder itself.
  info.decoded_bits = info.bits;
  info.decoded_samples = info.samples;
  info.decoded_photometric = info.photometric;
  if (info.compression == kOldJpeg || info.compression == kJpeg || info.compression == kWebp) {
    info.decoded_bits = 8;
    // YCbCr pages under these codecs are recorded as RGB once decoded, so the placing step does
    // not apply the colour conversion a second time.
    if (info.photometric == tiff_photometric::kYcbcr) info.decoded_photometric = tiff_photometric::kRgb;
  } else if (info.compression == kSgiLog || info.compression == kSgiLog24) {
    info.decoded_bits = 32;
    info.decoded_samples = info.photometric == tiff_photometric::kLogL ? 1 : 3;
  }

  // Within the size limits above this cannot overflow; kept as the guard it is.
  const uint64_t area = info.width * info.height;
  if (info.decoded_samples != 0 && area > std::numeric_limits<uint64_t>::max() / info.decoded_samples) return corrupt();

  // Depends on the decoded fields set above. A page without an embedded profile still asks for a
  // transform, with nullopt in place of the profile.
  if (info.decoded_photometric == tiff_photometric::kSeparated && info.decoded_samples >= 4) {
    const auto profile = read_tiff_icc_profile(bytes, page_index);
    info.cmyk_transform = profile ? cmyk_transform_for_profile(std::span<const uint8_t>(*profile))
                                  : cmyk_transform_for_profile(std::nullopt);
  }
  info.log_luv = info.decoded_photometric == tiff_photometric::kLogL ||
                 info.decoded_photometric == tiff_photometric::kLogLuv;
  return info;
}

}  // namespace velk::image
