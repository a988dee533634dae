// ISO 9660 listing and reading of arbitrary images: no crash, no hang, and
// every entry keeps the rules of the entry table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "archive/iso9660.h"
#include "fuzz/archive/disc_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::archive;
  auto source = std::make_shared<ArchiveSource>("fuzz.iso", "fuzz.iso", fuzz::fuzz_options(), 0);
  auto listing = open_iso({source, SourceReader::memory(fuzz::disc_image(data, size)), ArchiveFormat::Iso});
  if (!listing) return 0;
  for (size_t i = 0; i < listing->entries.size(); ++i) {
    const ArchiveEntry& e = listing->entries[i];
    if (e.index != i || e.method != "Store") std::abort();
    if ((e.kind == EntryKind::Directory) != ((e.attributes & kAttributeDirectory) != 0)) std::abort();
  }
  fuzz::read_entries(*listing);
  return 0;
}
