// The XBM and XPM decoders on arbitrary bytes.
#include "image/decode/x11.h"
#include "fuzz/image/raster_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::image;
  fuzz::check_decoder({data, size}, probe_xbm, decode_xbm);
  fuzz::check_decoder({data, size}, probe_xpm, decode_xpm);
  return 0;
}
