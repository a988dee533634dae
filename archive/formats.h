// The format readers, one row each. A reader is one module exposing one
// opener; adding a format fills in its row. Rows without an opener answer
// `Unsupported`.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "archive/archive.h"

namespace velk::archive {

enum class FormatReader : uint8_t { Zip, SevenZip, Rar, Tar, CompressedStream, Iso9660, Udf };

struct OpenRequest {
  std::shared_ptr<ArchiveSource> source;
  // The bytes; null for RAR, which the RAR library reads from source->file_path().
  std::shared_ptr<const SourceReader> bytes;
  ArchiveFormat format = ArchiveFormat::Unknown;  // what detection found
};

using OpenFormat = Result<Listing, ArchiveError> (*)(const OpenRequest& request);

struct FormatReaderRow {
  FormatReader reader;
  std::string_view name;  // as shown in errors
  OpenFormat open;        // null while the format has no reader
};

std::span<const FormatReaderRow> format_readers();

// Lists an archive with one reader.
Result<Listing, ArchiveError> open_with_reader(FormatReader reader, const OpenRequest& request);

}  // namespace velk::archive
