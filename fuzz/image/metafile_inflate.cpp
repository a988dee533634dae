// The portable open path of metafiles on arbitrary bytes: the EMZ/WMZ inflate
// (with a small limit, so that a bomb costs little, and checked against the
// limit it was given) and the refusal without a drawing backend.
#include <cstdlib>

#include "image/decode/metafile.h"
#include "image/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::image;
  const std::span<const uint8_t> bytes(data, size);
  constexpr size_t kLimit = 1 << 20;
  const auto inflated = inflate_metafile(bytes, kLimit);
  if (inflated && inflated->size() > kLimit) std::abort();
  if (!inflated && inflated.error().text != image_error(ImageMsg::DecodeMetafileInflatesTooLarge).text) std::abort();
  if (open_metafile(bytes)) std::abort();  // no backend in this build
  return 0;
}
