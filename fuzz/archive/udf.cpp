// UDF listing (with the ISO 9660 fallback) and reading of arbitrary images:
// no crash, no hang, and every entry keeps the rules of the entry table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "archive/udf.h"
#include "fuzz/archive/disc_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::archive;
  const auto image = fuzz::disc_image(data, size);
  const auto prefix = std::span(*image).first(std::min<size_t>(image->size(), 65536));
  auto source = std::make_shared<ArchiveSource>("fuzz.img", "fuzz.img", fuzz::fuzz_options(), 0);
  auto listing = open_disc_image({source, SourceReader::memory(image), ArchiveFormat::Iso}, prefix);
  if (!listing) return 0;
  for (size_t i = 0; i < listing->entries.size(); ++i) {
    const ArchiveEntry& e = listing->entries[i];
    if (e.index != i || (listing->kind == ArchiveKind::Udf && e.name.empty())) std::abort();
    if (e.kind == EntryKind::Symlink && !e.link_target) std::abort();
  }
  fuzz::read_entries(*listing);
  return 0;
}
