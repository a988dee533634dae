// The bytes of an archive: a `SourceReader` over memory, over a window of
// another source, or over volume files joined end to end, read at any offset
// by any number of threads at once. And `ReadStream`, the front-to-back
// reader that entries are read through.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/error.h"
#include "kit/core/os.h"
#include "kit/core/result.h"

namespace velk::archive {

// A reader of bytes front to back, used by one thread at a time.
class ReadStream {
 public:
  virtual ~ReadStream() = default;
  // Up to out.size() bytes; 0 at the end (or for an empty buffer).
  virtual Result<size_t, IoError> read(std::span<uint8_t> out) = 0;
};

// One volume file of a joined source: its bytes are [start, start + length)
// of the whole.
struct SourcePart {
  os::File file;
  uint64_t start = 0;
  uint64_t length = 0;
};

class SourceReader {
 public:
  static std::shared_ptr<const SourceReader> memory(std::shared_ptr<const std::vector<uint8_t>> bytes);
  static std::shared_ptr<const SourceReader> memory(std::vector<uint8_t> bytes);
  // Byte 0 of the window is byte `offset` of the parent; `length` bytes.
  static std::shared_ptr<const SourceReader> window(std::shared_ptr<const SourceReader> parent, uint64_t offset,
                                                    uint64_t length);
  // Parts in order, each starting where the previous one ends.
  static std::shared_ptr<const SourceReader> parts(std::vector<std::string> paths, std::vector<SourcePart> parts);

  SourceReader(const SourceReader&) = delete;
  SourceReader& operator=(const SourceReader&) = delete;

  // The volume files the bytes come from; empty for memory, a window's are
  // its parent's.
  const std::vector<std::string>& paths() const { return paths_; }
  uint64_t total_len() const { return total_len_; }

  // Up to out.size() bytes at `offset`: 0 at or past the end. A read of
  // joined files never crosses into the next file, so callers loop.
  Result<size_t, IoError> read_at(std::span<uint8_t> out, uint64_t offset) const;

  // The volumes of a split set: how many (1 for memory, a window's parent's
  // count), and where volume `disk` begins within this source (none when
  // there is no such volume).
  uint64_t part_count() const;
  std::optional<uint64_t> volume_start(uint64_t disk) const;

 private:
  enum class Form : uint8_t { Memory, Window, Parts };
  SourceReader() = default;

  Form form_ = Form::Memory;
  std::vector<std::string> paths_;
  uint64_t total_len_ = 0;
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
  std::shared_ptr<const SourceReader> parent_;
  uint64_t offset_ = 0;
  std::vector<SourcePart> parts_;
};

inline Result<size_t, IoError> read_source_at(const SourceReader& source, std::span<uint8_t> out, uint64_t offset) {
  return source.read_at(out, offset);
}

// Fills as much of `out` as the source holds from `offset`, looping over
// short reads and retrying interrupted ones; returns the count.
Result<size_t, IoError> read_full_at(const SourceReader& source, std::span<uint8_t> out, uint64_t offset);
// Fills all of `out`, or fails with the unexpected-end error.
Result<void, IoError> read_exact_at(const SourceReader& source, std::span<uint8_t> out, uint64_t offset);

}  // namespace velk::archive
