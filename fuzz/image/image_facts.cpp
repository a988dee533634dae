// The information panel's facts on arbitrary files: the format rows' HDR and
// animation walks and the EXIF block, with and without the header probe.
#include <cstdlib>

#include "image/image_facts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::image;
  const std::span<const uint8_t> bytes(data, size);
  for (bool probe : {false, true}) {
    const ImageFacts facts = image_facts(bytes, DecodeOptions{}, probe);
    if (facts.animation && facts.animation->frames < 2) std::abort();
    if (facts.exif)
      for (const auto& section : facts.exif->sections)
        if (section.entries.empty()) std::abort();
  }
  return 0;
}
