// Single compressed streams: gzip, bzip2, xz and Zstandard decoders over a
// whole SourceReader, and `GzipMemberReader`, our own gzip reader, which
// checks every member strictly and can record restart points so that a tar
// inside a gzip stream is later read from near the wanted member.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/archive.h"

namespace velk::archive {

// Compressions by their ArchiveFormat code.
inline constexpr uint8_t kCompressionGzip = 0;
inline constexpr uint8_t kCompressionBzip2 = 1;
inline constexpr uint8_t kCompressionXz = 2;
inline constexpr uint8_t kCompressionZstd = 3;

// The decoded data of the whole stream, every member or frame in turn.
Result<std::unique_ptr<ReadStream>, ArchiveError> make_stream_decoder(uint8_t compression,
                                                                      std::shared_ptr<const SourceReader> source);

// The raw Deflate state at a restart point (opaque; shared, never changed).
struct InflateSnapshot;

// Where decoding can resume in the middle of a member.
struct GzipCheckpoint {
  std::shared_ptr<const InflateSnapshot> inflater;  // holds the 32 KiB history too
  uint32_t crc = 0;                                 // of the member's bytes so far
  uint64_t total_out = 0;                           // decoded bytes before this point
  uint64_t input_position = 0;                      // the first compressed byte not consumed
  uint64_t member_out = 0;
};

// Reads a gzip stream member after member, checking each member's CRC-32 and
// length. Every error is Corrupt, carried in the IoError.
class GzipMemberReader final : public ReadStream {
 public:
  // At offset 0, recording nothing.
  explicit GzipMemberReader(std::shared_ptr<const SourceReader> source);
  // Continues exactly where the checkpoint was taken.
  static Result<std::unique_ptr<GzipMemberReader>, ArchiveError> resume(std::shared_ptr<const SourceReader> source,
                                                                        const GzipCheckpoint& checkpoint);
  ~GzipMemberReader() override;
  GzipMemberReader(const GzipMemberReader&) = delete;
  GzipMemberReader& operator=(const GzipMemberReader&) = delete;

  Result<size_t, IoError> read(std::span<uint8_t> out) override;

  // Records a checkpoint about every `interval` decoded bytes, at most
  // `max_count` - 1 of them: when the list fills, every other one is dropped
  // and the spacing doubled.
  void record_checkpoints(uint64_t interval = uint64_t(4) << 20, uint64_t max_count = 256);
  // The checkpoints recorded so far; the reader is done with.
  std::vector<GzipCheckpoint> take_checkpoints();

  uint64_t total_out() const { return total_out_; }
  uint64_t members() const { return members_; }

 private:
  struct Inflater;
  Result<void, ArchiveError> begin_member();
  Result<void, ArchiveError> read_trailer();
  Result<void, ArchiveError> refill();
  void record_checkpoint();

  std::shared_ptr<const SourceReader> source_;
  std::unique_ptr<Inflater> inflater_;
  // Plain heap buffers, never filled with zeros: every byte handed on was
  // read or inflated into them first.
  std::unique_ptr<uint8_t[]> input_;
  size_t input_len_ = 0;
  uint64_t input_start_ = 0;
  size_t input_used_ = 0;
  std::unique_ptr<uint8_t[]> output_;
  size_t output_read_ = 0;
  size_t pending_ = 0;
  uint32_t crc_ = 0;
  uint64_t total_out_ = 0;
  uint64_t member_out_ = 0;
  uint64_t members_ = 0;
  bool in_member_ = false;
  bool done_ = false;
  // A trailer's failure waits until the member's bytes are handed out.
  std::optional<ArchiveError> failure_;
  std::optional<std::vector<GzipCheckpoint>> checkpoints_;
  uint64_t checkpoint_interval_ = 0;
  uint64_t next_checkpoint_ = 0;
  uint64_t max_checkpoints_ = 0;
};

// The file name stored in a gzip header (FNAME), Latin-1 made UTF-8, without
// any folders; none when absent or empty.
std::optional<std::string> gzip_stored_name(const SourceReader& source);

std::string latin1_to_utf8(std::span<const uint8_t> bytes);

}  // namespace velk::archive
