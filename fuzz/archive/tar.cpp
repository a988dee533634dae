// The tar reader over arbitrary bytes: listing, then every entry read to its
// end. No crash, no hang; entries stay inside their declared sizes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "archive/tar.h"

using namespace velk::archive;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)is_tar_header({data, size});
  ArchiveOptions options;
  options.max_entries = 10'000;
  auto source = std::make_shared<ArchiveSource>("fuzz.tar", "fuzz.tar", options, 0);
  auto reader = SourceReader::memory(std::vector<uint8_t>(data, data + size));
  auto listing = list_tar(*source, reader);
  if (!listing) return 0;
  std::vector<uint8_t> buffer(4096);
  for (const ArchiveEntry& entry : listing->entries) {
    if (entry.index >= listing->entries.size()) std::abort();
    auto stream = listing->backend->open_entry(entry);
    if (!stream) continue;
    uint64_t total = 0;
    for (;;) {
      auto n = (*stream)->read(buffer);
      if (!n || *n == 0) break;
      total += *n;
      if (total > entry.size.value_or(0)) std::abort();
    }
  }
  return 0;
}
