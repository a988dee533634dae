// The UnRAR library itself, loaded at run time from the program's folder.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "archive/rar_library.h"

namespace velk::archive {

// The name of the library's DLL.
inline constexpr std::string_view kUnrarDllName = "UnRAR64.dll";

// Loads kUnrarDllName from `folder` (UTF-8) and looks up its calls; null when
// the file is not there, does not load or lacks a call. The program installs
// the result with set_rar_library.
std::shared_ptr<RarLibrary> load_unrar_library(std::string_view folder);

}  // namespace velk::archive
