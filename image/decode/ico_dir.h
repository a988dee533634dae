// The directory of an ICO or CUR file: where each image's data lies, and
// which entry is the one to show.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

struct IcoDirEntry {
  uint64_t start = 0;   // absolute offset of the image data
  uint64_t length = 0;
};

// An entry's data with the size and depth it declares: a PNG stream's IHDR
// size and 32 bits, or a bitmap's |width|, |height| / 2 and bit count.
struct IcoEntryChoice {
  std::span<const uint8_t> data;
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bit_count = 0;
};

// The entries in file order, or nothing when the file is not a valid
// directory: reserved word 0, type 1 (icon) or 2 (cursor), at least one entry,
// and every entry's data inside the file.
std::optional<std::vector<IcoDirEntry>> read_ico_directory(std::span<const uint8_t> bytes);
// The same for a file of `file_size` bytes of which `bytes` is the start (the
// directory itself must lie in it).
std::optional<std::vector<IcoDirEntry>> read_ico_directory(std::span<const uint8_t> bytes, uint64_t file_size);

// Whether an entry's data begins with the PNG signature.
bool ico_entry_is_png(std::span<const uint8_t> data);

// The record of one entry's data; nothing when a PNG entry's header cannot be
// read or a bitmap entry is too short for its size fields.
std::optional<IcoEntryChoice> ico_entry_size(std::span<const uint8_t> data);

// The largest usable entry, then the deepest, then the last:
// decode-ico-file-truncated for a bad directory, decode-ico-no-image-opened
// when no entry is usable.
Result<IcoEntryChoice, ImageError> probe_ico(std::span<const uint8_t> bytes);

}  // namespace velk::image
