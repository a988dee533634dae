// One TIFF strip or tile (a chunk) to its stored samples: fill order undone,
// decompressed, predictor undone, handed on as bands of whole rows at the
// chunk's place in the page. Streaming compressions are read in bands of at
// most 8 MiB; the others are decoded a chunk at a time. Colour is not known
// here. Every function is safe to call from several threads at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "image/decode/tiff_page_info.h"

namespace velk::image {

// Streaming compressions are read this many decoded bytes at a time.
inline constexpr uint64_t kTiffBandBytes = uint64_t(8) << 20;
// The largest decoded buffer of one chunk decoded as a whole (or one
// subsampled band); a larger chunk yields nothing.
inline constexpr uint64_t kTiffMaxWholeChunkBytes = uint64_t(256) << 20;
// The memory an XZ stream may use to decode (its dictionary chief among it).
inline constexpr uint64_t kTiffXzMemoryLimit = uint64_t(128) << 20;

enum class TiffBandForm : uint8_t {
  Packed,  // samples as stored, rows of row_bytes starting on byte boundaries
  Bytes,   // one byte per sample, decoded_samples per pixel, chunk_width pixels a row
  Floats,  // one 32-bit float per sample, likewise
};

// A decoded horizontal slice of a chunk.
struct TiffBand {
  uint64_t x = 0, y = 0;  // page position of its first pixel
  uint64_t width = 0;     // the chunk's width clipped to the page
  uint64_t rows = 0;
  TiffBandForm form = TiffBandForm::Packed;
  std::vector<uint8_t> data;
};

struct TiffChunkGeometry {
  uint64_t plane = 0;
  uint64_t x0 = 0, y0 = 0;
  uint64_t width = 0, rows = 0;  // clipped to the page
  bool operator==(const TiffChunkGeometry&) const = default;
};

TiffChunkGeometry tiff_chunk_geometry(const TiffPageInfo& info, uint64_t index);

// Bytes of one decoded row of nominal width: ceil(P x chunk_width x bits / 8),
// P 1 for planar pages, else samples; at least 1.
uint64_t tiff_row_bytes(const TiffPageInfo& info);

// A streaming decompressor over borrowed chunk bytes.
class TiffStreamReader {
 public:
  virtual ~TiffStreamReader() = default;
  // Fills `out` from the front; the count made (0 at the end of the data),
  // or nothing on a decoding error (what came before stays valid).
  virtual std::optional<size_t> read(std::span<uint8_t> out) = 0;
};

// The reader of a streaming compression (1, 5, 8, 32946, 32773, 34925,
// 50000), or null for any other.
std::unique_ptr<TiffStreamReader> tiff_chunk_reader(uint64_t compression, std::span<const uint8_t> bytes);

// Every byte's bits in reverse order (FillOrder 2).
std::vector<uint8_t> tiff_reverse_bits(std::span<const uint8_t> bytes);

// Undoes predictor 2 or 3 in place over rows of tiff_row_bytes (a final
// partial row included); other predictors, or one that does not fit the
// sample format, leave the data as it is.
void tiff_undo_predictor(const TiffPageInfo& info, std::span<uint8_t> rows);

// The chunk's bands in order; empty when nothing could be decoded.
std::vector<TiffBand> tiff_decode_chunk(const TiffPageInfo& info, uint64_t index);

// The same bands handed to `take` one at a time as they are decoded; a band
// it answers false to is the last one read. A band's bytes that `take` does
// not move out are kept in `reuse` (when given) for the next band or chunk.
void tiff_decode_chunk_bands(const TiffPageInfo& info, uint64_t index, const std::function<bool(TiffBand&&)>& take,
                             std::vector<uint8_t>* reuse = nullptr);

// A chunk of a compression without a streaming reader, decoded whole:
// `rows` rows (the chunk's rows clipped to the page), in the form the
// compression gives. Nothing on failure, or when the result would pass
// kTiffMaxWholeChunkBytes.
struct TiffWholeChunk {
  TiffBandForm form = TiffBandForm::Packed;
  std::vector<uint8_t> data;
};
std::optional<TiffWholeChunk> tiff_decompress_whole_chunk(const TiffPageInfo& info, std::span<const uint8_t> chunk,
                                                          uint64_t rows);

// Decodes the chunks named by `indices` at positions taken from `next` until
// they run out; several workers may share `next`. Returns (position, bands).
std::vector<std::pair<size_t, std::vector<TiffBand>>> tiff_chunk_worker(std::atomic<size_t>& next,
                                                                        std::span<const uint64_t> indices,
                                                                        const TiffPageInfo& info);

}  // namespace velk::image
