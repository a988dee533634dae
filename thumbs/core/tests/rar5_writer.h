// A small RAR5 writer for tests: stored (uncompressed) files with their CRC,
// no other features. The format: the signature, then headers of CRC32, size,
// type and flags as variable-length integers, each file's data after its
// header, and an end-of-archive header.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/crc32.h"

namespace velk::thumbs::test {

inline void put_vint(std::vector<uint8_t>& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(uint8_t(v | 0x80));
    v >>= 7;
  }
  out.push_back(uint8_t(v));
}

inline void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// One header: CRC32 of what follows it, the size, then `body` (type onwards).
inline void put_header(std::vector<uint8_t>& out, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> sized;
  put_vint(sized, body.size());
  sized.insert(sized.end(), body.begin(), body.end());
  put_u32(out, archive::crc32(sized));
  out.insert(out.end(), sized.begin(), sized.end());
}

struct Rar5File {
  std::string name;
  std::vector<uint8_t> data;
};

inline std::vector<uint8_t> stored_rar5(const std::vector<Rar5File>& files) {
  std::vector<uint8_t> out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
  put_header(out, {1, 0, 0});  // main header: type 1, no flags, archive flags 0
  for (const Rar5File& f : files) {
    std::vector<uint8_t> body;
    put_vint(body, 2);            // file header
    put_vint(body, 0x02);         // a data area follows
    put_vint(body, f.data.size());
    put_vint(body, 0x04);         // file flags: CRC32 present
    put_vint(body, f.data.size());
    put_vint(body, 0x20);         // attributes: archive
    put_u32(body, archive::crc32(f.data));
    put_vint(body, 0);            // compression: version 0, stored
    put_vint(body, 0);            // host: Windows
    put_vint(body, f.name.size());
    body.insert(body.end(), f.name.begin(), f.name.end());
    put_header(out, body);
    out.insert(out.end(), f.data.begin(), f.data.end());
  }
  put_header(out, {5, 0, 0});  // end of archive
  return out;
}

}  // namespace velk::thumbs::test
