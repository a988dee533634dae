// Reading an opened archive under its safety limits: one entry as a checked
// reader or into memory, an entry that is itself an archive, and the first
// bytes of many entries in one walk.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "kit/core/byte_buffer.h"

namespace velk::archive {

// Entry `index` as a reader that enforces its declared size and
// max_entry_size. Entries without data read as empty.
Result<EntryReader, ArchiveError> read_entry(const Archive& archive, uint64_t index);

// The reader's bytes, at most `limit` of them.
Result<std::vector<uint8_t>, ArchiveError> read_entry_to_vec(ReadStream& reader, std::optional<uint64_t> declared,
                                                             uint64_t limit);
// The same after `head`, the bytes already taken from the reader's start.
Result<std::vector<uint8_t>, ArchiveError> read_entry_to_vec(ReadStream& reader, std::optional<uint64_t> declared,
                                                             uint64_t limit, std::vector<uint8_t> head);
// The same into bytes that are never zero-filled before the reads write them.
Result<ByteBuffer, ArchiveError> read_entry_bytes(ReadStream& reader, std::optional<uint64_t> declared, uint64_t limit,
                                                  std::span<const uint8_t> head = {});
// The reader's first `length` bytes; fewer when it ends sooner.
Result<std::vector<uint8_t>, ArchiveError> read_head(ReadStream& reader, size_t length);

// Entry `index` opened as an archive of its own, within the nesting depth and
// the expansion-ratio limit. The parent is not changed.
Result<Archive, ArchiveError> open_nested(const Archive& archive, uint64_t index);

using PrefixCancel = std::function<bool()>;
// Takes an entry's index and the bytes read from its start; false stops.
using PrefixConsumer = std::function<bool(uint64_t index, std::span<const uint8_t> prefix)>;

// The first `prefix_length` bytes of each wanted entry, in one walk where the
// format allows, all charged against one ratio budget. A broken entry does not
// keep the others from being delivered, but its error is returned at the end;
// a consumer that stops ends the call with success.
Result<void, ArchiveError> read_prefixes(const Archive& archive, std::span<const uint64_t> wanted,
                                         uint64_t prefix_length, const PrefixCancel& cancelled,
                                         const PrefixConsumer& consume);

// Nested RAR archives are read by the RAR library from a temporary file, and
// large nested archives are spilled to one. Deletes such files that a process
// no longer running left behind; the first spill into a folder does so too.
void remove_stale_nested_files();

}  // namespace velk::archive
