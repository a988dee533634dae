// The movie reader on arbitrary bytes: errors carry the container's prefix,
// every sample it lists is either inside the file or refused when read.
#include <cstdlib>

#include "image/decode/heif_movie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::image;
  const std::span<const uint8_t> file(data, size);
  auto tracks = read_movie_tracks(file);
  if (!tracks) {
    if (!tracks.error().text.starts_with("HEIC: ")) std::abort();
    return 0;
  }
  if (tracks->picture.samples.empty()) std::abort();
  for (const MovieTrack* t : {&tracks->picture, tracks->alpha ? &*tracks->alpha : nullptr}) {
    if (!t) continue;
    for (size_t i = 0; i < t->samples.size(); ++i) {
      auto bytes = movie_sample_bytes(t->samples, i, file);
      if (bytes && (bytes->data() < data || bytes->data() + bytes->size() > data + size)) std::abort();
    }
  }
  return 0;
}
