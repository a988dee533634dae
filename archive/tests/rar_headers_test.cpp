// The RAR structures the libarchive layer reads itself: main and end
// headers, file headers, and the names of following volumes.
#include "archive/internal/rar_headers.h"

#include <gtest/gtest.h>

#include "archive/crc32.h"
#include "archive/rar_library.h"

namespace velk::archive::rar_headers {
namespace rar_headers_test {

TEST(RarVolumeNames, NextVolume) {
  struct Case {
    const char* path;
    bool new_numbering;
    const char* next;
  };
  const Case cases[] = {
      {"/b/Book.part1.rar", true, "/b/Book.part2.rar"},
      {"/b/Book.part09.rar", true, "/b/Book.part10.rar"},
      {"/b/Book.part9.rar", true, "/b/Book.part10.rar"},
      {"/b/Book.part99.CBR", true, "/b/Book.part100.CBR"},
      {"/b/Book.rar", false, "/b/Book.r00"},
      {"/b/Book.RAR", false, "/b/Book.R00"},
      {"/b/Book.r00", false, "/b/Book.r01"},
      {"/b/Book.r99", false, "/b/Book.s00"},
      {"/b/Book", false, "/b/Book.r00"},
      {"/v1.2/Book.rar", false, "/v1.2/Book.r00"},
      {"/b/NoDigits.rar", true, "/b/NoDigits.r00"},
  };
  for (const Case& c : cases) EXPECT_EQ(next_volume_name(c.path, c.new_numbering), c.next) << c.path;
}

std::vector<uint8_t> end4(uint16_t flags) {
  std::vector<uint8_t> h = {0, 0, 0x7B, uint8_t(flags), uint8_t(flags >> 8), 7, 0};
  const uint32_t crc = crc32(std::span(h).subspan(2));
  h[0] = uint8_t(crc);
  h[1] = uint8_t(crc >> 8);
  return h;
}

std::vector<uint8_t> end5(uint8_t end_flags) {
  std::vector<uint8_t> body = {5, 0, end_flags};  // type, header flags, end flags
  std::vector<uint8_t> h = {0, 0, 0, 0, uint8_t(body.size())};
  h.insert(h.end(), body.begin(), body.end());
  const uint32_t crc = crc32(std::span(h).subspan(4));
  for (int i = 0; i < 4; ++i) h[size_t(i)] = uint8_t(crc >> (8 * i));
  return h;
}

TEST(RarEndHeader, TellsWhetherAVolumeFollows) {
  std::vector<uint8_t> tail(40, 0xAA);
  auto with = [&](std::vector<uint8_t> end) {
    std::vector<uint8_t> t = tail;
    t.insert(t.end(), end.begin(), end.end());
    return t;
  };
  EXPECT_EQ(end_header_continues(with(end4(0x0001)), 4), true);
  EXPECT_EQ(end_header_continues(with(end4(0x0000)), 4), false);
  EXPECT_EQ(end_header_continues(with(end5(0x01)), 5), true);
  EXPECT_EQ(end_header_continues(with(end5(0x00)), 5), false);
  auto damaged = with(end5(0x01));
  damaged.back() ^= 0x10;
  EXPECT_EQ(end_header_continues(damaged, 5), std::nullopt) << "a CRC that does not match";
  EXPECT_EQ(end_header_continues(tail, 4), std::nullopt);
  EXPECT_EQ(end_header_continues({}, 5), std::nullopt);
}

TEST(RarMainHeader, FlagsOfBothFormats) {
  const std::vector<uint8_t> rar4 = {'R', 'a', 'r', '!', 0x1A, 7, 0, 0, 0, 0x73, 0x19, 0x01, 13, 0};
  auto h4 = parse_main_header(rar4);
  ASSERT_TRUE(h4);
  EXPECT_EQ(h4->version, 4);
  EXPECT_EQ(h4->flags, ROADF_VOLUME | ROADF_SOLID | ROADF_NEWNUMBERING | ROADF_FIRSTVOLUME);
  // RAR 5: a main header with the volume and solid flags, not the first volume.
  const std::vector<uint8_t> rar5 = {'R', 'a', 'r', '!', 0x1A, 7, 1, 0, 0, 0, 0, 0, 4, 1, 0, 0x07, 2};
  auto h5 = parse_main_header(rar5);
  ASSERT_TRUE(h5);
  EXPECT_EQ(h5->version, 5);
  EXPECT_EQ(h5->flags, ROADF_VOLUME | ROADF_NEWNUMBERING | ROADF_SOLID);
  const std::vector<uint8_t> crypt = {'R', 'a', 'r', '!', 0x1A, 7, 1, 0, 0, 0, 0, 0, 2, 4, 0};
  EXPECT_EQ(parse_main_header(crypt)->flags, ROADF_ENCHEADERS);
  EXPECT_FALSE(parse_main_header(std::vector<uint8_t>{'R', 'a', 'r', '!', 0x1A, 7, 1, 0, 0xFF}));
  EXPECT_FALSE(parse_main_header(std::vector<uint8_t>{'P', 'K', 3, 4}));
}

TEST(RarFileHeaders, WalkStopsAtDamage) {
  // A RAR 5 file header: size-prefixed, with a data area and an encryption record.
  std::vector<uint8_t> body = {2,    0x03, 3, 5,      // type file, extra + data, extra size 3, data size 5
                               0x04, 11,   0x20,      // file flags (CRC), unpacked 11, attributes
                               0x78, 0x56, 0x34, 0x12,  // CRC
                               0x80, 0x01,            // compression: method 1 (vint 0x80)
                               0,    1,    'a',       // host Windows, name "a"
                               2,    1,    0};        // extra record: size 2, type 1 (encryption), one byte
  std::vector<uint8_t> file = {'R', 'a', 'r', '!', 0x1A, 7, 1, 0, 0, 0, 0, 0, uint8_t(body.size())};
  file.insert(file.end(), body.begin(), body.end());
  file.insert(file.end(), {1, 2, 3, 4, 5});
  const ReadAt read = [&](uint64_t at, size_t n) -> std::optional<std::vector<uint8_t>> {
    if (at >= file.size()) return std::vector<uint8_t>{};
    const size_t m = std::min<size_t>(n, file.size() - size_t(at));
    return std::vector<uint8_t>(file.begin() + std::ptrdiff_t(at), file.begin() + std::ptrdiff_t(at + m));
  };
  auto headers = walk_file_headers(read, 0, file.size(), 5, 100);
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers[0].unpacked_size, 11u);
  EXPECT_EQ(headers[0].packed_size, 5u);
  EXPECT_EQ(headers[0].file_crc, 0x12345678u);
  EXPECT_EQ(headers[0].method, 0x31u);
  EXPECT_EQ(headers[0].host_os, 2u);
  EXPECT_TRUE(headers[0].flags & RHDF_ENCRYPTED);
  // A header cut short by the end of the volume is not read.
  file.resize(file.size() - 8);
  EXPECT_TRUE(walk_file_headers(read, 0, file.size(), 5, 100).empty());
  EXPECT_TRUE(walk_file_headers(read, 0, 3, 5, 100).empty());
}

}  // namespace rar_headers_test
}  // namespace velk::archive::rar_headers
