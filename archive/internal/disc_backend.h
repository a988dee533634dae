// The backend shared by the disc-image readers: every file is a run of pieces
// of the image (or zeros, or bytes held from its descriptor) read in order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "archive/internal/disc_model.h"

namespace velk::archive {

// One stretch of a file's data: `length` bytes at image offset `offset`, or
// `length` zero bytes when `zero` is set.
struct DiscPiece {
  uint64_t offset = 0;
  uint64_t length = 0;
  bool zero = false;
};

// Where a file's data lies: bytes kept from its descriptor, or pieces.
struct DiscFileData {
  std::vector<uint8_t> embedded;
  std::vector<DiscPiece> pieces;
};

// Reads one file's data front to back.
class DiscEntryReader {
 public:
  DiscEntryReader(std::shared_ptr<const DiscSource> source, std::shared_ptr<const DiscFileData> data)
      : source_(std::move(source)), data_(std::move(data)) {}
  // Fills up to out.size() bytes; 0 at the end.
  DiscResult<size_t> read(std::span<uint8_t> out);

 private:
  std::shared_ptr<const DiscSource> source_;
  std::shared_ptr<const DiscFileData> data_;  // null: no data
  size_t piece_ = 0;
  uint64_t done_ = 0;  // bytes of the current piece, or of the embedded data, already read
};

enum class DiscKind : uint8_t { Iso9660 = 12, Udf = 13 };

// The backend of an ISO 9660 or UDF listing: random access, nothing encrypted.
class DiscBackend {
 public:
  DiscBackend(std::shared_ptr<const DiscSource> source, std::vector<std::shared_ptr<const DiscFileData>> files)
      : source_(std::move(source)), files_(std::move(files)) {}

  // A reader over the data of the entry with this index; at its end at once
  // for directories, links and empty files.
  DiscResult<std::unique_ptr<DiscEntryReader>> open_entry(const DiscEntry& entry) const;
  // Opens, in table order, every entry that is not a directory and that
  // `filter` accepts, and hands it to `visitor`; the first error ends the walk.
  DiscResult<void> read_entries(
      std::span<const DiscEntry> entries, const std::function<bool(uint64_t)>& filter,
      const std::function<DiscResult<void>(uint64_t, std::unique_ptr<DiscEntryReader>)>& visitor) const;
  bool is_random_access() const { return true; }

 private:
  std::shared_ptr<const DiscSource> source_;
  std::vector<std::shared_ptr<const DiscFileData>> files_;  // by entry index
};

// What a disc reader lists: the entry table and its backend.
struct DiscListing {
  std::vector<DiscEntry> entries;
  std::unique_ptr<DiscBackend> backend;
  DiscKind kind = DiscKind::Iso9660;
  bool solid = false;
};

}  // namespace velk::archive
