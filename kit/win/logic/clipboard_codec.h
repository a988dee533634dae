// The bytes of CF_UNICODETEXT both ways, and the labels of file-dialog type
// filters.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk::kit {

// The text as UTF-16 little-endian followed by one NUL unit.
std::vector<uint8_t> clipboard_text_bytes(std::string_view text);

// A clipboard block read as text: the units up to the first NUL, or all
// whole units when there is none; unpaired surrogates become U+FFFD. None
// for a block of 0 or 1 byte.
std::optional<std::string> clipboard_text_from_bytes(std::span<const uint8_t> bytes);

// The label an open dialog shows for a filter: the name alone when a pattern
// is "*" or "*.*" or there are three or more; else "name (patterns)".
std::string filter_label(std::string_view name, std::string_view patterns);

// A save dialog's pattern for one extension: "*." and the extension.
std::string save_pattern(std::string_view extension);

}  // namespace velk::kit
