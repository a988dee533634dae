// Descriptors and tagged-block runs of PSD layers on arbitrary bytes: the
// reader, its depth bound and every lookup made in a parsed tree.
#include "image/decode/psd_descriptor.h"
#include "image/decode/psd_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::image;
  const std::span<const uint8_t> bytes(data, size);
  velk::ByteReader r(bytes);
  if (const auto d = read_descriptor(r)) {
    (void)effects_enabled(*d);
    (void)descriptor_number(d->items, "Angl");
    (void)descriptor_reverse_flag(d->items);
    (void)descriptor_use_legacy(d->items);
    for (const auto& item : d->items) (void)descriptor_color(item.value);
  }
  for (bool psb : {false, true}) {
    (void)psd_find_layer_info(bytes, psb, "lsct", "lsdk");
    (void)psd_find_layer_info(bytes, psb, "Lr16", "Lr32");
  }
  return 0;
}
