/*
 * Decodes single strips or tiles of a TIFF page into bands of rows. Bits are put in order first;
 * then codecs that have a stream reader deliver several bands, while the rest unpack the chunk in
 * one call and deliver one. Predictors are undone per row before a band is handed on, except for
 * the codecs that return finished pixels or floats. Workers share an atomic counter to divide a
 * list of chunks among themselves.
 */
#include "image/decode/tiff_chunk.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <new>

#include "image/decode/ccitt.h"
#include "image/decode/internal/tiff_buffers.h"
#include "image/decode/internal/tiff_readers.h"
#include "image/decode/tiff_codecs.h"

namespace velk::image {
namespace tiff_chunk_detail {

using namespace tiff_compression;

// Each byte value with its bits mirrored: 0x01 becomes 0x80, and 0x06 becomes 0x60.
constexpr std::array<uint8_t, 256> kReversed = [] {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    uint8_t r = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) r |= uint8_t(0x80 >> b);
    t[size_t(i)] = r;
  }
  return t;
}();

// JPEG and WebP chunks are passed on as stored even when the page declares reversed fill order.
bool reverses_bits(const TiffPageInfo& info) {
  return info.fill_order_reversed && info.compression != kOldJpeg && info.compression != kJpeg &&
         info.compression != kWebp;
}

// Reads until `out` is full, the data ends or the reader fails.
size_t fill(TiffStreamReader& reader, std::span<uint8_t> out) {
  // A reader may return less than asked, so one short read does not mean the end. Failure and end
  // of data look the same to the caller: fewer bytes than the buffer holds.
  size_t got = 0;
  while (got < out.size()) {
    const auto n = reader.read(out.subspan(got));
    if (!n || *n == 0) break;
    got += *n;
  }
  return got;
}

// Assembles the value byte by byte, so p needs no alignment and the host's byte order does not
// matter. Bytes 12 34 give 0x1234 when big_endian is set and 0x3412 otherwise.
template <class T>
T load(const uint8_t* p, bool big_endian) {
  T v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= T(T(p[i]) << (8 * (big_endian ? sizeof(T) - 1 - i : i)));
  return v;
}

template <class T>
void store(uint8_t* p, T v, bool big_endian) {
  for (size_t i = 0; i < sizeof(T); ++i) p[i] = uint8_t(v >> (8 * (big_endian ? sizeof(T) - 1 - i : i)));
}

template <class T>
void add_samples(std::span<uint8_t> row, size_t stride, bool big_endian) {
  const size_t n = row.size() / sizeof(T);
  // Runs left to right because each sample adds its already restored neighbour one pixel back.
  // Sums wrap at the sample's width: 16-bit differences 10, 5, 65535 with stride 1 become 10, 15,
  // 14. The first pixel stands as stored, and an incomplete sample at the end is not touched.
  for (size_t i = stride; i < n; ++i) {
    uint8_t* p = row.data() + i * sizeof(T);
    store<T>(p, T(load<T>(p, big_endian) + load<T>(p - stride * sizeof(T), big_endian)), big_endian);
  }
}

void add_bytes(std::span<uint8_t> row, size_t stride) {
  for (size_t i = stride; i < row.size(); ++i) row[i] = uint8_t(row[i] + row[i - stride]);
}

// Rebuilds the values of a floating-point predicted row from its byte
// planes. Plane k holds the byte that lies value_bytes - 1 - k places into
// the stored value: the most significant first in little-endian files, and
// in big-endian files the order libtiff writes them in, least significant first.
void interleave_planes(std::span<uint8_t> row, size_t value_bytes, std::vector<uint8_t>& scratch) {
  const size_t count = row.size() / value_bytes;
  // The planes overlap the places written to, so the row is read from a copy. The caller passes
  // the same scratch for each row to reuse its memory.
  scratch.assign(row.begin(), row.end());
  for (size_t k = 0; k < value_bytes; ++k) {
    const uint8_t* plane = scratch.data() + k * count;
    // For two 4-byte values, plane 0 goes to bytes 3 and 7, plane 1 to bytes 2 and 6, and so on.
    const size_t at = value_bytes - 1 - k;
    for (size_t j = 0; j < count; ++j) row[j * value_bytes + at] = plane[j];
  }
}

}  // namespace tiff_chunk_detail

// Bytes in one stored row at full chunk width, even where the page edge cuts the chunk: 10 one-bit
// samples take 2 bytes. The result is at least 1, so callers can divide by it and step by it.
uint64_t tiff_row_bytes(const TiffPageInfo& info) {
  const uint64_t per_pixel = info.planar_separate ? 1 : info.samples;
  const uint64_t bits = per_pixel * info.chunk_width * info.bits;  // at most 16 x 65536 x 64
  return std::max<uint64_t>((bits + 7) / 8, 1);
}

// Chunks count left to right, then down, then plane by plane. On a 100 x 50 page with 64 x 32
// tiles, index 3 starts at (64, 32) and covers 36 x 18 pixels, and index 5 is the second tile of
// plane 1. Page and chunk sides must not be zero, as they end up in divisors.
TiffChunkGeometry tiff_chunk_geometry(const TiffPageInfo& info, uint64_t index) {
  const uint64_t across = (info.width + info.chunk_width - 1) / info.chunk_width;
  const uint64_t down = (info.height + info.chunk_height - 1) / info.chunk_height;
  const uint64_t per_plane = across * down;
  TiffChunkGeometry g;
  g.plane = index / per_plane;
  const uint64_t k = index % per_plane;
  g.x0 = info.chunk_width * (k % across);
  g.y0 = info.chunk_height * (k / across);
  // Width and rows are clipped to the page, but the stored rows keep the full chunk width.
  g.width = std::min(info.width - g.x0, info.chunk_width);
  g.rows = std::min(info.height - g.y0, info.chunk_height);
  return g;
}

std::vector<uint8_t> tiff_reverse_bits(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> out(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = tiff_chunk_detail::kReversed[bytes[i]];
  return out;
}

std::unique_ptr<TiffStreamReader> tiff_chunk_reader(uint64_t compression, std::span<const uint8_t> bytes) {
  switch (compression) {
    case tiff_compression::kNone:
      return tiff_detail::copy_reader(bytes);
    case tiff_compression::kLzw:
      return tiff_detail::lzw_reader(bytes);
    case tiff_compression::kAdobeDeflate:
    case tiff_compression::kDeflate:
      return tiff_detail::deflate_reader(bytes);
    case tiff_compression::kPackBits:
      return tiff_detail::packbits_reader(bytes);
    case tiff_compression::kLzma:
      return tiff_detail::xz_reader(bytes, kTiffXzMemoryLimit);
    case tiff_compression::kZstd:
      return tiff_detail::zstd_reader(bytes);
    // Null tells the caller to try the whole-chunk decoder, which in turn gives none for a
    // compression it does not know.
    default: return nullptr;
  }
}

void tiff_undo_predictor(const TiffPageInfo& info, std::span<uint8_t> rows) {
  // Distance to the same channel of the previous pixel; separate planes hold one channel each.
  const size_t stride = info.planar_separate ? 1 : static_cast<size_t>(info.samples);
  const size_t row_bytes = static_cast<size_t>(tiff_row_bytes(info));
  const bool be = info.big_endian;
  const bool is_float = info.sample_format == TiffSampleFormat::Float;
  std::vector<uint8_t> scratch;
  // Prediction starts afresh on each row, so rows are undone one by one. The last one may be
  // incomplete.
  for (size_t at = 0; at < rows.size(); at += row_bytes) {
    const auto row = rows.subspan(at, std::min(row_bytes, rows.size() - at));
    if (info.predictor == 2 && !is_float) {
      if (info.bits == 8)
        tiff_chunk_detail::add_bytes(row, stride);
      else if (info.bits == 16)
        tiff_chunk_detail::add_samples<uint16_t>(row, stride, be);
      else if (info.bits == 32)
        tiff_chunk_detail::add_samples<uint32_t>(row, stride, be);
    } else if (info.predictor == 3 && is_float && info.bits >= 8 && info.bits % 8 == 0) {
      // The differences run over the bytes of the planes, so they are summed before the planes are
      // spread into values. An incomplete row is summed but not spread, because the position of
      // its planes depends on the full length.
      tiff_chunk_detail::add_bytes(row, stride);
      if (row.size() == row_bytes)
        tiff_chunk_detail::interleave_planes(row, static_cast<size_t>(info.bits / 8), scratch);
    }
  }
}

// Unpacks a chunk in one call, for codecs without a stream reader. None means that the chunk could
// not be decoded or exceeds a size limit; form tells the receiver how to read the data.
std::optional<TiffWholeChunk> tiff_decompress_whole_chunk(const TiffPageInfo& info, std::span<const uint8_t> chunk,
                                                          uint64_t rows) {
  const uint64_t cw = info.chunk_width;
  const uint64_t row_bytes = tiff_row_bytes(info);
  TiffWholeChunk out;
  switch (info.compression) {
    case tiff_compression::kHuffman:
    case tiff_compression::kT4:
    case tiff_compression::kT6: {
      // Two sizes are bounded: the fax rows at one bit per pixel, and the rows as the page
      // describes them, which may be larger.
      if (((cw + 7) / 8) * rows > kTiffMaxWholeChunkBytes || row_bytes * rows > kTiffMaxWholeChunkBytes)
        return std::nullopt;
      const FaxCoding coding = info.compression == tiff_compression::kHuffman ? FaxCoding::ModifiedHuffman
                               : info.compression == tiff_compression::kT4    ? FaxCoding::T4
                                                                              : FaxCoding::T6;
      auto rows_out = decode_fax_chunk(chunk, coding, (info.t4_options & 1) != 0, static_cast<uint32_t>(cw),
                                       static_cast<uint32_t>(rows));
      if (!rows_out) return std::nullopt;
      // Short output is filled up with zeros so that the receiver finds every row it was promised.
      if (rows_out->size() < row_bytes * rows) rows_out->resize(static_cast<size_t>(row_bytes * rows), 0);
      tiff_undo_predictor(info, *rows_out);
      out.data = std::move(*rows_out);
      return out;
    }
    case tiff_chunk_detail::kJpeg:
    case tiff_chunk_detail::kOldJpeg: {
      std::optional<std::vector<uint8_t>> pixels;
      out.form = TiffBandForm::Bytes;
      if (info.compression == tiff_chunk_detail::kJpeg) {
        // Shared tables and chunk are each a JPEG stream with its own start and end marker.
        // Dropping the tables' last two bytes and the chunk's first two joins them into one
        // stream. Without usable tables the chunk is decoded alone.
        if (info.jpeg_tables && info.jpeg_tables->size() >= 5 && chunk.size() >= 3)
          pixels = tiff_decode_jpeg_chunk(
              info, cw, rows, join_byte_slices(info.jpeg_tables->first(info.jpeg_tables->size() - 2), chunk.subspan(2)));
        else
          pixels = tiff_decode_jpeg_chunk(info, cw, rows, chunk);
      } else if (chunk.size() >= 2 && chunk[0] == 0xFF && chunk[1] == 0xD8) {
        // The chunk begins with the JPEG start marker and so is a stream already; one without it
        // needs a stream built from the page's fields, in the next branch.
        pixels = tiff_decode_jpeg_chunk(info, cw, rows, patch_old_jpeg_scan_header(chunk));
      } else if (const auto stream = synthesize_old_jpeg_stream(info, chunk, rows)) {
        pixels = tiff_decode_jpeg_chunk(info, cw, rows, *stream);
      }
      if (!pixels) return std::nullopt;
      out.data = std::move(*pixels);
      return out;
    }
    case tiff_compression::kThunderScan: {
      if (row_bytes * rows > kTiffMaxWholeChunkBytes || ((cw + 1) / 2) * rows > kTiffMaxWholeChunkBytes)
        return std::nullopt;
      out.data = decode_thunderscan(chunk, cw, rows);
      if (out.data.size() < row_bytes * rows) out.data.resize(static_cast<size_t>(row_bytes * rows), 0);
      tiff_undo_predictor(info, out.data);
      return out;
    }
    case tiff_compression::kSgiLog:
    case tiff_compression::kSgiLog24: {
      const uint64_t values = cw * rows * info.decoded_samples;
      // Dividing the limit instead of multiplying the count keeps the comparison clear of overflow
      // by the element size.
      if (values > kTiffMaxWholeChunkBytes / sizeof(float)) return std::nullopt;
      const auto floats = info.compression == tiff_compression::kSgiLog
                              ? decode_sgi_log_rle(chunk, cw, rows, info.photometric == tiff_photometric::kLogLuv)
                              : decode_sgi_log24(chunk, cw * rows, info.decoded_samples == 1);
      if (!floats) return std::nullopt;
      out.form = TiffBandForm::Floats;
      out.data.resize(floats->size() * sizeof(float));
      // The floats travel as raw bytes in the host's own order, whatever the file's byte order is.
      std::memcpy(out.data.data(), floats->data(), out.data.size());
      return out;
    }
    case tiff_chunk_detail::kWebp: {
      auto pixels = decode_webp_chunk(info, rows, chunk);
      if (!pixels) return std::nullopt;
      out.form = TiffBandForm::Bytes;
      out.data = std::move(*pixels);
      return out;
    }
    default:
      return std::nullopt;
  }
}

// Calls take for each band from top to bottom until it returns false or the data ends. Errors are
// not reported: a bad index or an unreadable chunk gives no band, and a chunk that breaks off
// keeps the bands already delivered.
void tiff_decode_chunk_bands(const TiffPageInfo& info, uint64_t index, const std::function<bool(TiffBand&&)>& take,
                             std::vector<uint8_t>* reuse) {
  if (index >= info.chunks.size()) return;
  const TiffChunkGeometry geo = tiff_chunk_geometry(info, index);
  std::span<const uint8_t> bytes = info.chunks[static_cast<size_t>(index)];
  // Declared out here because bytes points into it for as long as the reader runs.
  std::vector<uint8_t> reversed;
  if (tiff_chunk_detail::reverses_bits(info)) {
    reversed = tiff_reverse_bits(bytes);
    bytes = reversed;
  }
  auto reader = tiff_chunk_reader(info.compression, bytes);
  if (!reader) {
    auto whole = tiff_decompress_whole_chunk(info, bytes, geo.rows);
    if (whole) take({geo.x0, geo.y0, geo.width, geo.rows, whole->form, std::move(whole->data)});
    return;
  }
  const uint64_t row_bytes = tiff_row_bytes(info);
  // Subsampled samples come in blocks that span the whole chunk.
  const bool subsampled = info.subsampling_h != 1 || info.subsampling_v != 1;
  // Otherwise a band holds as many rows as fit in kTiffBandBytes, but at least one, even when a
  // single row is larger.
  const uint64_t per_band = subsampled ? info.chunk_height
                            : row_bytes > kTiffBandBytes ? 1
                                                         : std::min(kTiffBandBytes / row_bytes, geo.rows);
  // A band that `take` leaves unmoved lends its memory to the next one, so
  // only a buffer's first use pays for its pages and its zeros.
  std::vector<uint8_t> own;
  std::vector<uint8_t>& buffer = reuse ? *reuse : own;
  for (uint64_t done = 0; done < geo.rows;) {
    // A subsampled chunk is read at its full stored height, so its band can have more rows than
    // the page still shows.
    const uint64_t rows = subsampled ? per_band : std::min(per_band, geo.rows - done);
    const uint64_t want = row_bytes * rows;
    if (want > kTiffMaxWholeChunkBytes) break;
    try {
      buffer.resize(static_cast<size_t>(want));
    } catch (const std::bad_alloc&) {
      break;
    }
    const size_t got = tiff_chunk_detail::fill(*reader, buffer);
    if (got == 0) break;
    const bool short_read = got < buffer.size();
    // A row that has begun counts as a row: 250 bytes at 100 per row make 3 rows, the last half
    // zeros.
    const uint64_t got_rows = subsampled ? rows : (got + row_bytes - 1) / row_bytes;
    buffer.resize(static_cast<size_t>(got_rows * row_bytes));
    // What a short read left of the last row reads as zeros.
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got), buffer.end(), uint8_t{0});
    // Comes after the zero fill, so with predictor 2 the missing end of an integer row repeats its
    // last pixel instead of turning to zero.
    tiff_undo_predictor(info, buffer);
    TiffBand band{geo.x0, geo.y0 + done, geo.width, got_rows, TiffBandForm::Packed, std::move(buffer)};
    const bool more = take(std::move(band));
    // Takes the memory back if take only looked at the band; if take moved it away, the next round
    // allocates anew.
    buffer = std::move(band.data);
    buffer.clear();
    if (!more) break;
    done += got_rows;
    // A short read means the data is used up, and a subsampled chunk has just the one band.
    if (short_read || subsampled) break;
  }
}

// Keeps all bands of a chunk by moving each one out, so no memory is reused between them. The
// result is empty if nothing could be decoded.
std::vector<TiffBand> tiff_decode_chunk(const TiffPageInfo& info, uint64_t index) {
  std::vector<TiffBand> bands;
  tiff_decode_chunk_bands(info, index, [&bands](TiffBand&& band) {
    bands.push_back(std::move(band));
    return true;
  });
  return bands;
}

// Several threads may run this on the same counter and list. Each result carries its position in
// indices, not the chunk number, so the caller can restore the order.
std::vector<std::pair<size_t, std::vector<TiffBand>>> tiff_chunk_worker(std::atomic<size_t>& next,
                                                                        std::span<const uint64_t> indices,
                                                                        const TiffPageInfo& info) {
  std::vector<std::pair<size_t, std::vector<TiffBand>>> out;
  for (;;) {
    // Relaxed order is enough, as the counter only hands out distinct positions and publishes no
    // other data. It runs past the end by one for each worker that finishes.
    const size_t at = next.fetch_add(1, std::memory_order_relaxed);
    if (at >= indices.size()) return out;
    out.emplace_back(at, tiff_decode_chunk(info, indices[at]));
  }
}

}  // namespace velk::image
