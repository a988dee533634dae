// Inside the nested-archive reader, for its tests.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "archive/error.h"
#include "kit/core/os.h"
#include "kit/core/result.h"

namespace velk::archive::nested {

// The start of every temporary file of a nested archive.
inline constexpr std::string_view kTempPrefix = "velkarchive-";

// The extension a temporary file gets for an entry name: the name's own when
// it is 1 to 8 ASCII letters and digits, else "rar".
std::string temp_extension(std::string_view entry_name);

// A new private file in the user's temporary folder under a name no other
// call or process can guess, with its path, open for writing.
Result<std::pair<std::string, os::PrivateFileWriter>, ArchiveError> create_temp_file(std::string_view entry_name);

// Writes the bytes to a new private file in the user's temporary folder under
// a name no other call or process can guess; returns its path.
Result<std::string, ArchiveError> write_temp_file(std::string_view entry_name, std::span<const uint8_t> bytes);

// Deletes the temporary files in `folder` of processes no longer running.
void remove_stale_files(std::string_view folder);

}  // namespace velk::archive::nested
