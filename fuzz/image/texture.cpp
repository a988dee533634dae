// The texture containers and their decode on arbitrary bytes: no crash, no
// hang, payloads of exactly the size the format needs, the header read
// agreeing with the full parse, and the decoder's record invariants.
#include <cstdlib>

#include "fuzz/image/raster_check.h"
#include "image/decode/texture.h"
#include "image/decode/texture_decode.h"

using namespace velk::image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const auto header = read_texture_header(bytes);
  const auto info = parse_texture_file(bytes);
  if (info) {
    if (!header || header->width != info->width || header->height != info->height) std::abort();
    if (info->width == 0 || info->height == 0 || info->supercompression != 0) std::abort();
    if (!std::holds_alternative<BasisTexture>(info->format)) {
      const auto want = texture_payload_size(info->format, info->width, info->height);
      if (!want || *want != info->payload.bytes().size()) std::abort();
    }
  }
  // Inflated levels may legitimately reach gigabytes; keep the decode small.
  if (header && uint64_t(header->width) * header->height <= (uint64_t(1) << 16))
    fuzz::check_decoder(bytes, probe_texture, decode_texture);
  return 0;
}
