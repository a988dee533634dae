/*
 * Connects the BPG parser and decoder to the format registry. The row points to thin adapters that
 * reduce registry calls to a file span; ICC and EXIF lookups both search the extension records.
 */
#include "image/decode/bpg.h"

#include "image/decode/bpg_header.h"
#include "image/decode/bpg_picture.h"
#include "image/decode/exif_orientation.h"

namespace velk::image {
namespace {

using Span = std::span<const uint8_t>;

std::optional<std::vector<uint8_t>> bpg_icc(Span file, uint64_t) {
  const auto profile = bpg_find_extension(file, kBpgExtensionIcc);
  if (!profile) return std::nullopt;
  // Copied, because the span from the lookup views the file's bytes.
  return std::vector<uint8_t>(profile->begin(), profile->end());
}

std::optional<Span> bpg_exif(Span file) {
  const auto exif = bpg_find_extension(file, kBpgExtensionExif);
  if (!exif) return std::nullopt;
  return exif_without_prefix(*exif);
}

Result<DecodedImage, ImageError> decode_bpg_row(Span bytes, const DecodeCall&) { return decode_bpg(bytes); }

}  // namespace

Result<StoredSize, ImageError> probe_bpg(Span bytes, uint64_t) {
  VELK_TRY_ASSIGN(const BpgHeader h, parse_bpg_header(bytes));
  // The size comes from the header alone, without decoding a picture.
  return StoredSize{h.width, h.height};
}

constinit const FormatRow kBpgRow{.format = ImageFormat::Bpg, .probe = probe_bpg, .decode = decode_bpg_row, .icc = bpg_icc, .exif = bpg_exif};

}  // namespace velk::image
