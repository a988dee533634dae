// The fixed 26-byte header of a Photoshop document (PSD or PSB), read by the
// probe and the decoder alike.
#pragma once

#include <cstdint>

#include "image/error.h"
#include "kit/core/byte_reader.h"
#include "kit/core/result.h"

namespace velk::image {

inline constexpr size_t kPsdHeaderSize = 26;

struct PsdHeader {
  uint64_t channels = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t depth = 0;
  uint16_t color_mode = 0;
  bool psb = false;  // version 2: large document
};

// Reads the header at the reader's position and advances past it; the
// signature is detection's to check and no value is checked here.
// decode-psd-file-truncated when fewer than 26 bytes remain.
Result<PsdHeader, ImageError> parse_psd_header(ByteReader& reader);

ImageError msg_decode_psd_file_truncated();

}  // namespace velk::image
