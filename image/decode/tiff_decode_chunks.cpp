#include "image/decode/tiff_decode_chunks.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <vector>

#include "image/decode/internal/workers.h"
#include "image/decode/tiff_chunk.h"
#include "kit/core/os.h"

namespace velk::image {
namespace {

bool meets(const TiffChunkGeometry& g, const TiffTarget& t) {
  return g.plane == 0 && g.x0 < t.window_x + t.window_width && g.x0 + g.width > t.window_x &&
         g.y0 + g.rows > t.window_y && g.y0 < t.window_y + t.window_height;
}

// One large chunk, band by band, stopping with the first band that starts at
// or below the window's bottom (read, not placed).
bool stream_chunk(const TiffPageInfo& info, TiffTarget& target, uint64_t index, std::vector<uint8_t>& scratch) {
  const uint64_t bottom = target.window_y + target.window_height;
  bool placed = false;
  tiff_decode_chunk_bands(
      info, index,
      [&](TiffBand&& band) {
        if (band.y >= bottom || target.cancelled()) return false;
        placed |= place_tiff_band(info, target, band);
        return true;
      },
      &scratch);
  return placed;
}

// Workers take the chunks in turn and place each band they decode: chunks
// cover disjoint pixels of the page, so the canvas does not depend on which
// worker placed what, and each worker's canvas pages are faulted in by it.
bool decode_small_chunks(const TiffPageInfo& info, TiffTarget& target, std::span<const uint64_t> chunks,
                         unsigned processors) {
  const size_t workers = std::min<size_t>(processors, chunks.size());
  std::atomic<size_t> next{0};
  std::atomic<bool> placed{false};
  auto work = [&] {
    std::vector<uint8_t> scratch;
    bool any = false;
    for (;;) {
      const size_t at = next.fetch_add(1, std::memory_order_relaxed);
      if (at >= chunks.size() || target.cancelled()) break;
      tiff_decode_chunk_bands(
          info, chunks[at],
          [&](TiffBand&& band) {
            any |= place_tiff_band(info, target, band);
            return true;
          },
          &scratch);
    }
    if (any) placed.store(true, std::memory_order_relaxed);
  };
  detail::run_on_workers(workers, work);
  return placed.load();
}

}  // namespace

uint64_t tiff_chunk_bytes(const TiffPageInfo& info) {
  const uint64_t row = tiff_row_bytes(info);
  const uint64_t rows = std::max<uint64_t>(info.chunk_height, 1);
  if (row > std::numeric_limits<uint64_t>::max() / rows) return std::numeric_limits<uint64_t>::max();
  return row * rows;
}

uint64_t tiff_batch_length(const TiffPageInfo& info) {
  return std::max<uint64_t>(1, kTiffBatchBytes / tiff_chunk_bytes(info));
}

bool decode_tiff_chunks(const TiffPageInfo& info, TiffTarget& target, uint64_t first, uint64_t end,
                        unsigned processors) {
  end = std::min<uint64_t>(end, info.chunks.size());
  if (target.window_width == 0 || target.window_height == 0 || info.chunk_width == 0 || info.chunk_height == 0)
    return false;
  std::vector<uint64_t> kept;
  for (uint64_t i = first; i < end; ++i)
    if (meets(tiff_chunk_geometry(info, i), target)) kept.push_back(i);
  if (kept.empty()) return false;
  if (tiff_chunk_bytes(info) > kTiffBandBytes) {
    bool placed = false;
    std::vector<uint8_t> scratch;
    for (const uint64_t index : kept) {
      if (target.cancelled()) break;
      placed |= stream_chunk(info, target, index, scratch);
    }
    return placed;
  }
  if (processors == 0) processors = std::max(os::processor_count(), 1u);
  return decode_small_chunks(info, target, kept, processors);
}

}  // namespace velk::image
