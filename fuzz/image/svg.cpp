// The SVG probe and decode on arbitrary bytes: a picture or an "SVG: ..."
// error. The isolated jobs run in this process (a fork of the fuzzer for
// each input was most of its time), so what librsvg does is seen here.
// Decodes stay small.
#include <algorithm>
#include <cstdlib>

#include "fuzz/image/codec_check.h"
#include "image/decode/svg.h"
#include "kit/core/os_isolated.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  velk::os::run_isolated_jobs_in_process(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::image;
  const std::span<const uint8_t> file(data, size);
  const auto is_svg_error = [](const ImageError& e) { return e.text.rfind("SVG: ", 0) == 0; };
  const auto probe = probe_svg(file, 0);
  if (!probe) {
    if (!is_svg_error(probe.error())) std::abort();
    return 0;
  }
  auto img = decode_svg(file, DecodeCall{0, DecodeTarget{1, 64, 64}});
  if (!img) {
    if (!is_svg_error(img.error())) std::abort();
    return 0;
  }
  // A vector picture is drawn larger than its own size to cover a target.
  DecodedImage& drawn = *img;
  drawn.full_width = std::max(drawn.full_width, drawn.stored_width);
  drawn.full_height = std::max(drawn.full_height, drawn.stored_height);
  fuzz::check_image(drawn);
  return 0;
}
