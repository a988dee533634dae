#include "archive/sfx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "archive/crc32.h"
#include "archive/tests/test_files.h"
#include "archive/volume.h"

namespace velk::archive {
namespace sfx_test {

using Bytes = std::vector<uint8_t>;

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void put_u16(Bytes& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void put_u32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void put_u64(Bytes& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A small PE image: the PE header at 0x40, no optional header, sections
// whose raw data end at 0x400.
Bytes pe_image(uint16_t sections = 2, const char* signature = "PE\0\0") {
  Bytes b(0x400, 0);
  b[0] = 'M', b[1] = 'Z';
  put_u32(b, 0x3C, 0x40);
  std::memcpy(&b[0x40], signature, 4);
  put_u16(b, 0x40 + 6, sections);
  put_u16(b, 0x40 + 20, 0);
  for (uint16_t i = 0; i < std::min<uint16_t>(sections, 2); ++i) {
    const size_t s = 0x40 + 24 + size_t{40} * i;
    put_u32(b, s + 16, 0x100 + 0x100 * i);  // SizeOfRawData
    put_u32(b, s + 20, 0x200);              // PointerToRawData: the second ends at 0x400
  }
  return b;
}

// A 7z signature header announcing a next header of `size` bytes right
// after it, followed by those bytes.
Bytes seven_zip(uint64_t next_size = 16, bool good_crc = true) {
  Bytes b(32 + next_size, 0xEE);
  const uint8_t sig[] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0x00, 0x04};
  std::copy(std::begin(sig), std::end(sig), b.begin());
  put_u64(b, 12, 0);
  put_u64(b, 20, next_size);
  put_u32(b, 28, 0x12345678);
  put_u32(b, 8, crc32(std::span<const uint8_t>(b).subspan(12, 20)) ^ (good_crc ? 0 : 1));
  return b;
}

// The marker block and archive header of a RAR 1.5-4 archive.
Bytes rar4() {
  Bytes b = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00, 0, 0, 0x73, 0x00, 0x00, 13, 0, 0, 0, 0, 0, 0, 0};
  put_u16(b, 7, uint16_t(crc32(std::span<const uint8_t>(b).subspan(9, 11))));
  return b + Bytes(8, 0);
}

// The signature and main header of a RAR 5 archive.
Bytes rar5() {
  Bytes b = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00, 0, 0, 0, 0, 3, 1, 0, 0};
  put_u32(b, 8, crc32(std::span<const uint8_t>(b).subspan(12, 4)));
  return b;
}

SfxPayload find(const Bytes& bytes) {
  const auto source = SourceReader::memory(bytes);
  return find_sfx_payload(*source, std::span<const uint8_t>(bytes).first(std::min<size_t>(bytes.size(), 65536)));
}

void expect(const SfxPayload& got, SfxKind kind, uint64_t offset = 0) {
  EXPECT_EQ(got.kind, kind);
  if (kind != SfxKind::None) {
    EXPECT_EQ(got.offset, offset);
  }
}

TEST(SfxSearch, PayloadsAfterASmallImage) {
  expect(find(pe_image() + seven_zip()), SfxKind::SevenZip, 0x400);
  expect(find(pe_image() + Bytes(100, 0) + rar4()), SfxKind::Rar, 0x400 + 100);
  expect(find(pe_image() + Bytes(7, 'x') + rar5()), SfxKind::Rar, 0x400 + 7);
  // A bad 7z header in front is passed over; the RAR archive behind it counts.
  expect(find(pe_image() + seven_zip(16, false) + rar5()), SfxKind::Rar, 0x400 + 48);
}

TEST(SfxSearch, WhatIsNoExecutableOrNoPayload) {
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"no sections", pe_image(0) + seven_zip()},
      {"97 sections", pe_image(97) + seven_zip()},
      {"not a PE signature", pe_image(2, "PE\0\1") + seven_zip()},
      {"fewer than 64 bytes", Bytes{'M', 'Z'} + Bytes(40, 0)},
      {"no MZ", Bytes{'Z', 'M'} + Bytes(0x3FE, 0) + seven_zip()},
      {"image longer than the file",
       [] {
         Bytes b = pe_image();
         b.resize(0x3F0);
         return b;
       }()},
      {"next header cut off",
       [] {
         Bytes b = pe_image() + seven_zip(100);
         b.resize(b.size() - 1);
         return b;
       }()},
      {"nothing appended", pe_image()},
      {"RAR 4 header with a bad CRC",
       [] {
         Bytes r = rar4();
         r[9 + 3] ^= 1;
         return pe_image() + r;
       }()},
      {"RAR 5 header larger than the window",
       [] {
         Bytes r = rar5();
         r[12] = 0x7F;
         put_u32(r, 8, crc32(std::span<const uint8_t>(r).subspan(12, 4)));
         return pe_image() + r;
       }()},
  };
  for (const auto& c : cases) expect(find(c.bytes), SfxKind::None), (void)c.what;
}

class SfxRealExecutable : public ::testing::Test {
 protected:
  void SetUp() override {
    stub_ = test::read_all(test::fixture("stub.dll"));
    payload_ = test::read_all(test::fixture("payload.7z"));
    ASSERT_GT(stub_.size(), 4096u) << "the fixtures are missing";
    ASSERT_GT(payload_.size(), 32u);
  }
  Bytes stub_, payload_;
};

TEST_F(SfxRealExecutable, FindsThePayloadAtTheEndOfTheImage) {
  expect(find(stub_ + payload_), SfxKind::SevenZip, stub_.size());
  EXPECT_EQ(find(stub_).kind, SfxKind::None);

  // The same through a file, as an opened volume.
  auto parts = open_volume_parts(std::vector<std::string>{test::fixture("sfx.exe")});
  ASSERT_TRUE(parts.ok());
  const auto source = volume_source(std::move(*parts));
  Bytes prefix(65536);
  auto n = read_full_at(*source, prefix, 0);
  ASSERT_TRUE(n.ok());
  prefix.resize(*n);
  expect(find_sfx_payload(*source, prefix), SfxKind::SevenZip, stub_.size());
}

TEST_F(SfxRealExecutable, SearchesOnlyTheFirstMebibyte) {
  // The last offset of the window at which a signature header still fits in
  // its six bytes, and one byte further.
  const size_t last = kSfxSearchWindow - 6;
  expect(find(stub_ + Bytes(last, 0) + payload_), SfxKind::SevenZip, stub_.size() + last);
  EXPECT_EQ(find(stub_ + Bytes(last + 1, 0) + payload_).kind, SfxKind::None);
  EXPECT_EQ(find(stub_ + Bytes(kSfxSearchWindow + 1000, 0) + payload_).kind, SfxKind::None);
}

TEST_F(SfxRealExecutable, SkipsAFakeSignatureWithABadCrc) {
  // The signature bytes as they appear inside a program's own strings.
  Bytes fake = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0, 4};
  fake.resize(40, 'A');
  expect(find(stub_ + fake + payload_), SfxKind::SevenZip, stub_.size() + fake.size());
}

}  // namespace sfx_test
}  // namespace velk::archive
