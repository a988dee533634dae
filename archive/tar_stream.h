// A tar inside a gzip, bzip2, xz or Zstandard stream, and a single
// compressed file: listed by decompressing once, then served by the
// sequential backend through `TarStreamFormat`. For gzip, the restart points
// recorded while listing cut the members into blocks, so that a pass for a
// member far into the stream resumes near it instead of at the start.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "archive/formats.h"
#include "archive/sequential.h"
#include "archive/stream.h"
#include "archive/tar.h"

namespace velk::archive {

// Tar blocks read from a front-to-back stream (a decompressed one or any
// other reader).
class TarReaderBlocks final : public TarBlockSource {
 public:
  explicit TarReaderBlocks(std::unique_ptr<ReadStream> stream, uint64_t position = 0)
      : stream_(std::move(stream)), position_(position) {}

  Result<std::optional<TarBlock>, ArchiveError> read_block() override;
  Result<std::string, ArchiveError> read_record(uint64_t size) override;
  uint64_t position() const override { return position_; }

  // Reads and discards n bytes; fewer is "tar data cut short".
  Result<void, ArchiveError> skip(uint64_t n);
  // Fills the buffer; the caller moves the position (advance).
  Result<void, ArchiveError> read_exact(std::span<uint8_t> out);
  void advance(uint64_t n) { position_ += n; }
  ReadStream& stream() { return *stream_; }

 private:
  std::unique_ptr<ReadStream> stream_;
  uint64_t position_ = 0;
  std::unique_ptr<uint8_t[]> skip_piece_;  // made on the first skip, never zero-filled
};
using TarStreamBlocks = TarReaderBlocks;

struct TarStreamBlock {
  std::optional<uint64_t> checkpoint;  // index into the checkpoints; none: the stream's start
  uint64_t first_member = 0;
  uint64_t start = 0;  // decoded offset of that member's first header block (records included)
};

struct MemberSize {
  bool has_data = false;  // a regular file
  uint64_t size = 0;
};

struct TarMemberBlocks {
  std::vector<TarStreamBlock> blocks;
  std::vector<uint64_t> member_block;
};

// A new block begins at a member with data whose latest preceding checkpoint
// differs from that of the block before.
TarMemberBlocks index_tar_member_blocks(std::span<const GzipCheckpoint> checkpoints,
                                        std::span<const uint64_t> header_offsets,
                                        std::span<const MemberSize> member_sizes);

class TarStreamFormat final : public SequentialFormat {
 public:
  std::vector<MemberSize> member_sizes;
  std::vector<GzipCheckpoint> checkpoints;
  std::vector<TarStreamBlock> blocks;
  std::vector<uint64_t> member_block;
  std::shared_ptr<const SourceReader> source;
  bool single = false;
  uint8_t compression = kCompressionGzip;
  // Decoded bytes that passes went through, over all passes.
  std::atomic<uint64_t> decoded_bytes{0};

  std::optional<uint64_t> block_of(uint64_t index) const override;
  uint64_t entry_size(uint64_t index) const override;
  Result<void, ArchiveError> decode_block(uint64_t block, EntrySink& sink) override;
  bool skips_cheaply() const override { return false; }

 private:
  Result<void, ArchiveError> decode_tar(uint64_t block, EntrySink& sink);
  Result<void, ArchiveError> decode_single(EntrySink& sink);
};

// The sequential backend of both kinds: sparse members are refused.
class TarStreamBackend final : public SequentialBackend {
 public:
  TarStreamBackend(std::shared_ptr<TarStreamFormat> format, std::shared_ptr<EntryCache> cache,
                   uint64_t read_ahead_budget, std::vector<uint8_t> sparse, SequentialHooks hooks = {});
  Result<void, ArchiveError> read_entries(std::span<const ArchiveEntry> entries, const EntryFilter& filter,
                                          const EntryVisitor& visit) override;

 protected:
  Result<void, ArchiveError> open_prologue(const ArchiveEntry& entry) override;

 private:
  std::vector<uint8_t> sparse_;
};

// The compressed-stream row of the format readers: a tar inside the stream,
// or one entry holding the whole decoded stream.
Result<Listing, ArchiveError> open_compressed_stream(const OpenRequest& request);

}  // namespace velk::archive
