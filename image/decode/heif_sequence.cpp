#include "image/decode/heif_sequence.h"

namespace velk::image {

Result<DecodedImage, ImageError> decode_sequence_first_frame(std::span<const uint8_t>, ImageError still_error) {
  return Err(std::move(still_error));
}

Result<StoredSize, ImageError> probe_heif_sequence(std::span<const uint8_t>, ImageError item_error) {
  return Err(std::move(item_error));
}

}  // namespace velk::image
