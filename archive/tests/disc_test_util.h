// Helpers of the disc-image tests: fixture images, listings and reading.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "archive/internal/disc_backend.h"

namespace velk::archive::test {

inline std::string fixture(const std::string& name) {
  const char* dir = std::getenv("VELK_FIXTURES_DISC_IMAGES");
  return std::string(dir ? dir : "") + "/" + name;
}

inline std::shared_ptr<const DiscSource> open_fixture(const std::string& name) {
  auto source = open_disc_file(fixture(name));
  if (!source) ADD_FAILURE() << name << ": " << source.error().message();
  return source ? *source : std::make_shared<MemoryDiscSource>(std::vector<uint8_t>{});
}

inline std::vector<uint8_t> load_fixture(const std::string& name) {
  auto source = open_fixture(name);
  std::vector<uint8_t> bytes(static_cast<size_t>(source->size()));
  EXPECT_TRUE(read_exact(*source, 0, bytes));
  return bytes;
}

inline std::shared_ptr<const DiscSource> memory(std::vector<uint8_t> bytes) {
  return std::make_shared<MemoryDiscSource>(std::move(bytes));
}

inline std::map<std::string, const DiscEntry*> by_name(const DiscListing& listing) {
  std::map<std::string, const DiscEntry*> out;
  for (const DiscEntry& e : listing.entries) out[e.name] = &e;
  return out;
}

inline std::vector<std::string> names(const DiscListing& listing) {
  std::vector<std::string> out;
  for (const DiscEntry& e : listing.entries) out.push_back(e.name);
  return out;
}

// The whole data of an entry, read in small chunks so that pieces are crossed.
inline DiscResult<std::vector<uint8_t>> read_all(const DiscListing& listing, const DiscEntry& entry) {
  auto reader = listing.backend->open_entry(entry);
  if (!reader) return Err(std::move(reader).error());
  std::vector<uint8_t> out;
  uint8_t chunk[777];
  for (;;) {
    auto n = (*reader)->read(chunk);
    if (!n) return Err(std::move(n).error());
    if (*n == 0) return out;
    out.insert(out.end(), chunk, chunk + *n);
  }
}

inline std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The bytes of the fixtures' big.bin.
inline std::vector<uint8_t> big_pattern() {
  std::vector<uint8_t> out(5000);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7 + 3);
  return out;
}

}  // namespace velk::archive::test
