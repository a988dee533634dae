// CCITT fax chunks over arbitrary bytes: byte 0 picks the coding, bytes 1-2
// the width, byte 3 the rows; the output is whole rows or nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "image/decode/ccitt.h"

using namespace velk::image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const FaxCoding coding = data[0] % 3 == 0 ? FaxCoding::ModifiedHuffman : data[0] % 3 == 1 ? FaxCoding::T4
                                                                                             : FaxCoding::T6;
  const uint32_t width = 1 + ((uint32_t(data[1]) << 8 | data[2]) & 0x1FFF);
  const uint32_t rows = 1 + data[3];
  const auto out = decode_fax_chunk({data + 4, size - 4}, coding, (data[0] & 8) != 0, width, rows);
  if (out && out->size() != (size_t(width) + 7) / 8 * rows) std::abort();
  return 0;
}
