#include "image/decode/bpg.h"

#include "image/decode/bpg_header.h"
#include "image/decode/exif_orientation.h"

namespace velk::image {
namespace {

using Span = std::span<const uint8_t>;

std::optional<std::vector<uint8_t>> bpg_icc(Span file, uint64_t) {
  const auto profile = bpg_find_extension(file, kBpgExtensionIcc);
  if (!profile) return std::nullopt;
  return std::vector<uint8_t>(profile->begin(), profile->end());
}

std::optional<Span> bpg_exif(Span file) {
  const auto exif = bpg_find_extension(file, kBpgExtensionExif);
  if (!exif) return std::nullopt;
  return exif_without_prefix(*exif);
}

}  // namespace

Result<StoredSize, ImageError> probe_bpg(Span bytes, uint64_t) {
  VELK_TRY_ASSIGN(const BpgHeader h, parse_bpg_header(bytes));
  return StoredSize{h.width, h.height};
}

constinit const FormatRow kBpgRow{.format = ImageFormat::Bpg, .probe = probe_bpg, .icc = bpg_icc, .exif = bpg_exif};

}  // namespace velk::image
