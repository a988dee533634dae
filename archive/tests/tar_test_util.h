// Hand-built tar blocks for the tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/open.h"
#include "archive/tar.h"

namespace velk::archive::test {

// Fields of one header to build. Mode and mtime are raw text, so a test can put in values that do
// not parse. A size of 0 lets add_member fill in the real length.
struct TarHeader {
  std::string name;
  char type = '0';
  uint64_t size = 0;
  std::string link;
  std::string prefix;
  bool ustar = true;
  std::string mode = "0000644";
  std::string mtime = "00000000000";
};

// Copies the text without a terminator or bounds check, so it must fit in the block. The zeros
// already there end shorter fields.
inline void put(std::vector<uint8_t>& block, size_t at, const std::string& text) {
  std::copy(text.begin(), text.end(), block.begin() + static_cast<std::ptrdiff_t>(at));
}

// One header block with its checksum as six octal digits, NUL and blank.
inline std::vector<uint8_t> tar_header(const TarHeader& h) {
  std::vector<uint8_t> b(512, 0);
  put(b, 0, h.name.substr(0, 100));
  put(b, 100, h.mode);
  char size[16];
  // Pads to 11 octal digits, enough for sizes below 8 GiB.
  std::snprintf(size, sizeof size, "%011llo", static_cast<unsigned long long>(h.size));
  put(b, 124, size);
  put(b, 136, h.mtime);
  b[156] = static_cast<uint8_t>(h.type);
  put(b, 157, h.link.substr(0, 100));
  if (h.ustar) {
    // The literal is split because "\000" would be read as a single octal escape. The length of 8
    // keeps the NUL between the magic and the version.
    put(b, 257, std::string("ustar\0" "00", 8));
    put(b, 345, h.prefix.substr(0, 155));
  }
  // The checksum counts its own field as blanks, so they must be in place before the sum.
  put(b, 148, "        ");
  unsigned sum = 0;
  for (uint8_t c : b) sum += c;
  char chk[8];
  // Six digits always suffice: 512 bytes of 255 add up to 130,560, octal 377000.
  std::snprintf(chk, sizeof chk, "%06o", sum);
  put(b, 148, std::string(chk, 6) + std::string("\0 ", 2));
  return b;
}

inline void append_padded(std::vector<uint8_t>& out, const std::string& data) {
  out.insert(out.end(), data.begin(), data.end());
  // Rounds the total size up, so out must already end on a block boundary. 700 bytes become 1024,
  // and empty data adds nothing.
  out.resize((out.size() + 511) / 512 * 512, 0);
}

// A member: header then its data.
inline void add_member(std::vector<uint8_t>& out, TarHeader h, const std::string& data) {
  // A nonzero size is kept even if it disagrees with the data, which is how tests declare
  // truncated members.
  if (h.size == 0) h.size = data.size();
  const auto header = tar_header(h);
  out.insert(out.end(), header.begin(), header.end());
  append_padded(out, data);
}

// A pax record "length key=value\n" with its length worked out.
inline std::string pax_record(const std::string& key, const std::string& value) {
  const std::string body = " " + key + "=" + value + "\n";
  // The length counts its own digits, so it is searched for upwards. " comment=ignored\n" is 17
  // bytes; 18 fails, and 19 works as 2 + 17.
  size_t n = body.size() + 1;
  while (std::to_string(n).size() + body.size() != n) ++n;
  return std::to_string(n) + body;
}

inline void end_tar(std::vector<uint8_t>& out) { out.resize(out.size() + 1024, 0); }

// Calls list_tar directly, so names and kinds are seen before finish_archive changes them.
inline Result<Listing, ArchiveError> list_bytes(const std::vector<uint8_t>& bytes, ArchiveOptions options = {}) {
  auto source = std::make_shared<ArchiveSource>("t.tar", "t.tar", std::move(options), 0);
  return list_tar(*source, SourceReader::memory(bytes));
}

// An Archive over bytes in memory, as a nested entry is opened.
inline Result<Archive, ArchiveError> open_bytes(const std::vector<uint8_t>& bytes, ArchiveOptions options = {}) {
  auto source = std::make_shared<ArchiveSource>("mem", "mem", std::move(options), 0);
  auto listing = open_source(source, SourceReader::memory(bytes));
  if (!listing) return Err(std::move(listing).error());
  return finish_archive(source, std::move(*listing), {"mem"}, std::nullopt, bytes.size());
}

inline std::string tar_fixture(const std::string& name) {
  // Without the variable the path points to a folder whose name tells why opening failed.
  const char* dir = std::getenv("VELK_FIXTURES_TAR_FIXTURES");
  return std::string(dir ? dir : "fixtures-not-made") + "/" + name;
}

}  // namespace velk::archive::test
