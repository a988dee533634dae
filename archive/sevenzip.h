// 7z archives: the header read (asking for a password when the header itself
// is encrypted), the entry table, and the sequential backend whose blocks are
// the archive's folders.
#pragma once

#include <cstdint>
#include <memory>

#include "archive/archive.h"
#include "archive/formats.h"

namespace velk::archive {

// Lists a 7z archive whose signature header is byte 0 of request.bytes.
Result<Listing, ArchiveError> open_7z(const OpenRequest& request);

// The folder decoder's thread count: the option, 0 meaning one per
// processor (4 when none are reported), at most 256.
uint32_t sevenzip_thread_count(uint64_t option, unsigned processors);

}  // namespace velk::archive
