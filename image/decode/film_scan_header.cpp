/*
 * Reads the DPX or Cineon header into one FilmScanHeader, so that later stages need not know which
 * format it came from. parse_dpx_header checks the signature and minimum length, passes the bytes
 * to read_dpx or read_cineon, and then applies the size and depth checks common to both. The two
 * readers index the file directly and rely on that length check having been made. Values that
 * differ between the formats, such as packing codes, are brought to DPX terms here.
 */
#include "image/decode/film_scan_header.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "image/messages.h"
#include "kit/core/byte_reader.h"

namespace velk::image {
namespace {

// FilmScanHeader::format is a view of one of these literals, so it stays valid after the file's
// bytes are gone.
constexpr std::string_view kDpx = "DPX";
constexpr std::string_view kCineon = "Cineon";


uint16_t u16_at(std::span<const uint8_t> b, size_t at, bool be) { return be ? load_u16be(b, at) : load_u16le(b, at); }
uint32_t u32_at(std::span<const uint8_t> b, size_t at, bool be) { return be ? load_u32be(b, at) : load_u32le(b, at); }

// Printing-density defaults: black at code 95 and white at 685 of 1023.
void default_log_range(FilmScanHeader& h, uint32_t max_bits) {
  // The depth has not been checked yet and may be as large as 255, hence the cap. The 10-bit codes
  // are scaled to the depth: for 8 bits, black is about 23.7 and white about 170.7.
  const double max = std::ldexp(1.0, int(std::min(h.bit_depth, max_bits))) - 1;
  h.black = float(max / 1023 * 95);
  h.white = float(max / 1023 * 685);
}

// Needs at least 2048 bytes, which parse_dpx_header ensures; the furthest read is the scanner name
// at 1556. Width, height and depth are stored as found and judged by the caller.
Result<FilmScanHeader, ImageError> read_dpx(std::span<const uint8_t> f, bool be) {
  FilmScanHeader h;
  h.format = kDpx;
  h.big_endian = be;
  h.data_offset = u32_at(f, 4, be);
  // Capped before narrowing to 8 bits: without that, a code of 256 would turn into 0.
  h.orientation = uint8_t(std::min<uint16_t>(u16_at(f, 768, be), 7));
  h.width = u32_at(f, 772, be);
  h.height = u32_at(f, 776, be);
  const uint32_t low = u32_at(f, 784, be);
  const uint32_t high = u32_at(f, 792, be);
  const uint8_t descriptor = f[800];
  switch (descriptor) {
    case 50: h.layout = FilmScanLayout::Rgb; break;
    case 51: h.layout = FilmScanLayout::Rgba; break;
    case 52: h.layout = FilmScanLayout::Abgr; break;
    case 1: case 2: case 3: case 4: case 6: h.layout = FilmScanLayout::Single; break;
    default: return Err(msg_decode_film_scan_not_supported(kDpx, fmt::format("descriptor {}", descriptor)));
  }
  const uint8_t transfer = f[801];
  h.bit_depth = f[803];
  h.packing = u16_at(f, 804, be);
  const uint16_t encoding = u16_at(f, 806, be);
  if (encoding != 0) return Err(msg_decode_film_scan_not_supported(kDpx, fmt::format("encoding {}", encoding)));
  // Codes 1 and 3 are read as logarithmic; with other transfer codes the header stays linear, with
  // black and white at 0.
  if (transfer == 1 || transfer == 3) {
    h.encoding = FilmScanEncoding::Logarithmic;
    const double max = std::ldexp(1.0, int(std::min<uint32_t>(h.bit_depth, 32))) - 1;
    // The file's own range is used only if it is ordered and fits the depth. For 10 bits, 95 and
    // 685 pass, while 0 and 0 fall back to the defaults. Black below white also keeps the log
    // curve's divisor from being zero.
    if (low < high && high <= max) {
      h.black = float(low);
      h.white = float(high);
    } else {
      default_log_range(h, 32);
    }
  }
  h.continuous_rows =
      h.bit_depth == 10 && (has_at(f, 160, "Lasergraphics Inc.") || has_at(f, 1556, "Scanity"));
  return h;
}

// Needs at least 712 bytes, ensured by the caller, which has also matched all four signature
// bytes; the first one is then enough to tell the byte order.
Result<FilmScanHeader, ImageError> read_cineon(std::span<const uint8_t> f) {
  FilmScanHeader h;
  h.format = kCineon;
  h.big_endian = f[0] == 0x80;
  const bool be = h.big_endian;
  h.data_offset = u32_at(f, 4, be);
  h.orientation = std::min<uint8_t>(f[192], 7);
  const uint8_t channels = f[193];
  if (channels == 1)
    h.layout = FilmScanLayout::Single;
  else if (channels == 3)
    h.layout = FilmScanLayout::Rgb;
  else
    return Err(msg_decode_film_scan_not_supported(kCineon, fmt::format("{} channels", channels)));
  h.bit_depth = f[198];
  h.width = u32_at(f, 200, be);
  h.height = u32_at(f, 204, be);
  const uint8_t interleave = f[680];
  if (interleave != 0) return Err(msg_decode_film_scan_not_supported(kCineon, fmt::format("interleave {}", interleave)));
  const uint8_t packing = f[681];
  // Codes without a DPX equivalent move above 255, so they can't be mistaken for packings 0 to 2:
  // code 0 becomes 256, which is refused for 10 and 12 bits.
  h.packing = packing == 5 ? 1 : packing == 6 ? 2 : uint16_t(256 + packing);
  h.encoding = FilmScanEncoding::Logarithmic;
  default_log_range(h, 16);
  return h;
}

// The gate for the decoder: a pair accepted here needs a case in both film_scan_row_bytes and
// unpack_film_scan_samples. Whole-byte depths ignore the packing.
bool depth_and_packing_supported(uint32_t depth, uint16_t packing) {
  switch (depth) {
    case 8: case 16: return true;
    case 10: return packing == 1 || packing == 2;
    case 12: return packing <= 2;
    default: return false;
  }
}

}  // namespace

ImageError msg_decode_film_scan_invalid_header(std::string_view format) {
  return format_image_message(ImageMsg::DecodeFilmScanInvalidHeader, {{"format", std::string(format)}});
}

ImageError msg_decode_film_scan_not_supported(std::string_view format, std::string_view what) {
  return format_image_message(ImageMsg::DecodeFilmScanNotSupported,
                              {{"format", std::string(format)}, {"what", std::string(what)}});
}

Result<FilmScanHeader, ImageError> parse_dpx_header(std::span<const uint8_t> file) {
  static constexpr uint8_t kCineonBe[] = {0x80, 0x2A, 0x5F, 0xD7};
  static constexpr uint8_t kCineonLe[] = {0xD7, 0x5F, 0x2A, 0x80};
  Result<FilmScanHeader, ImageError> header = Err(msg_decode_film_scan_invalid_header(kCineon));
  // The signature also gives the byte order: SDPX is big-endian and XPDS is the same word
  // little-endian. detect_format uses the same minimum lengths, 2048 and 712.
  if (file.size() >= 2048 && (has_at(file, 0, "SDPX") || has_at(file, 0, "XPDS")))
    header = read_dpx(file, has_at(file, 0, "SDPX"));
  else if (file.size() >= 712 && (std::equal(std::begin(kCineonBe), std::end(kCineonBe), file.begin()) ||
                                  std::equal(std::begin(kCineonLe), std::end(kCineonLe), file.begin())))
    header = read_cineon(file);
  else
    return header;
  if (!header) return header;
  const FilmScanHeader& h = *header;
  // The decoder divides by the height and by a stride derived from the width, so zero has to stop
  // here.
  if (h.width == 0 || h.height == 0) return Err(msg_decode_film_scan_invalid_header(h.format));
  if (!depth_and_packing_supported(h.bit_depth, h.packing))
    return Err(msg_decode_film_scan_not_supported(h.format, fmt::format("{} bits with packing {}", h.bit_depth, h.packing)));
  return header;
}

}  // namespace velk::image
