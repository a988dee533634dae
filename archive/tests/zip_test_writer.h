// A small zip writer for tests: hand-built archives with the fields a test
// wants to control (methods, extra fields, offsets, encryption).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/zip.h"

namespace velk::archive::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// An empty vector gives 0, which is the CRC-32 of no data.
inline uint32_t crc_of(const Bytes& b) { return static_cast<uint32_t>(::crc32(0, b.data(), static_cast<uInt>(b.size()))); }

// Writes the low byte first and drops whatever is above 16 bits, so a length of 65,536 would be
// written as 0.
inline void put16(Bytes& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
// Low half first, so 0x04034B50 becomes the bytes 50 4B 03 04, a local header's signature.
inline void put32(Bytes& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
inline void put64(Bytes& out, uint64_t v) {
  put32(out, uint32_t(v));
  put32(out, uint32_t(v >> 32));
}
inline void append(Bytes& out, const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }

// One extra field: id, then its data.
inline Bytes extra_field(uint16_t id, const Bytes& data) {
  Bytes out;
  put16(out, id);
  // The length counts the data alone, without the 4 bytes of id and length.
  put16(out, uint32_t(data.size()));
  append(out, data);
  return out;
}

// The fields are written as they stand and not checked against each other, so a test can describe
// an entry that contradicts itself. The packed size has no field of its own: TestZip::build takes
// it from `data`.
struct TestEntry {
  Bytes name;
  Bytes data;            // as stored (compressed, encrypted)
  uint32_t size = 0;     // uncompressed size
  uint32_t crc = 0;
  uint16_t method = 0;
  uint16_t flags = 0;
  uint16_t dos_time = 0x6000;  // 12:00:00
  uint16_t dos_date = 0x5A21;  // 2025-01-01
  uint8_t host = 0;
  uint32_t external = 0;
  Bytes extra;           // central directory extra field
  Bytes local_extra;     // local header extra field
  Bytes comment;
  // Changes just the offset recorded in the central directory; the local header is still written
  // right after the previous entry.
  std::optional<uint32_t> offset;  // the local header offset to write, when forced
};

// A stored entry of `content`.
inline TestEntry stored(std::string_view name, const Bytes& content) {
  TestEntry e;
  e.name = bytes_of(name);
  e.data = content;
  e.size = uint32_t(content.size());
  e.crc = crc_of(content);
  return e;
}

// A raw-Deflate entry of `content`.
inline TestEntry deflated(std::string_view name, const Bytes& content) {
  TestEntry e = stored(name, content);
  z_stream z{};
  // Negative window bits select raw Deflate without the zlib header and trailer, as zip entries
  // need it.
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // The bound leaves room for the whole output, so the single Z_FINISH call below can complete the
  // stream.
  Bytes out(deflateBound(&z, uLong(content.size())) + 16);
  z.next_in = const_cast<Bytef*>(content.data());
  z.avail_in = uInt(content.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  e.data = out;
  e.method = 8;
  return e;
}

// A raw-Deflate entry of `mib` MiB of zeros, about 1 KiB a MiB: one MiB
// deflated after a full flush repeats byte for byte, so it is made once.
inline TestEntry deflated_zeros(std::string_view name, uint32_t mib) {
  constexpr uInt kMiB = 1u << 20;
  const Bytes zeros(kMiB, 0);
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // The pieces share one stream, so they must be made in the order in which they appear in the
  // output. The length comes from `avail_out` because `total_out` adds up over all pieces.
  auto piece = [&](uInt length, int flush) {
    Bytes out(deflateBound(&z, length) + 64);
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = length;
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, flush);
    out.resize(out.size() - z.avail_out);
    return out;
  };
  TestEntry e;
  e.name = bytes_of(name);
  e.method = 8;
  e.data = piece(kMiB, Z_FULL_FLUSH);
  // Made after a full flush, which ends on a byte boundary and forgets the history. It refers to
  // nothing before it and can be repeated. `mib` must be at least 1, since the first piece is
  // added unconditionally.
  const Bytes again = piece(kMiB, Z_FULL_FLUSH);
  for (uint32_t i = 1; i < mib; ++i) append(e.data, again);
  // An empty finishing piece ends the Deflate stream after the repeated ones.
  append(e.data, piece(0, Z_FINISH));
  deflateEnd(&z);
  const uLong one = ::crc32(0, zeros.data(), kMiB);
  uLong crc = 0;
  // Joins the CRC of one MiB `mib` times without running over the data again; for 3 MiB it goes
  // from 0 to the CRC of 1, 2 and then 3 MiB.
  for (uint32_t i = 0; i < mib; ++i) crc = ::crc32_combine(crc, one, kMiB);
  e.crc = uint32_t(crc);
  // The field has 32 bits, so 4095 MiB is the largest size it can hold; 4096 would wrap to 0.
  e.size = uint32_t(uint64_t(mib) * kMiB);
  return e;
}

// The PKWARE cipher, to build ZipCrypto entries.
struct TestZipCrypto {
  uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;
  // One CRC-32 step for a single byte, with the table entry worked out by eight shifts.
  static uint32_t step(uint32_t k, uint8_t b) {
    uint32_t c = (k ^ b) & 0xFF;
    for (int i = 0; i < 8; ++i) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    return (k >> 8) ^ c;
  }
  // Mixes in one plain byte. The order matters: k1 uses the new k0, and k2 uses the new k1.
  void update(uint8_t p) {
    k0 = step(k0, p);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = step(k2, uint8_t(k1 >> 24));
  }
  explicit TestZipCrypto(std::string_view password) {
    for (char c : password) update(uint8_t(c));
  }
  // Derives the next key stream byte from k2 without changing the keys.
  uint8_t stream() const {
    const uint32_t t = (k2 & 0xFFFF) | 2;
    return uint8_t((t * (t ^ 1)) >> 8);
  }
  // The key stream byte must be taken before update(), which moves the keys on. Both directions
  // feed the plain byte to update(), so encrypting and decrypting stay in step.
  uint8_t encrypt(uint8_t p) {
    const uint8_t c = uint8_t(p ^ stream());
    update(p);
    return c;
  }
  uint8_t decrypt(uint8_t c) {
    const uint8_t p = uint8_t(c ^ stream());
    update(p);
    return p;
  }
};

// Encrypts an entry's stored bytes with ZipCrypto (check byte: CRC high byte).
inline void encrypt_zipcrypto(TestEntry& e, std::string_view password) {
  // The entry's `crc` must already be that of the plain content, because the check byte is taken
  // from it.
  TestZipCrypto c(password);
  Bytes out;
  // Eleven filler bytes open the 12-byte header. They are fixed rather than random, so a test
  // builds the same archive each time.
  for (int i = 0; i < 11; ++i) out.push_back(c.encrypt(uint8_t(0x5A + 7 * i)));
  out.push_back(c.encrypt(uint8_t(e.crc >> 24)));
  for (uint8_t b : e.data) out.push_back(c.encrypt(b));
  // The header becomes part of the packed data: 100 content bytes turn into 112.
  e.data = std::move(out);
  e.flags |= 1;
}

// The 12th header byte a password decrypts the entry's header to.
inline uint8_t zipcrypto_check_of(const TestEntry& e, std::string_view password) {
  TestZipCrypto c(password);
  uint8_t last = 0;
  // All twelve bytes have to be decrypted in order, since each plain byte changes the keys for the
  // next. `data` must hold at least 12 bytes.
  for (int i = 0; i < 12; ++i) last = c.decrypt(e.data[size_t(i)]);
  return last;
}

struct TestZip {
  std::vector<TestEntry> entries;
  Bytes prefix;       // bytes in front of the archive (offsets not adjusted)
  Bytes comment;
  // Replaces the entry count in the end record without adding or removing headers.
  std::optional<uint16_t> total_override;

  Bytes build() const {
    Bytes out;
    std::vector<uint32_t> offsets;
    for (const TestEntry& e : entries) {
      // Offsets count from the start of `out`, which does not yet contain the prefix.
      offsets.push_back(e.offset.value_or(uint32_t(out.size())));
      put32(out, 0x04034B50);
      put16(out, 20);
      put16(out, e.flags);
      put16(out, e.method);
      put16(out, e.dos_time);
      put16(out, e.dos_date);
      put32(out, e.crc);
      put32(out, uint32_t(e.data.size()));
      put32(out, e.size);
      put16(out, uint32_t(e.name.size()));
      put16(out, uint32_t(e.local_extra.size()));
      append(out, e.name);
      append(out, e.local_extra);
      append(out, e.data);
    }
    const uint32_t dir_offset = uint32_t(out.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      const TestEntry& e = entries[i];
      put32(out, 0x02014B50);
      out.push_back(20);
      // High byte of the "version made by" field; it tells a reader how to interpret the external
      // attributes.
      out.push_back(e.host);
      put16(out, 20);
      put16(out, e.flags);
      put16(out, e.method);
      put16(out, e.dos_time);
      put16(out, e.dos_date);
      put32(out, e.crc);
      put32(out, uint32_t(e.data.size()));
      put32(out, e.size);
      put16(out, uint32_t(e.name.size()));
      put16(out, uint32_t(e.extra.size()));
      put16(out, uint32_t(e.comment.size()));
      put16(out, 0);
      put16(out, 0);
      put32(out, e.external);
      put32(out, offsets[i]);
      append(out, e.name);
      append(out, e.extra);
      append(out, e.comment);
    }
    const uint32_t dir_size = uint32_t(out.size() - dir_offset);
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    const uint16_t total = total_override.value_or(uint16_t(entries.size()));
    put16(out, total);
    put16(out, total);
    put32(out, dir_size);
    put32(out, dir_offset);
    put16(out, uint32_t(comment.size()));
    append(out, comment);
    // The prefix goes in front last, so the recorded offsets stay too low by its length, as with a
    // stub put before a finished archive.
    Bytes whole = prefix;
    append(whole, out);
    return whole;
  }
};

// An opened test archive held in memory.
inline Result<Archive, ArchiveError> open_bytes(Bytes bytes, ArchiveOptions options = {}) {
  // The size has to be taken before the bytes are moved into the reader.
  const uint64_t size = bytes.size();
  auto reader = SourceReader::memory(std::move(bytes));
  auto source = std::make_shared<ArchiveSource>("test.zip", "test.zip", std::move(options), 0);
  auto listing = read_zip_directory(source, reader);
  if (!listing) return Err(std::move(listing).error());
  Archive a;
  a.path = "test.zip";
  a.volumes = {"test.zip"};
  a.entries = std::move(listing->entries);
  a.backend = std::move(listing->backend);
  a.source = std::move(source);
  a.packed_size = size;
  return a;
}

// Opens one entry.
inline Result<std::unique_ptr<ReadStream>, ArchiveError> open_entry(const Archive& a, uint64_t index) {
  // An index past the last entry throws std::out_of_range instead of returning an error.
  return a.backend->open_entry(a.entries.at(index));
}

// Reads a whole entry, or the error that stopped it.
inline Result<Bytes, ArchiveError> read_all(const Archive& a, uint64_t index) {
  auto r = open_entry(a, index);
  if (!r) return Err(std::move(r).error());
  Bytes out;
  Bytes buf(65536);
  for (;;) {
    // A read of 0 bytes marks the end. An error, including a CRC mismatch found at the end,
    // discards what was collected so far.
    auto got = (*r)->read(buf);
    if (!got) return Err(error_from_io(std::move(got).error()));
    if (*got == 0) return out;
    out.insert(out.end(), buf.begin(), buf.begin() + long(*got));
  }
}

// A password source that answers from a list and counts the questions.
class ListPasswords final : public PasswordSource {
 public:
  explicit ListPasswords(std::vector<std::string> answers) : answers_(std::move(answers)) {}
  std::optional<Secret> password(const PasswordRequest& request) override {
    ++asked;
    // `attempt` counts from 1: with two answers, attempts 1 and 2 return them and attempt 3 gives
    // up. The question is counted in `asked` even then.
    if (request.attempt > answers_.size()) return std::nullopt;
    return Secret(answers_[request.attempt - 1]);
  }
  int asked = 0;

 private:
  std::vector<std::string> answers_;
};

}  // namespace velk::archive::testing
