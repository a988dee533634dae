// gzip: the plain decoder, and the member reader with checkpoints every few
// kilobytes; every resumed reader must yield exactly what followed its point.
#include <cstdlib>
#include <cstring>

#include "fuzz/archive/stream_fuzz.h"

using namespace velk::archive;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::decode_stream(kCompressionGzip, data, size);

  auto source = SourceReader::memory(std::vector<uint8_t>(data, data + size));
  GzipMemberReader reader(source);
  reader.record_checkpoints(4096, 16);
  std::vector<uint8_t> decoded;
  std::vector<uint8_t> buffer(3000);
  bool failed = false;
  while (decoded.size() < fuzz::kMaxOutput) {
    auto n = reader.read(buffer);
    if (!n) {
      failed = true;
      break;
    }
    if (*n == 0) break;
    decoded.insert(decoded.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
  }
  const bool complete = !failed && decoded.size() < fuzz::kMaxOutput;
  for (const GzipCheckpoint& cp : reader.take_checkpoints()) {
    if (cp.total_out > decoded.size()) std::abort();
    auto resumed = GzipMemberReader::resume(source, cp);
    if (!resumed) continue;
    uint64_t at = cp.total_out;
    for (;;) {
      auto n = (*resumed)->read(buffer);
      if (!n || *n == 0) break;
      if (at + *n > decoded.size()) {
        if (complete) std::abort();  // more than the first reading gave
        break;
      }
      if (std::memcmp(buffer.data(), decoded.data() + at, *n) != 0) std::abort();
      at += *n;
    }
  }
  return 0;
}
