// Paths between the two halves: the portable half names files by the paths
// its OS seam takes (Unix paths under Wine, the Windows path itself on
// Windows); Win32 calls take Windows paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velk::app {

// The Windows path (UTF-16) of a portable path.
std::u16string windows_path_of(std::string_view portable_path);

// The portable path (UTF-8) of a Windows path; none when Wine has no Unix
// path for it (an unmapped drive).
std::optional<std::string> portable_path_of(std::string_view windows_path);

}  // namespace velk::app
