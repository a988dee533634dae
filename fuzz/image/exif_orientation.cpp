// EXIF orientation and the JPEG segment walk from arbitrary bytes: no crash,
// an orientation of 1 to 8, and every segment found lies inside the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "image/decode/exif_orientation.h"
#include "image/decode/jpeg_segments.h"
#include "image/decode/webp.h"

using namespace velk::image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> file(data, size);
  for (ImageFormat f : {ImageFormat::Jpeg, ImageFormat::Png, ImageFormat::WebP, ImageFormat::Psd, ImageFormat::Bpg}) {
    const Orientation o = read_exif_orientation(file, f);
    if (o < 1 || o > 8) std::abort();
  }
  const Orientation block = exif_block_orientation(file);
  if (block < 1 || block > 8) std::abort();
  for (uint8_t marker : {kJpegApp1, kJpegApp2, kJpegApp14}) {
    for (const auto& s : jpeg_find_segments(file, marker, "")) {
      if (s.data() < data || s.data() + s.size() > data + size) std::abort();
    }
  }
  jpeg_has_adobe_segment(file);
  if (const auto exif = webp_find_exif(file); exif && exif->data() + exif->size() > data + size) std::abort();
  return 0;
}
