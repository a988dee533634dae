// The DLL's own file and the seams of the thumbnail core it fills.
#pragma once

#include <optional>
#include <string>

namespace velk::thumbs::win {

// The DLL's path as Windows gives it (UTF-8, unpaired surrogates replaced);
// none when the system cannot tell.
std::optional<std::string> module_windows_path();

// The DLL's path as the portable half opens it.
std::optional<std::string> module_path();

// The folder of module_windows_path, for loading companions by full path.
std::string module_folder();

// Installs module_path and DPAPI unsealing as the core's host seams.
void install_thumbnail_host();

}  // namespace velk::thumbs::win
