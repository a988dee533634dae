#include "image/decode/pvrtc.h"

#include "image/messages.h"

namespace velk::image {

Result<void, ImageError> decode_pvrtc(std::span<const uint8_t>, uint32_t, uint32_t, PvrtcTexture format,
                                      std::span<uint8_t>) {
  return Err(format_image_message(ImageMsg::DecodeTextureNotSupported, {{"what", texture_format_text(format)}}));
}

}  // namespace velk::image
