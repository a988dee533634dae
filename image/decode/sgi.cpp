/*
 * Reads SGI pictures into four-byte pixels with 8 bits a channel. The prober and the decoder both
 * start from the same header parser, whose limits on sample size, sides and channels the later
 * arithmetic relies on. The decoder checks the memory limit and the file length before it
 * allocates, then unpacks each channel into a plane of its own, turning the rows upside down on
 * the way. A last pass interleaves the planes and finds out whether the picture is opaque.
 */
#include "image/decode/sgi.h"

#include "image/decode/canvas.h"
#include "image/decode/internal/pixel_store.h"
#include "image/image_size.h"
#include "image/messages.h"
#include "kit/core/byte_reader.h"

namespace velk::image {
namespace sgi_detail {

constexpr size_t kHeaderSize = 512;

// Scales 16 bits to 8 with rounding: 32768 gives 8388607 / 65535 = 128, and 65535 gives 255. The
// largest sum, 16744192, fits 32 bits.
uint8_t to_byte(uint32_t v, uint32_t bytes_per_sample) {
  return bytes_per_sample == 1 ? uint8_t(v) : uint8_t((v * 255 + 32767) / 65535);
}

// One run-length row of channel c into `row`; the rest of the row stays 0.
bool unpack_row(std::span<const uint8_t> data, uint32_t bps, std::vector<uint16_t>& row) {
  const size_t n = data.size() / bps * bps;  // whole samples only
  size_t pos = 0;
  size_t x = 0;
  const auto sample = [&](size_t at) -> uint32_t {
    return bps == 1 ? data[at] : uint32_t(data[at]) << 8 | data[at + 1];
  };
  std::fill(row.begin(), row.end(), 0);
  while (x < row.size()) {
    // Data that ends before the row is full, with no zero count to close it, is a failure.
    if (pos + bps > n) return false;
    // With two-byte samples the code takes a whole sample too, and only its low byte counts.
    const uint32_t code = sample(pos) & 0xFF;
    pos += bps;
    size_t count = code & 0x7F;
    // A zero count ends the row early and still succeeds.
    if (count == 0) break;
    // A run longer than the rest of the row is cut, so it can't write past the end.
    count = std::min(count, row.size() - x);
    // The high bit picks literal samples: 0x83 copies the next three, while 0x03 repeats the next
    // one three times.
    if (code & 0x80) {
      if ((n - pos) / bps < count) return false;
      for (size_t k = 0; k < count; ++k, pos += bps) row[x++] = uint16_t(sample(pos));
    } else {
      if (pos + bps > n) return false;
      const uint16_t v = uint16_t(sample(pos));
      pos += bps;
      std::fill_n(row.begin() + ptrdiff_t(x), count, v);
      x += count;
    }
  }
  return true;
}

}  // namespace sgi_detail

Result<SgiHeader, ImageError> parse_sgi_header(std::span<const uint8_t> bytes) {
  const auto invalid = [] { return Err(image_error(ImageMsg::DecodeSgiInvalidHeader)); };
  // This one check covers every fixed header read below, including the colormap word at 104.
  if (bytes.size() < sgi_detail::kHeaderSize) return invalid();
  ByteReader r(bytes);
  const uint32_t magic = r.u16be();
  const uint32_t storage = r.u8();
  const uint32_t bpc = r.u8();
  const uint32_t dimension = r.u16be();
  SgiHeader h;
  h.xsize = r.u16be();
  const uint32_t ysize = r.u16be();
  const uint32_t zsize = r.u16be();
  // Fields beyond the declared dimension are ignored: dimension 1 means one row, and anything
  // below 3 means one channel.
  h.ysize = dimension >= 2 ? ysize : 1;
  h.channels = dimension == 3 ? zsize : 1;
  h.bytes_per_sample = bpc;
  h.run_length = storage == 1;
  if (magic != 474 || storage > 1 || bpc < 1 || bpc > 2 || dimension < 1 || dimension > 3 || h.xsize == 0 ||
      h.ysize == 0 || h.channels < 1 || h.channels > 4)
    return invalid();
  const uint32_t colormap = load_u32be(bytes, 104);
  if (colormap != 0)
    return Err(format_image_message(ImageMsg::DecodeSgiColormapNotSupported, {{"colormap", double(colormap)}}));
  return h;
}

// Only the header is read, so a file with truncated pixel data can probe well and still fail to
// decode.
Result<StoredSize, ImageError> probe_sgi(std::span<const uint8_t> bytes, uint64_t) {
  auto h = parse_sgi_header(bytes);
  if (!h) return Err(std::move(h).error());
  return StoredSize{h->xsize, h->ysize};
}

Result<DecodedImage, ImageError> decode_sgi(std::span<const uint8_t> bytes, const DecodeCall&) {
  auto parsed = parse_sgi_header(bytes);
  if (!parsed) return Err(std::move(parsed).error());
  const SgiHeader h = *parsed;
  // Rows of a run-length file may share their data, so a small file can
  // declare a large picture: the memory limit comes first.
  auto size = check_image_size(h.xsize, h.ysize);
  if (!size) return Err(std::move(size).error());
  const size_t w = h.xsize, rows = h.ysize, bps = h.bytes_per_sample;
  const size_t pixels = w * rows;  // 16-bit sides
  const size_t row_bytes = w * bps;
  // The subtraction can't wrap, because the parser has refused files shorter than the header.
  if (!h.run_length && pixels * h.channels * bps > bytes.size() - sgi_detail::kHeaderSize)
    return Err(msg_decode_sgi_file_truncated());
  // Two tables follow the header, all starts and then all lengths, four bytes an entry: 100 rows
  // of 3 channels need 2400 bytes.
  if (h.run_length && rows * h.channels * 8 > bytes.size() - sgi_detail::kHeaderSize)
    return Err(msg_decode_sgi_file_truncated());

  PixelBytes planes = zeroed_byte_buffer(pixels * h.channels);
  std::vector<uint16_t> row(w);
  const size_t table = rows * h.channels;
  for (size_t c = 0; c < h.channels; ++c) {
    for (size_t r = 0; r < rows; ++r) {
      // Rows are numbered channel by channel. With 100 rows and 3 channels, row 5 of channel 1 is
      // entry 105: its start is at 512 + 420 = 932 and its length at 512 + 405 * 4 = 2132.
      const size_t entry = c * rows + r;
      if (h.run_length) {
        const size_t start = load_u32be(bytes, sgi_detail::kHeaderSize + entry * 4);
        const size_t length = load_u32be(bytes, sgi_detail::kHeaderSize + (table + entry) * 4);
        // A start exactly at the end passes, but the empty span then fails in unpack_row.
        if (start > bytes.size()) return Err(msg_decode_sgi_file_truncated());
        // A length past the end of the file is clipped, and the row fails only if its runs need
        // the lost bytes.
        const size_t end = std::min(bytes.size(), start + length);
        if (!sgi_detail::unpack_row(bytes.subspan(start, end - start), h.bytes_per_sample, row))
          return Err(msg_decode_sgi_file_truncated());
      } else {
        const uint8_t* src = bytes.data() + sgi_detail::kHeaderSize + entry * row_bytes;
        for (size_t x = 0; x < w; ++x)
          row[x] = uint16_t(bps == 1 ? src[x] : uint32_t(src[2 * x]) << 8 | src[2 * x + 1]);
      }
      // The file's first row is the bottom one: of 100 rows, r = 0 lands in plane row 99.
      uint8_t* dst = planes.data() + c * pixels + (rows - 1 - r) * w;
      for (size_t x = 0; x < w; ++x) dst[x] = sgi_detail::to_byte(row[x], h.bytes_per_sample);
    }
  }

  DecodedImage img;
  img.pixels = zeroed_byte_buffer(pixels * 4);
  const uint8_t* p0 = planes.data();
  // The pointers of absent channels stay null, and the switch below reads only planes that exist.
  const uint8_t* p1 = h.channels > 1 ? p0 + pixels : nullptr;
  const uint8_t* p2 = h.channels > 2 ? p0 + 2 * pixels : nullptr;
  const uint8_t* p3 = h.channels > 3 ? p0 + 3 * pixels : nullptr;
  bool opaque = true;
  for (size_t i = 0; i < pixels; ++i) {
    uint8_t* o = &img.pixels[i * 4];
    switch (h.channels) {
      case 1: detail::store_rgba(o, p0[i], p0[i], p0[i], 255); break;
      case 2: detail::store_rgba(o, p0[i], p0[i], p0[i], p1[i]); break;
      case 3: detail::store_rgba(o, p0[i], p1[i], p2[i], 255); break;
      default: detail::store_rgba(o, p0[i], p1[i], p2[i], p3[i]); break;
    }
    // Judged from the stored alpha, so a two- or four-channel file with alpha 255 throughout still
    // counts as opaque.
    opaque = opaque && o[3] == 255;
  }
  img.full_width = img.stored_width = h.xsize;
  img.full_height = img.stored_height = h.ysize;
  img.opaque = opaque;
  return img;
}

// constinit fills the row before any dynamic initialization, so start-up code in other files can
// already use it.
constinit const FormatRow kSgiRow{.format = ImageFormat::Sgi, .probe = probe_sgi, .decode = decode_sgi};

}  // namespace velk::image
