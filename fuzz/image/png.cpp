// The PNG decoder (SDR and PQ/HLG routes) and the APNG frame source on
// arbitrary bytes; and the own reader of plain files, whose every picture
// must be the one libpng decodes from the same bytes.
#include <memory>
#include <vector>

#include "fuzz/image/anim_check.h"
#include "fuzz/image/raster_check.h"
#include "image/decode/internal/png_plain.h"
#include "image/decode/png.h"

namespace {

void check_plain_reader(std::span<const uint8_t> file) {
  using namespace velk::image;
  const auto plain = detail::decode_plain_png(file, {});
  if (!plain || !*plain) return;
  const auto reference = detail::decode_png_with_libpng(file, {});
  if (!reference || !((*plain)->pixels == reference->pixels) || (*plain)->opaque != reference->opaque) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::image;
  fuzz::check_decoder({data, size}, probe_png, decode_png);
  check_plain_reader({data, size});
  auto bytes = std::make_shared<const std::vector<uint8_t>>(data, data + size);
  fuzz::check_frames(open_apng_source(bytes).get(), 16);
  return 0;
}
