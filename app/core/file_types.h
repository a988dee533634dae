// The program's table of file types: the association groups (books, then
// the image library's extension classes) and their extensions in the order
// registration walks them, and the step that picks the extensions a
// comma-separated command-line list names.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/formats.h"

namespace velk::app {

struct AssocGroup {
  // An explicit list, or, when it is empty, the image extensions of a class.
  std::span<const std::string_view> extensions;
  image::ExtensionClass image_class = image::ExtensionClass::Common;
  std::string_view prog_id;
};

inline constexpr std::array<std::string_view, 7> kBookAssocExtensions = {"7z",  "cb7", "cbr", "cbt",
                                                                         "cbz", "rar", "zip"};

inline constexpr std::array<AssocGroup, 4> ASSOC_GROUPS = {{
    {kBookAssocExtensions, image::ExtensionClass::Common, "VelkView.Book"},
    {{}, image::ExtensionClass::Common, "VelkView.Image"},
    {{}, image::ExtensionClass::Other, "VelkView.Image"},
    {{}, image::ExtensionClass::CameraRaw, "VelkView.Image"},
}};

// A group's extensions, sorted byte-wise.
std::vector<std::string> assoc_group_extensions(const AssocGroup& group);

// Every group's extensions, group after group: the program's extension
// table. Built once.
const std::vector<std::string>& program_extensions();

// The next extension of `rest` that an item of `list` names, with `rest`
// moved past it; none when the table runs out. The list is split at every
// ","; an item loses its leading dots and must then equal the extension byte
// for byte (case and blanks count); empty items name nothing.
std::optional<std::string_view> next_listed_extension(std::string_view list, std::span<const std::string>& rest);

}  // namespace velk::app
