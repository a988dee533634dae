// The AVIF decoder on arbitrary bytes: no crash, no hang, and a picture that
// keeps the record's invariants and shows at the probe's size.
#include <cstdlib>

#include "fuzz/image/raster_check.h"
#include "image/decode/heif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::image;
  const std::span<const uint8_t> file(data, size);
  auto prepared = prepare_heif_image(file);
  // Large canvases are the size check's business, not the fuzzer's memory's.
  if (prepared && uint64_t(prepared->primary.picture_width()) * prepared->primary.picture_height() > (1u << 22))
    return 0;
  const auto probed = kAvifRow.probe(file, 0);
  auto img = decode_avif(file);
  if (!img) return 0;
  fuzz::check_raster(*img);
  if (!probed) std::abort();
  const bool turned = img->pending_orientation >= 5;
  if ((turned ? img->stored_height : img->stored_width) != probed->width) std::abort();
  if ((turned ? img->stored_width : img->stored_height) != probed->height) std::abort();
  return 0;
}
