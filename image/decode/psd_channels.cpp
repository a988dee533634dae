#include "image/decode/psd_channels.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "image/decode/packbits.h"
#include "image/messages.h"

namespace velk::image {
namespace {

Result<void, ImageError> unpack_rle_rows(ByteReader& r, bool psb, uint64_t rows, uint64_t row_bytes,
                                         std::span<uint8_t> plane) {
  const uint64_t count_width = psb ? 4 : 2;
  if (rows > r.remaining() / count_width) return Err(msg_decode_psd_file_truncated());
  ByteReader counts(*r.take(size_t(rows * count_width)));
  const uint64_t whole_rows = std::min(rows, plane.size() / std::max<uint64_t>(row_bytes, 1));
  for (uint64_t y = 0; y < rows; ++y) {
    const uint64_t length = psb ? counts.u32be() : counts.u16be();
    const auto packed = r.take(size_t(length));
    if (!packed) return Err(msg_decode_psd_file_truncated());
    if (y < whole_rows) unpack_packbits(*packed, plane.subspan(size_t(y * row_bytes), size_t(row_bytes)));
  }
  return {};
}

Result<void, ImageError> inflate_into(std::span<const uint8_t> stream, std::span<uint8_t> plane) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return Err(codec_error("PSD", "can't start the ZIP decompressor"));
  // zlib counts in 32 bits: the input goes in slices of 32 KiB, the output in
  // slices of at most 1 GiB.
  constexpr size_t kInputSlice = 32 << 10, kOutputSlice = size_t(1) << 30;
  size_t in = 0, out = 0;
  int status = Z_OK;
  while (out < plane.size()) {
    if (z.avail_in == 0) {
      if (in >= stream.size()) break;
      const size_t n = std::min(kInputSlice, stream.size() - in);
      z.next_in = const_cast<Bytef*>(stream.data() + in);
      z.avail_in = uInt(n);
      in += n;
    }
    const size_t room = std::min(kOutputSlice, plane.size() - out);
    z.next_out = plane.data() + out;
    z.avail_out = uInt(room);
    status = inflate(&z, Z_NO_FLUSH);
    out += room - z.avail_out;
    if (status == Z_STREAM_END) break;
    if (status == Z_BUF_ERROR && z.avail_in == 0) continue;
    if (status != Z_OK) break;
  }
  const std::string message = z.msg ? z.msg : "damaged ZIP data";
  inflateEnd(&z);
  if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return Err(codec_error("PSD", message));
  return {};
}

Result<void, ImageError> undo_prediction(std::span<uint8_t> plane, uint32_t depth, uint64_t row_bytes) {
  if (row_bytes == 0 || plane.size() < row_bytes) return {};
  if (depth != 8 && depth != 16) {
    return Err(format_image_message(ImageMsg::DecodePsdBitPredictionCompression, {{"depth", double(depth)}}));
  }
  const uint64_t rows = plane.size() / row_bytes;
  for (uint64_t y = 0; y < rows; ++y) {
    uint8_t* row = plane.data() + y * row_bytes;
    if (depth == 8) {
      for (uint64_t x = 1; x < row_bytes; ++x) row[x] = uint8_t(row[x] + row[x - 1]);
    } else {
      uint16_t previous = uint16_t(row[0] << 8 | row[1]);
      for (uint64_t x = 1; x < row_bytes / 2; ++x) {
        previous = uint16_t(previous + (row[2 * x] << 8 | row[2 * x + 1]));
        row[2 * x] = uint8_t(previous >> 8);
        row[2 * x + 1] = uint8_t(previous);
      }
    }
  }
  return {};
}

}  // namespace

Result<ImageCanvas, ImageError> read_psd_channel_data(ByteReader& r, bool psb, uint32_t depth, uint64_t rows,
                                                      uint64_t row_bytes, uint32_t width, uint32_t height,
                                                      const DecodeContext& context) {
  if (row_bytes != 0 && rows > kMaxPsdPlaneBytes / row_bytes) return Err(image_error(ImageMsg::DecodePsdImageTooLarge));
  const uint64_t size = rows * row_bytes;
  // The compression word is read before the plane is made, so a short file
  // costs no allocation.
  if (r.remaining() < 2) return Err(msg_decode_psd_file_truncated());
  const uint16_t compression = r.u16be();
  if (compression > 3) {
    return Err(format_image_message(ImageMsg::DecodePsdUnknownCompressionMethod, {{"other", double(compression)}}));
  }
  if (compression == 0 && r.remaining() < size) return Err(msg_decode_psd_file_truncated());
  VELK_TRY_ASSIGN(ImageCanvas plane, allocate_canvas(context, size, width, height));
  const std::span<uint8_t> out = plane.bytes();
  switch (compression) {
    case 0: std::memcpy(out.data(), r.take(size_t(size))->data(), size_t(size)); break;
    case 1: VELK_TRY(unpack_rle_rows(r, psb, rows, row_bytes, out)); break;
    default: {
      const auto stream = r.rest();
      r.skip(stream.size());
      VELK_TRY(inflate_into(stream, out));
      if (compression == 3) VELK_TRY(undo_prediction(out, depth, row_bytes));
    }
  }
  return plane;
}

}  // namespace velk::image
