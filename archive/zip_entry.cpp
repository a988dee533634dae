// The zip backend: opening an entry through its local header, the
// encryption layer, the method's decompressor and the CRC-32 test.
#include <fmt/core.h>

#include <algorithm>

#include "archive/internal/zip_internal.h"
#include "kit/core/byte_reader.h"

namespace velk::archive::zip {

namespace {

class CrcCheckReader final : public ByteStream {
 public:
  CrcCheckReader(std::unique_ptr<ByteStream> inner, std::optional<uint32_t> expected, bool zipcrypto)
      : inner_(std::move(inner)), expected_(expected), zipcrypto_(zipcrypto) {}

  ArchiveResult<size_t> read(std::span<uint8_t> out) override {
    auto got = inner_->read(out);
    if (!got) return got;
    if (*got > 0) {
      crc_ = crc32_update(crc_, std::span<const uint8_t>(out.data(), *got));
    } else if (!out.empty() && expected_ && !tested_) {
      tested_ = true;
      if (crc_ != *expected_) {
        if (zipcrypto_) return Err(ArchiveError::simple(ArchiveError::Kind::WrongPassword));
        return Err(ArchiveError::checksum("CRC-32"));
      }
    }
    return got;
  }

 private:
  std::unique_ptr<ByteStream> inner_;
  std::optional<uint32_t> expected_;
  bool zipcrypto_;
  bool tested_ = false;
  uint32_t crc_ = 0;
};

uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

ArchiveResult<uint64_t> read_local_header(const SourceReader& reader, uint64_t position) {
  uint8_t head[30];
  const uint64_t total = reader.total_len();
  const size_t n = position >= total ? 0 : static_cast<size_t>(std::min<uint64_t>(30, total - position));
  VELK_TRY(reader.read_exact(position, std::span<uint8_t>(head, n)));
  ByteReader r(head, n);
  if (n < 4 || r.u32le() != 0x04034B50) return Err(ArchiveError::corrupt("local header missing"));
  if (n < 30) return Err(ArchiveError::corrupt("a header ends early"));
  r.seek(26);
  const uint16_t name_len = r.u16le();
  const uint16_t extra_len = r.u16le();
  return saturating_add(position, 30ull + name_len + extra_len);
}

ArchiveResult<std::unique_ptr<ByteStream>> open_zip_entry(const ZipBackend& backend, std::string_view name,
                                                          const ZipEntryInfo& info, uint64_t data_pos) {
  if (info.encryption == kNotEncrypted)
    return std::unique_ptr<ByteStream>(
        std::make_unique<SourceRangeReader>(backend.reader(), data_pos, saturating_add(data_pos, info.packed_size)));
  return open_encrypted_entry(backend, name, info, data_pos);
}

ArchiveResult<std::unique_ptr<ByteStream>> ZipBackend::open_entry(const ArchiveEntry& entry) {
  if (entry.index >= infos_.size() || infos_[entry.index].encryption == kDirectory)
    return std::unique_ptr<ByteStream>(std::make_unique<EmptyStream>());
  const ZipEntryInfo& info = infos_[entry.index];
  auto data_pos = read_local_header(*reader_, info.header_offset);
  if (!data_pos) return Err(std::move(data_pos).error());
  auto raw = open_zip_entry(*this, entry.name, info, *data_pos);
  if (!raw) return Err(std::move(raw).error());
  auto decoder = zip_method_reader(info, std::move(*raw));
  if (!decoder) return Err(std::move(decoder).error());
  const std::optional<uint32_t> expected =
      info.encryption == kAe2 ? std::nullopt : std::optional<uint32_t>(info.crc32);
  return std::unique_ptr<ByteStream>(
      std::make_unique<CrcCheckReader>(std::move(*decoder), expected, info.encryption == kZipCrypto));
}

ArchiveResult<void> ZipBackend::read_entries(std::span<const ArchiveEntry> entries,
                                             const std::function<bool(uint64_t)>& accept,
                                             const std::function<ArchiveResult<void>(uint64_t, ByteStream&)>& visit) {
  for (const ArchiveEntry& e : entries) {
    if (e.kind & 1) continue;
    if (!accept(e.index)) continue;
    auto reader = open_entry(e);
    if (!reader) return Err(std::move(reader).error());
    VELK_TRY(visit(e.index, **reader));
  }
  return {};
}

ArchiveResult<void> ZipBackend::check_password(std::span<const ArchiveEntry> entries) {
  const ArchiveEntry* best = nullptr;
  for (const ArchiveEntry& e : entries) {
    if (e.index >= infos_.size()) continue;
    const uint8_t enc = infos_[e.index].encryption;
    if (enc != kZipCrypto && enc != kAe1 && enc != kAe2) continue;
    if (!best || infos_[e.index].size < infos_[best->index].size) best = &e;
  }
  if (!best) return {};
  const ZipEntryInfo& info = infos_[best->index];
  auto data_pos = read_local_header(*reader_, info.header_offset);
  if (!data_pos) return Err(std::move(data_pos).error());
  auto reader = open_encrypted_entry(*this, best->name, info, *data_pos);
  if (!reader) return Err(std::move(reader).error());
  return {};
}

}  // namespace velk::archive::zip
