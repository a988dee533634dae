// The 7z header reader over arbitrary bytes: no crash, no hang. The folders
// it describes are opened and read within a small budget, so the coder
// graph and the coders behind it are exercised too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/internal/sevenzip_internal.h"

using namespace velk::archive;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto source = SourceReader::memory(std::vector<uint8_t>(data, data + size));
  sevenzip::Limits limits;
  limits.max_entries = 100'000;
  limits.max_memory = uint64_t(16) << 20;
  sevenzip::KeyCache keys;
  auto d = sevenzip::read_header(source, Secret(), limits, &keys);
  if (!d) return 0;
  std::vector<uint8_t> buf(4096);
  for (size_t f = 0; f < d->folders.size() && f < 16; ++f) {
    auto stream = sevenzip::open_folder(source, *d, f, Secret(), limits, 1, &keys);
    if (!stream) continue;
    for (size_t total = 0; total < (1u << 20);) {
      auto got = (*stream)->read(buf);
      if (!got || *got == 0) break;
      total += *got;
    }
    (void)sevenzip::folder_methods(d->folders[f]);
  }
  return 0;
}
