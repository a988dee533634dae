// Zip archives: the central directory turned into the entry table, and the
// backend that opens entries (methods, ZipCrypto and WinZip AES).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "archive/archive.h"
#include "archive/formats.h"

namespace velk::archive {

// Reads the end record, the zip64 records and the whole central directory.
// The backend keeps `reader` and a reference to `source`.
Result<Listing, ArchiveError> read_zip_directory(std::shared_ptr<ArchiveSource> source,
                                                 std::shared_ptr<const SourceReader> reader);

// The zip row of the format readers.
Result<Listing, ArchiveError> open_zip(const OpenRequest& request);

// A DOS date and time, taken as local time, as a Windows file time
// (100-ns units since 1601-01-01 UTC); none when the stamp is invalid.
std::optional<uint64_t> dos_datetime_to_filetime(uint16_t date, uint16_t time);

// "Store", "Deflate", ... or "method {}".
std::string zip_method_name(uint16_t method);

// Opens a zip file, or the zip split set it belongs to, by path.
Result<Archive, ArchiveError> open_zip_file(std::string_view path, ArchiveOptions options);

}  // namespace velk::archive
