// Placeholder until the sequential machinery lands.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include "archive/error.h"
#include "kit/core/result.h"
namespace velk::archive {
enum class EntryDecision : uint8_t { Skip = 0, Deliver = 1, Stop = 2 };
class EntrySink {
 public:
  virtual ~EntrySink() = default;
  // The index is the same number space that block_of, entry_size and may_resume_at take, 64 bits
  // wide throughout.
  virtual EntryDecision begin_entry(uint64_t index) = 0;
  virtual Result<void, IoError> write_data(std::span<const uint8_t> bytes) = 0;
  // Takes a Result, so the sink can be handed an entry's failure as well as its success.
  virtual bool end_entry(Result<void, ArchiveError> result) = 0;
  virtual bool is_cancelled() = 0;
  virtual bool may_resume_at(uint64_t index) = 0;
};
class SequentialFormat {
 public:
  virtual ~SequentialFormat() = default;
  // An empty optional is a legal answer, so test it before passing the number to decode_block.
  virtual std::optional<uint64_t> block_of(uint64_t index) const = 0;
  virtual uint64_t entry_size(uint64_t index) const = 0;
  virtual Result<void, ArchiveError> decode_block(uint64_t block, EntrySink& sink) = 0;
  virtual bool skips_cheaply() const = 0;
};
}  // namespace velk::archive
