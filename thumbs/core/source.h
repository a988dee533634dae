// A thumbnail's source looked at before it is read: its first bytes decide
// whether it may be a picture or an archive book at all, so a large file of
// anything else costs one small read. Portable: the DLL hands in its stream's
// reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "archive/open.h"
#include "kit/core/result.h"

namespace velk::thumbs {

// The start of a source that is looked at first (what archive detection reads).
inline constexpr uint64_t kDetectionPrefix = archive::kDetectPrefix;

// Whether a source of `size` bytes that begins with `head` (its first
// kDetectionPrefix bytes, or all of it) may be a picture or an archive book.
bool may_hold_thumbnail(std::span<const uint8_t> head, uint64_t size);

enum class SourceReadError : uint8_t {
  Failed,      // a read failed
  TooLong,     // longer than the cap
  NotPicture,  // its first bytes are no picture and no archive
};

// Reads into `into` from the current position; the count given (0 at the
// end), none on failure.
using SourceRead = std::function<std::optional<size_t>(std::span<uint8_t> into)>;

// The whole source, read until a read gives nothing: its detection prefix
// first (refused when it may hold no thumbnail), then the rest in reads of at
// most `chunk` bytes. A `size` told beforehand (0: unknown) is the buffer's
// one allocation; a source longer than told still reads whole.
Result<std::vector<uint8_t>, SourceReadError> read_source(uint64_t size, uint64_t cap, size_t chunk,
                                                          const SourceRead& read);

}  // namespace velk::thumbs
