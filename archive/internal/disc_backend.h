// What the disc-image readers (ISO 9660, UDF) share: their backend, in which
// every file is a run of pieces of the image (or zeros, or bytes kept from
// its descriptor) read in order, and the conversion of their times.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "archive/archive.h"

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

// The backend of an ISO 9660 or UDF listing: random access, nothing
// encrypted, every entry read straight from the image.
class DiscBackend final : public ArchiveBackend {
 public:
  // `files` holds, by entry index, the data of each file (null for
  // directories and links).
  DiscBackend(std::shared_ptr<const SourceReader> image, std::vector<std::shared_ptr<const DiscFileData>> files)
      : image_(std::move(image)), files_(std::move(files)) {}

  Result<std::unique_ptr<ReadStream>, ArchiveError> open_entry(const ArchiveEntry& entry) override;
  bool is_random_access() const override { return true; }

 private:
  std::shared_ptr<const SourceReader> image_;
  std::vector<std::shared_ptr<const DiscFileData>> files_;
};

// Reads exactly out.size() bytes of the image at `offset`; an image that ends
// first is Corrupt "unexpected end of data".
Result<void, ArchiveError> read_image(const SourceReader& image, uint64_t offset, std::span<uint8_t> out);

// Seconds since 1970-01-01 UTC plus microseconds as a Windows file time;
// nothing when the moment lies outside what a file time holds.
std::optional<uint64_t> file_time_from_unix(int64_t seconds, uint32_t micros = 0);
// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12).
int64_t days_from_civil(int64_t year, unsigned month, unsigned day);

}  // namespace velk::archive
