/*
 * Decodes the fixed-size document header field by field, after one length check.
 */
#include "image/decode/psd_header.h"

#include "image/messages.h"

namespace velk::image {

ImageError msg_decode_psd_file_truncated() { return image_error(ImageMsg::DecodePsdFileTruncated); }

Result<PsdHeader, ImageError> parse_psd_header(ByteReader& reader) {
  // This check covers all the reads below: 4 + 2 + 6 + 2 + 4 + 4 + 2 + 2 = 26 bytes.
  if (reader.remaining() < kPsdHeaderSize) return Err(msg_decode_psd_file_truncated());
  PsdHeader h;
  reader.skip(4);  // "8BPS"
  h.psb = reader.u16be() == 2;
  reader.skip(6);
  h.channels = reader.u16be();
  h.height = reader.u32be();
  h.width = reader.u32be();
  h.depth = reader.u16be();
  h.color_mode = reader.u16be();
  return h;
}

}  // namespace velk::image
