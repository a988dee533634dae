// The input of the disc-image fuzz targets. Disc structures sit tens or
// hundreds of KiB into an image, so an input that starts with "VSI1" is a
// sparse image: a u32 size (at most 2 MiB), then records of u32 offset,
// u16 length and that many bytes, laid over zeros. Any other input is the
// image itself.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "archive/archive.h"

namespace velk::archive::fuzz {

// The image of one input. The buffer is reused from run to run (the previous
// run's sources are gone by then), which spares the page faults of a fresh
// allocation of up to 2 MiB each time.
inline std::shared_ptr<const std::vector<uint8_t>> disc_image(const uint8_t* data, size_t size) {
  static const auto buffer = std::make_shared<std::vector<uint8_t>>();
  std::vector<uint8_t>& image = *buffer;
  if (size < 8 || std::memcmp(data, "VSI1", 4) != 0) {
    image.assign(data, data + size);
    return buffer;
  }
  auto u32 = [&](size_t at) {
    return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 | uint32_t(data[at + 3]) << 24;
  };
  image.assign(std::min<uint32_t>(u32(4), 2u << 20), 0);
  for (size_t pos = 8; pos + 6 <= size;) {
    const uint64_t offset = u32(pos);
    const size_t length = std::min<size_t>(data[pos + 4] | data[pos + 5] << 8, size - pos - 6);
    const uint8_t* bytes = data + pos + 6;
    pos += 6 + length;
    if (offset >= image.size()) continue;
    std::memcpy(image.data() + offset, bytes, std::min<uint64_t>(length, image.size() - offset));
  }
  return buffer;
}

inline ArchiveOptions fuzz_options() {
  ArchiveOptions options;
  options.max_entries = 20'000;
  return options;
}

// Reads every listed entry, at most `budget` bytes in all.
inline void read_entries(const Listing& listing, uint64_t budget = 1u << 20) {
  std::vector<uint8_t> buffer(65536);
  for (const ArchiveEntry& entry : listing.entries) {
    auto stream = listing.backend->open_entry(entry);
    if (!stream) continue;
    uint64_t total = 0;
    for (;;) {
      if (budget == 0) return;
      auto n = (*stream)->read(std::span(buffer).first(std::min<uint64_t>(buffer.size(), budget)));
      if (!n || *n == 0) break;
      total += *n;
      if (total > entry.size.value_or(0)) std::abort();  // more data than declared
      budget -= *n;
    }
  }
}

}  // namespace velk::archive::fuzz
