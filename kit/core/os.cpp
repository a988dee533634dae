// The parts of the OS seam that are built on its own calls, the same on
// every platform.
#include "kit/core/os.h"

namespace velk::os {

Result<std::vector<uint8_t>, OsError> read_file(std::string_view path) {
  auto file = File::open_read(path);
  if (!file) return Err(std::move(file).error());
  auto size = file->size();
  if (!size) return Err(std::move(size).error());
  std::vector<uint8_t> bytes(static_cast<size_t>(*size));
  auto n = file->read_at(0, bytes);
  if (!n) return Err(std::move(n).error());
  bytes.resize(*n);
  return bytes;
}

}  // namespace velk::os
