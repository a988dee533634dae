#include "image/decode/psd.h"

#include "image/decode/exif_orientation.h"
#include "image/decode/psd_header.h"
#include "image/decode/psd_resources.h"

namespace velk::image {
namespace {

using Span = std::span<const uint8_t>;

std::optional<Span> psd_resource(Span file, uint16_t id) {
  const auto resources = psd_image_resources(file);
  if (!resources) return std::nullopt;
  return psd_find_resource(*resources, id);
}

std::optional<std::vector<uint8_t>> psd_icc(Span file, uint64_t) {
  const auto profile = psd_resource(file, psd_resource::kIccProfile);
  if (!profile) return std::nullopt;
  return std::vector<uint8_t>(profile->begin(), profile->end());
}

std::optional<Span> psd_exif(Span file) {
  const auto exif = psd_resource(file, psd_resource::kExif);
  if (!exif) return std::nullopt;
  return exif_without_prefix(*exif);
}

}  // namespace

Result<StoredSize, ImageError> probe_psd(Span bytes, uint64_t) {
  ByteReader r(bytes);
  auto h = parse_psd_header(r);
  if (!h) return Err(std::move(h).error());
  return StoredSize{h->width, h->height};
}

constinit const FormatRow kPsdRow{.format = ImageFormat::Psd,
                                  .checks_own_size = true,
                                  .probe = probe_psd,
                                  .region = RegionRoute::Canvas,
                                  .icc = psd_icc,
                                  .exif = psd_exif};

}  // namespace velk::image
