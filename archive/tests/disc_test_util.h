// Helpers of the disc-image tests: fixture images, listings and reading.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/internal/disc_backend.h"
#include "archive/volume.h"

namespace velk::archive::disc_test {

// An unset variable gives a path at the root, such as "/plain.iso", and opening it then fails the
// test through open_fixture.
inline std::string fixture(const std::string& name) {
  const char* dir = std::getenv("VELK_FIXTURES_DISC_IMAGES");
  return std::string(dir ? dir : "") + "/" + name;
}

// A failed open is recorded as a test failure, but the caller gets an empty source, not null, so
// it can go on without a null check.
inline std::shared_ptr<const SourceReader> open_fixture(const std::string& name) {
  const std::string path = fixture(name);
  auto parts = open_volume_parts(std::span<const std::string>(&path, 1));
  if (!parts) {
    ADD_FAILURE() << name << ": " << parts.error().message();
    return SourceReader::memory(std::vector<uint8_t>{});
  }
  return volume_source(std::move(*parts));
}

// A failed read fails the test but does not stop it; the buffer is returned at full size either
// way.
inline std::vector<uint8_t> load_fixture(const std::string& name) {
  auto source = open_fixture(name);
  std::vector<uint8_t> bytes(static_cast<size_t>(source->total_len()));
  EXPECT_TRUE(read_image(*source, 0, bytes));
  return bytes;
}

inline std::shared_ptr<const SourceReader> memory(std::vector<uint8_t> bytes) {
  return SourceReader::memory(std::move(bytes));
}

inline std::shared_ptr<ArchiveSource> source_with(ArchiveOptions options = {}) {
  return std::make_shared<ArchiveSource>("image", "image", std::move(options), 0);
}

// The map points into listing.entries, so the listing must outlive it and its entries must not be
// moved. Of entries with equal names the last one wins.
inline std::map<std::string, const ArchiveEntry*> by_name(const Listing& listing) {
  std::map<std::string, const ArchiveEntry*> out;
  for (const ArchiveEntry& e : listing.entries) out[e.name] = &e;
  return out;
}

// Keeps table order and repeated names, which by_name loses.
inline std::vector<std::string> names(const Listing& listing) {
  std::vector<std::string> out;
  for (const ArchiveEntry& e : listing.entries) out.push_back(e.name);
  return out;
}

// The whole data of a stream, read in small chunks so that pieces are crossed.
inline Result<std::vector<uint8_t>, ArchiveError> read_stream(ReadStream& stream) {
  std::vector<uint8_t> out;
  uint8_t chunk[777];
  for (;;) {
    auto n = stream.read(chunk);
    if (!n) return Err(error_from_io(std::move(n).error()));
    // A read of 0 bytes is the end of the stream, not an error.
    if (*n == 0) return out;
    out.insert(out.end(), chunk, chunk + *n);
  }
}

// The entry must come from this same listing, whose backend opens it.
inline Result<std::vector<uint8_t>, ArchiveError> read_all(const Listing& listing, const ArchiveEntry& entry) {
  auto stream = listing.backend->open_entry(entry);
  if (!stream) return Err(std::move(stream).error());
  return read_stream(**stream);
}

inline std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The bytes of the fixtures' big.bin.
inline std::vector<uint8_t> big_pattern() {
  std::vector<uint8_t> out(5000);
  // The values start 3, 10, 17 and wrap at 256. At 5000 bytes the file spans three 2048-byte
  // sectors, so reading it crosses sector boundaries.
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7 + 3);
  return out;
}

}  // namespace velk::archive::disc_test
