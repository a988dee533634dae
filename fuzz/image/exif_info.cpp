// The EXIF information reader on arbitrary blocks, in both byte orders.
#include <cstdlib>

#include "image/decode/exif_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::image;
  for (bool big_endian : {false, true}) {
    const ExifInfo info = parse_exif_info(ExifView{{data, size}, big_endian});
    for (const auto& section : info.sections) {
      if (section.entries.empty()) std::abort();
      for (const auto& entry : section.entries)
        if (entry.value.empty()) std::abort();
    }
  }
  return 0;
}
