// Zip archives: the central directory turned into the entry table, and the
// backend that opens entries (methods, ZipCrypto and WinZip AES).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/zip_model.h"

namespace velk::archive {

// What a format reader hands to the opening code.
struct ArchiveListing {
  std::vector<ArchiveEntry> entries;
  std::unique_ptr<ArchiveBackend> backend;
  bool solid = false;
  uint8_t kind = 0;  // ArchiveKind: 0 zip
};

// Reads the end record, the zip64 records and the whole central directory.
ArchiveResult<ArchiveListing> read_zip_directory(std::shared_ptr<ArchiveSource> source,
                                                 std::shared_ptr<SourceReader> reader);

// A DOS date and time, taken as local time, as a Windows file time
// (100-ns units since 1601-01-01 UTC); none when the stamp is invalid.
std::optional<uint64_t> dos_datetime_to_filetime(uint16_t date, uint16_t time);

// "Store", "Deflate", ... or "method {}".
std::string zip_method_name(uint16_t method);

// Opens a zip file (or a zip split set) by path.
ArchiveResult<Archive> open_zip_file(std::string_view path, ArchiveOptions options);

}  // namespace velk::archive
