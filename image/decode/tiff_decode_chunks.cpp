#include "image/decode/tiff_decode_chunks.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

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
bool stream_chunk(const TiffPageInfo& info, TiffTarget& target, uint64_t index) {
  const uint64_t bottom = target.window_y + target.window_height;
  bool placed = false;
  tiff_decode_chunk_bands(info, index, [&](TiffBand&& band) {
    if (band.y >= bottom || target.cancelled()) return false;
    placed |= place_tiff_band(info, target, band);
    return true;
  });
  return placed;
}

bool place_bands(const TiffPageInfo& info, TiffTarget& target, const std::vector<TiffBand>& bands) {
  bool placed = false;
  for (const TiffBand& band : bands) placed |= place_tiff_band(info, target, band);
  return placed;
}

bool decode_batch(const TiffPageInfo& info, TiffTarget& target, std::span<const uint64_t> batch, unsigned processors) {
  const size_t workers = std::min<size_t>(processors, batch.size());
  bool placed = false;
  if (workers < 2) {
    for (const uint64_t index : batch) {
      if (target.cancelled()) break;
      placed |= place_bands(info, target, tiff_decode_chunk(info, index));
    }
    return placed;
  }
  std::atomic<size_t> next{0};
  std::vector<std::vector<std::pair<size_t, std::vector<TiffBand>>>> results(workers);
  {
    std::vector<std::jthread> threads;
    threads.reserve(workers - 1);
    // A worker the system will not start leaves its share to the others.
    try {
      for (size_t w = 1; w < workers; ++w)
        threads.emplace_back([&, w] { results[w] = tiff_chunk_worker(next, batch, info); });
    } catch (const std::system_error&) {
    }
    results[0] = tiff_chunk_worker(next, batch, info);
  }
  std::vector<std::pair<size_t, std::vector<TiffBand>>> all;
  all.reserve(batch.size());
  for (auto& list : results)
    for (auto& item : list) all.push_back(std::move(item));
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [position, bands] : all) {
    placed |= place_bands(info, target, bands);
    bands.clear();
    bands.shrink_to_fit();
  }
  return placed;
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
  bool placed = false;
  if (tiff_chunk_bytes(info) > kTiffBandBytes) {
    for (const uint64_t index : kept) {
      if (target.cancelled()) break;
      placed |= stream_chunk(info, target, index);
    }
    return placed;
  }
  if (processors == 0) processors = std::max(os::processor_count(), 1u);
  const size_t batch = size_t(tiff_batch_length(info));
  const std::span<const uint64_t> all(kept);
  for (size_t at = 0; at < all.size() && !target.cancelled(); at += batch)
    placed |= decode_batch(info, target, all.subspan(at, std::min(batch, all.size() - at)), processors);
  return placed;
}

}  // namespace velk::image
