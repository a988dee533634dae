// The directory of an ICO or CUR file: where each image's data lies.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velk::image {

struct IcoDirEntry {
  uint64_t start = 0;   // absolute offset of the image data
  uint64_t length = 0;
};

// The entries in file order, or nothing when the file is not a valid
// directory: reserved word 0, type 1 (icon) or 2 (cursor), at least one entry,
// and every entry's data inside the file.
std::optional<std::vector<IcoDirEntry>> read_ico_directory(std::span<const uint8_t> bytes);

}  // namespace velk::image
