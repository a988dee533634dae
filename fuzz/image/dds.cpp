// The DDS reader and decoder on arbitrary bytes: no crash, no hang, the
// record's invariants, and a surface description the sizes agree with.
#include <cstdlib>

#include "fuzz/image/raster_check.h"
#include "image/decode/dds.h"
#include "image/decode/dds_reader.h"
#include "image/decode/dispatch.h"

using namespace velk::image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  if (const auto file = read_dds(bytes)) {
    const DdsSurface s = describe_dds(*file);
    if (s.layers == 0 || s.mipmaps == 0 || s.depth == 0 || s.mipmaps > 33) std::abort();
    if (s.format) (void)dds_surface_bytes(s, *s.format);
    else if (dds_unsupported_text(*file).empty()) std::abort();
  }
  fuzz::check_decoder(bytes, probe_dds, decode_dds);
  return 0;
}
