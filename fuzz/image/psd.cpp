// The PSD decoder on arbitrary bytes: header, resources, the merged image and,
// for documents without a real composite, the layer compositor.
#include "image/decode/psd.h"
#include "fuzz/image/raster_check.h"
#include "kit/core/byte_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::image;
  // Large declared documents are the canvas's business, not the parser's:
  // they would only measure the fuzzer's memory limit.
  velk::ByteReader r(data, size);
  const auto h = parse_psd_header(r);
  if (h && uint64_t(h->width) * h->height * (h->channels + 4) > (uint64_t(1) << 24)) return 0;
  fuzz::check_decoder({data, size}, probe_psd, decode_psd);
  return 0;
}
