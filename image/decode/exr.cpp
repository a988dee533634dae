#include "image/decode/exr.h"

#include "image/decode/exr_header.h"

namespace velk::image {

Result<StoredSize, ImageError> probe_exr(std::span<const uint8_t> bytes, uint64_t) {
  VELK_TRY_ASSIGN(const ImageSize size, read_exr_header(bytes));
  return StoredSize{size.width, size.height};
}

constinit const FormatRow kOpenExrRow{
    .format = ImageFormat::OpenExr, .probe = probe_exr, .renders_sdr_from_plane = true};

}  // namespace velk::image
