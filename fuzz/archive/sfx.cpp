// The self-extracting payload search over arbitrary bytes, whole and through
// a window: no crash, and a payload found lies inside the source.
#include "archive/sfx.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "archive/io.h"

using namespace velk::archive;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto memory = SourceReader::memory(std::vector<uint8_t>(data, data + size));
  const std::span<const uint8_t> bytes(data, size);
  const SfxPayload found = find_sfx_payload(*memory, bytes.first(std::min<size_t>(size, 65536)));
  if (found.kind != SfxKind::None && found.offset + 6 > size) std::abort();

  // The same bytes seen through a window one byte in.
  if (size > 1) {
    const auto window = SourceReader::window(memory, 1, size - 1);
    const SfxPayload inner = find_sfx_payload(*window, bytes.subspan(1, std::min<size_t>(size - 1, 65536)));
    if (inner.kind != SfxKind::None && inner.offset + 6 > window->total_len()) std::abort();
  }
  return 0;
}
