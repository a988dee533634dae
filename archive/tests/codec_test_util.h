// Helpers of the codec tests: fixture files, the raw streams inside the zip
// and 7z archives that 7z made, and sources that feed a decoder in pieces.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/codec/byte_source.h"
#include "kit/core/byte_reader.h"

namespace velk::archive::codec_test {

using Bytes = std::vector<uint8_t>;

inline std::string fixture_path(const std::string& name) {
  const char* dir = std::getenv("VELK_FIXTURES_ARCHIVE_CODECS");
  return std::string(dir ? dir : "") + "/" + name;
}

inline Bytes read_fixture(const std::string& name) {
  std::ifstream f(fixture_path(name), std::ios::binary);
  EXPECT_TRUE(f.good()) << "missing fixture " << name;
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The first entry of a zip: its method and the bytes of its data.
struct ZipEntryData {
  uint16_t method = 0;
  Bytes data;
};
inline std::optional<ZipEntryData> first_zip_entry(const Bytes& zip) {
  ByteReader r(zip);
  if (r.u32le() != 0x04034B50) return std::nullopt;
  r.skip(2);
  const uint16_t flags = r.u16le();
  ZipEntryData e;
  e.method = r.u16le();
  r.skip(8);
  const uint32_t packed = r.u32le();
  r.skip(4);
  const uint16_t name_len = r.u16le(), extra_len = r.u16le();
  r.skip(size_t(name_len) + extra_len);
  if ((flags & 8) != 0 || packed == 0xFFFFFFFF) return std::nullopt;  // sizes elsewhere: not made here
  auto data = r.take(packed);
  if (!r.ok() || !data) return std::nullopt;
  e.data.assign(data->begin(), data->end());
  return e;
}

// The packed streams of the single folder of a 7z written with a plain
// header (-mhc=off), each with the coder input it feeds, in folder order.
struct SevenZipFolder {
  std::vector<Bytes> packed;          // in pack-stream order
  std::vector<uint64_t> packed_input;  // the folder input index of each pack stream
  struct Coder {
    Bytes id;
    uint64_t inputs = 1, outputs = 1;
    Bytes props;
  };
  std::vector<Coder> coders;
  std::vector<std::pair<uint64_t, uint64_t>> binds;  // (input index, output index)
};

inline uint64_t read_7z_number(ByteReader& r) {
  const uint8_t first = r.u8();
  uint8_t mask = 0x80;
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) {
    if ((first & mask) == 0) return value | (uint64_t(first & (mask - 1)) << (8 * i));
    value |= uint64_t(r.u8()) << (8 * i);
    mask >>= 1;
  }
  return value;
}

inline std::optional<SevenZipFolder> read_7z_folder(const Bytes& file) {
  ByteReader start(file);
  if (!start.match("7z\xBC\xAF\x27\x1C")) return std::nullopt;
  start.seek(12);
  const uint64_t next_offset = start.u64le();
  const uint64_t next_size = start.u64le();
  if (!start.ok() || next_offset > file.size() - 32 || next_size > file.size() - 32 - next_offset) return std::nullopt;
  ByteReader r(std::span<const uint8_t>(file).subspan(32 + next_offset, next_size));
  if (r.u8() != 0x01 || r.u8() != 0x04 || r.u8() != 0x06) return std::nullopt;  // Header, MainStreamsInfo, PackInfo
  const uint64_t pack_pos = read_7z_number(r);
  const uint64_t num_pack = read_7z_number(r);
  if (r.u8() != 0x09 || num_pack > 16) return std::nullopt;
  std::vector<uint64_t> sizes;
  for (uint64_t i = 0; i < num_pack; ++i) sizes.push_back(read_7z_number(r));
  uint8_t id = r.u8();
  if (id == 0x0A) return std::nullopt;  // pack CRCs: not written by 7z here
  if (id != 0x00 || r.u8() != 0x07 || r.u8() != 0x0B || read_7z_number(r) != 1 || r.u8() != 0) return std::nullopt;

  SevenZipFolder f;
  const uint64_t num_coders = read_7z_number(r);
  uint64_t total_in = 0, total_out = 0;
  for (uint64_t i = 0; i < num_coders && r.ok(); ++i) {
    const uint8_t flags = r.u8();
    SevenZipFolder::Coder c;
    auto cid = r.take(flags & 0x0F);
    if (cid) c.id.assign(cid->begin(), cid->end());
    if (flags & 0x10) {
      c.inputs = read_7z_number(r);
      c.outputs = read_7z_number(r);
    }
    if (flags & 0x20) {
      auto props = r.take(read_7z_number(r));
      if (props) c.props.assign(props->begin(), props->end());
    }
    total_in += c.inputs;
    total_out += c.outputs;
    f.coders.push_back(c);
  }
  for (uint64_t i = 0; i + 1 < total_out; ++i) {
    const uint64_t in = read_7z_number(r);
    f.binds.emplace_back(in, read_7z_number(r));
  }
  const uint64_t num_packed = total_in - (total_out - 1);
  if (num_packed == 1) {
    for (uint64_t i = 0; i < total_in; ++i) {
      bool bound = false;
      for (auto& b : f.binds) bound |= b.first == i;
      if (!bound) f.packed_input.push_back(i);
    }
  } else {
    for (uint64_t i = 0; i < num_packed; ++i) f.packed_input.push_back(read_7z_number(r));
  }
  if (!r.ok() || f.packed_input.size() != num_pack) return std::nullopt;
  uint64_t at = 32 + pack_pos;
  for (uint64_t size : sizes) {
    if (at > file.size() || size > file.size() - at) return std::nullopt;
    f.packed.emplace_back(file.begin() + long(at), file.begin() + long(at + size));
    at += size;
  }
  return f;
}

// Hands out its bytes `step` at a time, as a reader feeding entry data in pieces does.
class PieceSource final : public ByteSource {
 public:
  PieceSource(std::span<const uint8_t> bytes, size_t step) : bytes_(bytes), step_(step) {}
  Result<size_t, CodecError> read(std::span<uint8_t> out) override {
    size_t n = std::min({out.size(), bytes_.size(), step_});
    std::copy_n(bytes_.begin(), n, out.begin());
    bytes_ = bytes_.subspan(n);
    return n;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t step_;
};

// A source that fails after some bytes, as a broken file read does.
class FailingSource final : public ByteSource {
 public:
  FailingSource(std::span<const uint8_t> bytes, size_t good) : bytes_(bytes.first(std::min(good, bytes.size()))) {}
  Result<size_t, CodecError> read(std::span<uint8_t> out) override {
    if (bytes_.empty()) return Err(CodecError{"disk on fire"});
    size_t n = std::min(out.size(), bytes_.size());
    std::copy_n(bytes_.begin(), n, out.begin());
    bytes_ = bytes_.subspan(n);
    return n;
  }

 private:
  std::span<const uint8_t> bytes_;
};

// Reads a decoder to its end in reads of `chunk` bytes, up to `limit` bytes.
template <class Decoder>
Result<Bytes, CodecError> read_all(Decoder& d, size_t chunk = 65536, size_t limit = size_t(64) << 20) {
  Bytes out;
  Bytes buf(chunk);
  while (out.size() < limit) {
    auto n = d.read(buf);
    if (!n) return Err(std::move(n).error());
    if (*n == 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + long(*n));
  }
  return out;
}

// Damaged copies of a stream: bytes flipped at several places, and cuts.
inline std::vector<Bytes> damaged_copies(const Bytes& good, size_t keep_front = 0) {
  std::vector<Bytes> out;
  const size_t n = good.size();
  for (size_t at : {keep_front, keep_front + 1, n / 7, n / 3, n / 2, n - n / 5, n - 3, n - 1}) {
    if (at >= n) continue;
    Bytes b = good;
    b[at] ^= 0x5A;
    out.push_back(b);
    Bytes c = good;
    for (size_t i = at; i < std::min(n, at + 64); ++i) c[i] = uint8_t(c[i] * 31 + 7);
    out.push_back(c);
  }
  for (size_t cut : {size_t(0), size_t(1), size_t(3), size_t(6), n / 10, n / 2, n - 5, n - 1})
    if (cut < n) out.emplace_back(good.begin(), good.begin() + long(cut));
  return out;
}

}  // namespace velk::archive::codec_test
