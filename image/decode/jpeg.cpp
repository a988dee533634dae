/*
 * Turns JPEG data into opaque B G R A pixels at a scale picked for the display target, and answers
 * smaller questions about a file without decoding its pixels: its size, its ICC profile, its Exif
 * block, and the tables a TIFF file keeps apart. A decode goes through one decompressor made for
 * that call: the header is read first, the scale is chosen from it, and only then are rows
 * written, because reading a header resets the scale. Failures come back as JPEG image errors,
 * except that a file which breaks off after some rows still gives a picture, flagged as damaged.
 * For HDR output the gain map is read on a second thread while the base picture decodes, and the
 * two are combined at the end.
 */
#include "image/decode/jpeg.h"

#include <array>
#include "image/decode/info_facts.h"
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <algorithm>
#include <vector>

#include "image/decode/canvas.h"
#include "image/decode/gainmap.h"
#include "image/decode/internal/cancel_poll.h"
#include "image/decode/internal/jpeg.h"
#include "image/decode/internal/turbojpeg.h"
#include "image/decode/jpeg_segments.h"
#include "image/messages.h"

namespace velk::image {

namespace jpeg_detail {
namespace {

constexpr uint64_t kMaxJpegBytes = uint64_t(1) << 32;
// Must stay in ascending order with 1/1 last: choose_scale walks forward to find the smallest
// scale that covers and backward to find the largest that fits.
constexpr std::array<tj::ScalingFactor, 5> kScales = {{{1, 8}, {1, 4}, {3, 8}, {1, 2}, {1, 1}}};

// Sides round up, as the decompressor's own scaled sizes do: 1001 pixels at 3/8 gives 376, not
// 375.
ImageSize scaled_size(uint32_t w, uint32_t h, tj::ScalingFactor sf) { return {tj::scaled(w, sf), tj::scaled(h, sf)}; }

bool size_fits(ImageSize s) { return check_image_size(s.width, s.height).ok(); }

// Writes `error` only when it returns null.
std::unique_ptr<tj::Decompressor> new_instance(std::string& error) {
  auto tj = tj::Decompressor::init();
  if (!tj) error = "TurboJPEG returned null pointer";
  return tj;
}

}  // namespace

ImageError jpeg_error(std::string_view text) { return codec_error("JPEG", text); }

// Reads the header into plain values and leaves `tj` ready for set_scaling_factor. Both
// enumerations are range-checked here, so later code can compare them without a default case.
Result<JpegHeader, ImageError> read_header(tj::Decompressor& tj, std::span<const uint8_t> bytes) {
  if (bytes.size() >= kMaxJpegBytes) return Err(jpeg_error("integer value jpeg_data.len() overflowed"));
  if (!tj.decompress_header(bytes)) return Err(jpeg_error("TurboJPEG error: " + tj.error_str()));
  JpegHeader h;
  h.width = uint32_t(tj.get(tj::Param::JpegWidth));
  h.height = uint32_t(tj.get(tj::Param::JpegHeight));
  h.subsamp = tj.get(tj::Param::Subsamp);
  // -1, an unknown subsampling, is accepted; an unknown colorspace, also -1, is refused below.
  if (h.subsamp < -1 || h.subsamp > 6)
    return Err(jpeg_error("TurboJPEG returned unknown subsampling option: " + std::to_string(h.subsamp)));
  h.colorspace = tj.get(tj::Param::Colorspace);
  if (h.colorspace < 0 || h.colorspace > 4)
    return Err(jpeg_error("TurboJPEG returned unknown colorspace: " + std::to_string(h.colorspace)));
  h.lossless = tj.get(tj::Param::Lossless) == 1;
  h.progressive = tj.get(tj::Param::Progressive) == 1;
  h.arithmetic = tj.get(tj::Param::Arithmetic) == 1;
  return h;
}

// Picks the smallest scale whose two sides both reach the target. For a 4000 x 3000 picture and a
// 900 x 700 target, 1/8 gives 500 x 375 and is too small, 1/4 gives 1000 x 750 and is taken. If
// nothing covers, or the covering size is over the limits, the largest scale within the limits is
// used instead.
Result<tj::ScalingFactor, ImageError> choose_scale(const JpegHeader& header, const DecodeTarget& target) {
  const uint32_t w = header.width, h = header.height;
  std::optional<tj::ScalingFactor> chosen;
  // A lossless file is only ever taken at 1/1, whatever the target.
  if (header.lossless) {
    chosen = tj::ScalingFactor{1, 1};
  } else {
    const bool fit = target.fit != 0;
    // Without a fit the target becomes unreachable, so the search for a cover finds nothing and
    // the largest size within the limits wins.
    const uint32_t l = fit ? target.width : UINT32_MAX, m = fit ? target.height : UINT32_MAX;
    std::optional<tj::ScalingFactor> cover;
    for (size_t i = 0; i + 1 < kScales.size() && !cover; ++i) {
      const ImageSize s = scaled_size(w, h, kScales[i]);
      if (s.width >= l && s.height >= m) cover = kScales[i];
    }
    if (!cover && w >= l && h >= m) cover = tj::ScalingFactor{1, 1};
    if (cover && size_fits(scaled_size(w, h, *cover))) chosen = cover;
    for (size_t i = kScales.size(); i-- > 0 && !chosen;)
      if (size_fits(scaled_size(w, h, kScales[i]))) chosen = kScales[i];
    // Even 1/8 is too large here; choosing it lets the check below produce the error.
    if (!chosen) chosen = kScales[0];
  }
  const ImageSize s = scaled_size(w, h, *chosen);
  // Tests the scaled size, not the full one, so a picture over the limits at 1/1 can still be
  // opened smaller.
  VELK_TRY(check_image_size(s.width, s.height));
  return *chosen;
}

// Converts in place, four bytes to four bytes. The sums need 255 to mean no ink: Adobe files are
// taken as already stored that way, others are inverted first. A plain pixel of 0, 255, 255, 0
// becomes c 255, m 0, y 0, k 255 and gives B 0, G 0, R 255, pure red.
void cmyk_to_bgra(std::span<uint8_t> pixels, bool adobe) {
  const uint8_t inv = adobe ? 0 : 255;
  for (size_t i = 0; i + 4 <= pixels.size(); i += 4) {
    uint8_t* p = &pixels[i];
    // All four inks are read before the first write, since the output overwrites them.
    const uint32_t c = p[0] ^ inv, m = p[1] ^ inv, y = p[2] ^ inv, k = p[3] ^ inv;
    p[0] = uint8_t(y * k / 255);
    p[1] = uint8_t(m * k / 255);
    p[2] = uint8_t(c * k / 255);
    p[3] = 255;
  }
}

}  // namespace jpeg_detail

Result<DecodedImage, ImageError> decompress_jpeg_scaled(std::span<const uint8_t> bytes, const DecodeTarget& target,
                                                        const CancelPoll& poll) {
  if (bytes.size() >= uint64_t(1) << 32)
    return Err(jpeg_detail::jpeg_error("integer value jpeg_data.len() overflowed"));
  std::string error;
  const auto tj = jpeg_detail::new_instance(error);
  if (!tj) return Err(jpeg_detail::jpeg_error(error));
  auto read = jpeg_detail::read_header(*tj, bytes);
  if (!read) return Err(std::move(read).error());
  const jpeg_detail::JpegHeader& header = *read;
  const auto chosen = choose_scale(header, target);
  if (!chosen) return Err(chosen.error());
  const tj::ScalingFactor scale = *chosen;
  // Has to follow read_header, which resets the factor, and use the same factor as the stored
  // size, which sets the buffer length and pitch.
  if (!tj->set_scaling_factor(scale)) return Err(jpeg_detail::jpeg_error("TurboJPEG error: " + tj->error_str()));
  DecodedImage img;
  img.full_width = header.width;
  img.full_height = header.height;
  img.stored_width = tj::scaled(header.width, scale);
  img.stored_height = tj::scaled(header.height, scale);
  img.opaque = true;
  img.pixels = zeroed_byte_buffer(size_t(img.stored_width) * img.stored_height * 4);
  // libjpeg-turbo writes the rows on this thread alone.
  touch_pages_in_parallel(img.pixels);
  const bool inked = header.colorspace == tj::kCsCmyk || header.colorspace == tj::kCsYcck;
  if (!tj->decompress8(bytes, img.pixels, size_t(img.stored_width) * 4,
                       inked ? tj::PixelFormat::Cmyk : tj::PixelFormat::Bgra, &poll)) {
    // Asked before rows_done, or a cancelled decode with some rows out would pass for a damaged
    // picture.
    if (tj->cancelled()) return Err(image_error(ImageMsg::DecodeCancelled));
    if (tj->rows_done() == 0) return Err(jpeg_detail::jpeg_error("TurboJPEG error: " + tj->error_str()));
    img.other_flags |= kDamagedFlag;
  }
  // Runs over the whole buffer and sets every alpha to 255, so clearing the missing rows has to
  // come after it.
  if (inked) jpeg_detail::cmyk_to_bgra(img.pixels, jpeg_has_adobe_segment(bytes));
  if (img.other_flags & kDamagedFlag) {
    // A damaged page: the rows decoded, the rest transparent.
    const size_t kept = std::min(size_t(tj->rows_done()) * img.stored_width * 4, img.pixels.size());
    // With 100 rows done at a width of 500, the first 200000 bytes stay and the rest become zero.
    std::fill(img.pixels.data() + kept, img.pixels.data() + img.pixels.size(), uint8_t(0));
    img.opaque = kept == img.pixels.size();  // damaged after its last row
  }
  return img;
}

// Gives the full, unscaled size; no pixel buffer is made.
Result<ImageSize, ImageError> read_jpeg_header(std::span<const uint8_t> bytes) {
  if (bytes.size() >= uint64_t(1) << 32)
    return Err(jpeg_detail::jpeg_error("integer value jpeg_data.len() overflowed"));
  std::string error;
  const auto tj = jpeg_detail::new_instance(error);
  if (!tj) return Err(jpeg_detail::jpeg_error(error));
  const auto header = jpeg_detail::read_header(*tj, bytes);
  if (!header) return Err(header.error());
  return ImageSize{header->width, header->height};
}

Result<StoredSize, ImageError> probe_jpeg(std::span<const uint8_t> bytes, uint64_t) {
  const auto size = read_jpeg_header(bytes);
  if (!size) return Err(size.error());
  VELK_TRY(check_declared_size(size->width, size->height));
  return StoredSize{size->width, size->height};
}

Result<DecodedImage, ImageError> decode_jpeg(std::span<const uint8_t> bytes, const DecodeCall& call) {
  const DecodeContext& context = call.context;
  const bool route =
      find_mpf_gain_map(bytes) && !context.sdr_only && context.settings.hdr_decode_mode == HdrDecodeMode::Hdr;
  const CancelPoll poll{context.cancel};
  if (!route) return decompress_jpeg_scaled(bytes, call.target, poll);

  // The gain map is read and decoded beside the base picture.
  std::optional<GainMapImage> gain_map;
  // Catches everything because an exception leaving a thread's function would end the process.
  const auto read = [&gain_map, bytes] {
    try {
      gain_map = parse_gain_map_xmp(bytes);
    } catch (...) {
      gain_map.reset();  // a failed reader means no gain map
    }
  };
  std::optional<std::thread> reader;
  try {
    reader.emplace(read);
  } catch (const std::system_error&) {
    reader.reset();
  }
  // Until the join below, `gain_map` belongs to the reader thread and must not be touched here.
  auto base = decompress_jpeg_scaled(bytes, call.target, poll);
  if (reader)
    reader->join();
  else if (base)
    read();  // no thread to be had: read it here
  // A missing gain map is no error: the base picture is returned alone.
  if (!base || !gain_map) return base;
  base->half_plane = build_gain_map_plane(*base, *gain_map, bytes, context.settings);
  return base;
}

// The table's length depends on its own first 16 bytes, so it is checked twice: room for the
// counts, then for the symbols they add up to. Counts totalling 12 give a view of 28 bytes.
std::optional<std::span<const uint8_t>> read_jpeg_huffman_table(std::span<const uint8_t> file, uint64_t offset) {
  const uint64_t len = file.size();
  if (offset > UINT64_MAX - 16 || offset + 16 > len) return std::nullopt;
  uint64_t n = 0;
  for (size_t i = 0; i < 16; ++i) n += file[size_t(offset) + i];
  const uint64_t end = offset + 16 + n;  // no overflow: offset + 16 <= len, n <= 4080
  if (end < offset || end > len) return std::nullopt;
  return file.subspan(size_t(offset), size_t(16 + n));
}

std::optional<std::span<const uint8_t>> read_jpeg_quant_table(std::span<const uint8_t> file, uint64_t offset) {
  // The first test keeps offset + 64 from wrapping round to a small number that would pass the
  // second.
  if (offset > UINT64_MAX - 64 || offset + 64 > file.size()) return std::nullopt;
  return file.subspan(size_t(offset), 64);
}

namespace {

// The APP2 "ICC_PROFILE" chunks in sequence-number order (a stable sort, so
// repeated numbers keep their file order), each less its two-byte header.
std::optional<std::vector<uint8_t>> jpeg_icc(std::span<const uint8_t> file, uint64_t) {
  std::vector<std::span<const uint8_t>> chunks;
  // Chunks with nothing after their two-byte header are dropped, which also makes the reads of
  // a[0] and c.begin() + 2 below valid.
  for (std::span<const uint8_t> payload : jpeg_find_segments(file, kJpegApp2, kJpegIccId))
    if (payload.size() >= 3) chunks.push_back(payload);
  if (chunks.empty()) return std::nullopt;
  std::stable_sort(chunks.begin(), chunks.end(), [](auto a, auto b) { return a[0] < b[0]; });
  std::vector<uint8_t> profile;
  for (std::span<const uint8_t> c : chunks) profile.insert(profile.end(), c.begin() + 2, c.end());
  return profile;
}

// The first APP1 "Exif" segment.
std::optional<std::span<const uint8_t>> jpeg_exif_block(std::span<const uint8_t> file) {
  const auto segments = jpeg_find_segments(file, kJpegApp1, kJpegExifId);
  if (segments.empty()) return std::nullopt;
  return segments.front();
}

}  // namespace

// Being constinit, the row is filled in before any dynamic initialisation runs, so other static
// objects may read it while they are being set up.
constinit const FormatRow kJpegRow{.format = ImageFormat::Jpeg,
                                   .checks_own_size = true,
                                   .probe = probe_jpeg,
                                   .decode = decode_jpeg,
                                   .region = RegionRoute::Jpeg,
                                   .icc = jpeg_icc,
                                   .exif = jpeg_exif_block,
                                   .hdr_kind = jpeg_hdr_kind,
                                   .exif_in_info = true};

}  // namespace velk::image
