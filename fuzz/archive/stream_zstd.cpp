// zstd: the stream decoder over arbitrary bytes, output bounded.
#include "fuzz/archive/stream_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velk::archive::fuzz::decode_stream(velk::archive::kCompressionZstd, data, size);
  return 0;
}
