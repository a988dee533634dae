// Recycle Bin index files and path prefixes from arbitrary bytes: a parsed
// path never holds a 0 unit and never outgrows the file; a prefix is a start
// of the path.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/core/loading/recycle_restore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  if (const auto path = velk::app::parse_recycle_index(bytes)) {
    if (size < 28 || path->size() * 2 > size - 24) __builtin_trap();
    for (char16_t unit : *path)
      if (unit == 0) __builtin_trap();
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto prefix = velk::app::path_prefix(text)) {
    if (prefix->empty() || !text.starts_with(*prefix)) __builtin_trap();
  }
  return 0;
}
