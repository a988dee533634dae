// The zip central directory over arbitrary bytes: no crash, no hang; every
// listed entry can be opened and read within a small budget.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/zip.h"

using namespace velk::archive;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ArchiveOptions options;
  options.max_entries = 100'000;
  auto source = std::make_shared<ArchiveSource>("fuzz.zip", "fuzz.zip", options, 0);
  auto listing = read_zip_directory(source, SourceReader::memory(std::vector<uint8_t>(data, data + size)));
  if (!listing) return 0;
  std::vector<uint8_t> buf(4096);
  size_t opened = 0;
  for (const ArchiveEntry& e : listing->entries) {
    if (++opened > 64) break;
    auto r = listing->backend->open_entry(e);
    if (!r) continue;
    // At most 1 MiB of each entry: the decoders' output is bounded by the reader.
    for (size_t total = 0; total < (1u << 20);) {
      auto got = (*r)->read(buf);
      if (!got || *got == 0) break;
      total += *got;
    }
  }
  return 0;
}
