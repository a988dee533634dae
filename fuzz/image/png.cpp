// The PNG decoder (SDR and PQ/HLG routes) and the APNG frame source on
// arbitrary bytes.
#include <memory>
#include <vector>

#include "fuzz/image/anim_check.h"
#include "fuzz/image/raster_check.h"
#include "image/decode/png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::image;
  fuzz::check_decoder({data, size}, probe_png, decode_png);
  auto bytes = std::make_shared<const std::vector<uint8_t>>(data, data + size);
  fuzz::check_frames(open_apng_source(bytes).get(), 16);
  return 0;
}
