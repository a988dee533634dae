// Opening arbitrary bytes as an archive, as a nested entry is opened: format
// detection and dispatch, then every entry read under small limits and the
// prefixes of all of them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "archive/open.h"
#include "archive/read.h"

using namespace velk::archive;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ArchiveOptions options;
  options.max_entries = 10'000;
  options.max_entry_size = 1 << 20;
  options.ratio_floor = 1 << 20;
  options.max_nesting = 2;
  auto source = std::make_shared<ArchiveSource>("fuzz", "fuzz", options, 0);
  auto reader = SourceReader::memory(std::vector<uint8_t>(data, data + size));
  auto listing = open_source(source, reader);
  if (!listing) return 0;
  auto archive = finish_archive(source, std::move(*listing), {"fuzz"}, std::nullopt, size);
  if (!archive) return 0;
  std::vector<uint64_t> all;
  for (uint64_t i = 0; i < archive->entries.size(); ++i) {
    all.push_back(i);
    if (auto entry = read_entry(*archive, i)) (void)read_entry_to_vec(*entry, entry->declared_size(), 1 << 20);
    if (auto inner = open_nested(*archive, i)) (void)inner->entries.size();
  }
  (void)read_prefixes(*archive, all, 4096, [] { return false; }, [](uint64_t, std::span<const uint8_t>) { return true; });
  return 0;
}
