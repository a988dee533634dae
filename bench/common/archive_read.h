// Reading archive entries to their end in the archive benchmarks.
#pragma once

#include <cstdint>
#include <span>

#include "archive/archive.h"
#include "archive/error.h"
#include "kit/core/result.h"

namespace velk::bench {

// Reads `stream` to its end through `buf`; the number of bytes read.
inline Result<uint64_t, archive::ArchiveError> read_to_end(archive::ReadStream& stream, std::span<uint8_t> buf) {
  uint64_t total = 0;
  for (;;) {
    auto got = stream.read(buf);
    if (!got) return Err(archive::error_from_io(std::move(got).error()));
    if (*got == 0) return total;
    total += *got;
  }
}

}  // namespace velk::bench
