// SVG in a build without librsvg (the PE build): the format is still
// detected, and every probe, decode and region answers that this build does
// not support it.
#include "image/decode/svg.h"

#include "image/messages.h"

namespace velk::image {
namespace {

std::vector<uint8_t> no_answer(const os::IsolatedInput&) { return {}; }

}  // namespace

const os::IsolatedJob kSvgSizeJob{"svg-size", no_answer};
const os::IsolatedJob kSvgDrawJob{"svg-draw", no_answer};

Result<StoredSize, ImageError> probe_svg(std::span<const uint8_t>, uint64_t) {
  return Err(msg_decode_not_in_this_build("SVG"));
}

Result<DecodedImage, ImageError> decode_svg(std::span<const uint8_t>, const DecodeCall&) {
  return Err(msg_decode_not_in_this_build("SVG"));
}

Result<DecodedImage, ImageError> render_svg_region(std::span<const uint8_t>, const SvgRegion&) {
  return Err(msg_decode_not_in_this_build("SVG"));
}

constinit const FormatRow kSvgRow{.format = ImageFormat::Svg,
                                  .probe = probe_svg,
                                  .decode = decode_svg,
                                  .region = RegionRoute::Svg};

}  // namespace velk::image
