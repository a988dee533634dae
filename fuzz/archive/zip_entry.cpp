// Entry decoding: the first byte picks a method (Deflate64 among them) and
// an encryption; the rest is the entry's stored data inside a well-formed
// zip. Reading runs to the end or to a cap: no crash, no hang.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/tests/zip_test_writer.h"

using namespace velk::archive;
using namespace velk::archive::testing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const uint16_t kMethods[] = {0, 8, 9, 12, 14, 20, 93, 95, 98, 99};
  const uint8_t pick = data[0];
  TestEntry e;
  e.name = bytes_of("entry.bin");
  e.data.assign(data + 1, data + size);
  e.method = kMethods[(pick & 0x0F) % 10];
  e.size = 1u << 16;
  e.flags = (pick & 0x10) ? 2 : 0;  // LZMA end marker
  if (pick & 0x20) e.flags |= 1;    // ZipCrypto, or AES with the field below
  if (pick & 0x40) {
    Bytes aes;
    put16(aes, (pick & 0x80) ? 2 : 1);
    aes.push_back('A');
    aes.push_back('E');
    aes.push_back(uint8_t(1 + pick % 3));
    put16(aes, 8);
    e.extra = extra_field(0x9901, aes);
  }
  TestZip z;
  z.entries.push_back(e);
  ArchiveOptions options;
  options.password_source = std::make_shared<ListPasswords>(std::vector<std::string>{"pw"});
  auto a = open_bytes(z.build(), options);
  if (!a) return 0;
  auto r = open_entry(*a, 0);
  if (!r) return 0;
  std::vector<uint8_t> buf(65536);
  for (size_t total = 0; total < (1u << 20);) {
    auto got = (*r)->read(buf);
    if (!got || *got == 0) break;
    total += *got;
  }
  return 0;
}
