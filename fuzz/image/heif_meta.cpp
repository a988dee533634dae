// The HEIF meta box and its readers on arbitrary bytes.
#include <cstdlib>

#include "image/decode/heif_meta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::image;
  const std::span<const uint8_t> file(data, size);
  auto meta = parse_heif_meta(file);
  (void)heif_transfer_characteristics(file);
  (void)parse_hvcc(file);
  (void)parse_avcc(file);
  if (!meta) {
    if (!meta.error().text.starts_with("HEIC: ")) std::abort();
    return 0;
  }
  if (meta->derivation_path.size() > size_t(kMaxIdenChain)) std::abort();
  for (const auto& [id, list] : meta->associations) (void)list;
  (void)heif_item_properties(*meta);
  // Every payload a property keeps lies inside the file.
  for (const auto& p : meta->properties) {
    std::span<const uint8_t> kept;
    if (auto* h = std::get_if<HevcConfigProperty>(&p)) kept = h->payload;
    if (auto* i = std::get_if<IccColour>(&p)) kept = i->profile;
    if (!kept.empty() && (kept.data() < data || kept.data() + kept.size() > data + size)) std::abort();
  }
  return 0;
}
