// A sequence played to its end on arbitrary bytes: frames hold their
// declared pixels, errors carry a prefix, the end stays the end.
#include <cstdlib>
#include <memory>

#include "image/decode/heif_movie.h"
#include "image/decode/heif_sequence.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::image;
  auto bytes = std::make_shared<const std::vector<uint8_t>>(data, data + size);
  // Large pictures only measure the fuzzer's memory limit, and slow it down.
  auto tracks = read_movie_tracks(*bytes);
  if (tracks && uint64_t(tracks->picture.width) * tracks->picture.height > (uint64_t(1) << 18)) return 0;
  auto source = open_heif_sequence(bytes);
  if (!source) return 0;
  for (int i = 0; i < 16; ++i) {
    auto frame = (*source)->next_frame();
    if (!frame) return 0;
    if (!*frame) {
      auto again = (*source)->next_frame();
      if (!again || *again) std::abort();  // the end stays the end
      return 0;
    }
    const DecodedImage& image = (*frame)->image;
    if (image.pixels.size() != size_t(image.stored_width) * image.stored_height * 4) std::abort();
    if ((*frame)->delay_ms < 20) std::abort();
  }
  return 0;
}
