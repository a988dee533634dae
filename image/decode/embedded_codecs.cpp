#include "image/decode/embedded_codecs_internal.h"

#include "image/messages.h"

namespace velk::image::detail {

// No JPEG or PNG codec is built in yet: such streams are an unsupported format.
Result<StoredSize, ImageError> probe_embedded_png(std::span<const uint8_t>) { return Err(msg_decode_unsupported_format()); }
Result<StoredSize, ImageError> probe_embedded_jpeg(std::span<const uint8_t>) { return Err(msg_decode_unsupported_format()); }
Result<DecodedImage, ImageError> decode_embedded_png(std::span<const uint8_t>) { return Err(msg_decode_unsupported_format()); }
Result<DecodedImage, ImageError> decode_embedded_jpeg(std::span<const uint8_t>) { return Err(msg_decode_unsupported_format()); }

}  // namespace velk::image::detail
