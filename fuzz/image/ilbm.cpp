// The IFF ILBM and MacPaint decoders on arbitrary bytes.
#include "image/decode/ilbm.h"
#include "fuzz/image/raster_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::image;
  fuzz::check_decoder({data, size}, probe_ilbm, decode_ilbm);
  fuzz::check_decoder({data, size}, probe_macpaint, decode_macpaint);
  return 0;
}
