// The system decoder's picture unpacked into planes: the first two bytes
// choose the layout and a small size, the rest is the buffer. Whatever it
// gives must convert without reading past its planes.
#include <cstdlib>

#include "image/decode/heic_items.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::image;
  if (size < 3) return 0;
  MfPicture p;
  p.layout = MfPixelLayout(data[0] % 7);
  p.width = 1 + (data[1] & 15);
  p.height = 1 + (data[2] & 15);
  p.bytes.assign(data + 3, data + size);
  auto unpacked = unpack_mf_picture(p, data[1] >> 7);
  if (!unpacked) return 0;
  const YuvImage& img = (*unpacked)->image;
  if (img.width != p.width || img.height != p.height) std::abort();
  (void)convert_yuv(img, 1, false, 1);
  return 0;
}
