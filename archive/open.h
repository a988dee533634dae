// Opening an archive: the format is recognised by content, never by the
// extension; RAR goes to the RAR library by path, volume sets are joined,
// self-extracting executables searched, and every listing checked against the
// safety limits before it becomes an Archive.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"

namespace velk::archive {

// How much of the start of a source detection looks at.
inline constexpr uint64_t kDetectPrefix = 65536;

// Content detection; callers pass at most the first 64 KiB.
ArchiveFormat detect_archive_format(std::span<const uint8_t> bytes);

// Opens the archive at `path` (a later RAR volume opens its set).
Result<Archive, ArchiveError> open_archive_file(std::string_view path, ArchiveOptions options);

// Recognises and lists the bytes of `reader`.
Result<Listing, ArchiveError> open_source(std::shared_ptr<ArchiveSource> source,
                                          std::shared_ptr<const SourceReader> reader);

// Normalises the names, checks the entry count and name lengths, and builds
// the Archive. Without a packed size the volume files' sizes are summed. On
// failure the temporary file, when given, is deleted.
Result<Archive, ArchiveError> finish_archive(std::shared_ptr<ArchiveSource> source, Listing listing,
                                             std::vector<std::string> volumes, std::optional<std::string> temp_file,
                                             std::optional<uint64_t> packed_size);

}  // namespace velk::archive
