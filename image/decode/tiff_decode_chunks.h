// The strips or tiles of a chunky TIFF page that meet a window, decoded and
// placed in it. Chunks above 8 MiB stream in bands on the calling thread and
// stop past the window's bottom; smaller ones are shared by scoped worker
// threads, each placing the bands it decodes (chunks cover disjoint pixels,
// so the canvas is the same with one worker or many).
#pragma once

#include <cstdint>

#include "image/decode/tiff_page_info.h"
#include "image/decode/tiff_place.h"

namespace velk::image {

// Decoded samples of one batch of small chunks.
inline constexpr uint64_t kTiffBatchBytes = uint64_t(16) << 20;

// Bytes of one decoded chunk: row bytes x chunk height, saturating.
uint64_t tiff_chunk_bytes(const TiffPageInfo& info);

// Chunks of one batch: floor(16 MiB / chunk bytes), at least 1.
uint64_t tiff_batch_length(const TiffPageInfo& info);

// Decodes the plane-0 chunks first .. end - 1 that meet the target's window
// and places them; true when any band was placed. `processors` 0 means the
// processors the system reports.
bool decode_tiff_chunks(const TiffPageInfo& info, TiffTarget& target, uint64_t first, uint64_t end,
                        unsigned processors = 0);

}  // namespace velk::image
