// The GIF still decoder and the GIF frame source on arbitrary bytes. Screens
// above 2^22 pixels are skipped: the decoder allocates any screen up to the
// library's limit for even an empty file, which only slows the search.
#include <memory>
#include <vector>

#include "fuzz/image/anim_check.h"
#include "fuzz/image/raster_check.h"
#include "image/decode/gif.h"
#include "image/probe.h"
#include "kit/core/byte_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::image;
  const std::span<const uint8_t> file(data, size);
  if (uint64_t(velk::load_u16le(file, 6)) * velk::load_u16le(file, 8) > (uint64_t(1) << 22)) return 0;
  fuzz::check_decoder(file, probe_gif_screen, decode_gif);
  auto bytes = std::make_shared<const std::vector<uint8_t>>(data, data + size);
  fuzz::check_frames(open_gif_source(bytes).get(), 16);
  return 0;
}
