/*
 * Gathers what the bytes of an image file tell without a full decode: the probed size if asked
 * for, the detected format, then whatever HDR and animation readers that format's row supplies.
 * The detected format also steers info_exif_block, so detection has to come before the EXIF step.
 * A step that yields nothing leaves its field unset.
 */
#include "image/image_facts.h"

#include "image/decode/exif_info.h"
#include "image/decode/registry.h"
#include "kit/core/byte_reader.h"

namespace velk::image {
namespace image_facts_detail {

// "II", 42 or "MM", 42 in that byte order.
bool is_tiff_header(std::span<const uint8_t> bytes) {
  return has_at(bytes, 0, std::string_view("II\x2a\x00", 4)) || has_at(bytes, 0, std::string_view("MM\x00\x2a", 4));
}

}  // namespace image_facts_detail

std::optional<std::span<const uint8_t>> info_exif_block(std::span<const uint8_t> bytes, ImageFormat format) {
  std::optional<std::span<const uint8_t>> block;
  if (format != ImageFormat::None && format_row(format).exif_in_info) {
    block = format_row(format).exif(bytes);
  } else if (image_facts_detail::is_tiff_header(bytes)) {
    block = bytes;
  }
  // A block from a format's row must pass the same header test as a bare TIFF file. That lets
  // image_facts take the byte order from its first byte: 'M' for big-endian, otherwise 'I'.
  if (!block || block->size() < 4 || !image_facts_detail::is_tiff_header(*block)) return std::nullopt;
  return block;
}

ImageFacts image_facts(std::span<const uint8_t> bytes, const DecodeOptions& hint, bool probe_size) {
  ImageFacts facts;
  if (probe_size) {
    auto probed = probe_image(bytes, hint);
    if (probed) facts.size = *probed;
  }
  facts.format = detect_image_format(bytes);
  if (facts.format != ImageFormat::None && facts.format != ImageFormat::SystemDecoded) {
    const FormatRow& row = format_row(facts.format);
    if (row.hdr_kind) facts.hdr = row.hdr_kind(bytes);
    if (row.animation_figures) facts.animation = row.animation_figures(bytes);
  }
  if (const auto block = info_exif_block(bytes, facts.format))
    facts.exif = parse_exif_info(ExifView{*block, (*block)[0] == 'M'});
  return facts;
}

}  // namespace velk::image
