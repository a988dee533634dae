// The zip backend: opening an entry through its local header, the
// encryption layer, the method's decompressor and the CRC-32 test.
#include <fmt/core.h>

#include <algorithm>

#include "archive/internal/zip_internal.h"
#include "kit/core/byte_reader.h"

namespace velk::archive::zip {

namespace {

// Passes the decoder's bytes through unchanged and keeps a running CRC-32 over them. The verdict
// comes with the read that reports the end, so a caller that stops early learns nothing about the
// checksum.
class CrcCheckReader final : public ReadStream {
 public:
  CrcCheckReader(std::unique_ptr<ReadStream> inner, std::optional<uint32_t> expected, bool zipcrypto)
      : inner_(std::move(inner)), expected_(expected), zipcrypto_(zipcrypto) {}

  Result<size_t, IoError> read(std::span<uint8_t> out) override {
    auto got = inner_->read(out);
    if (!got) return got;
    // A read into an empty buffer also returns 0, so only a zero-byte result for a non-empty
    // buffer counts as the end.
    if (*got > 0) {
      crc_ = crc32_fast(crc_, std::span<const uint8_t>(out.data(), *got));
    } else if (!out.empty() && expected_ && !tested_) {
      tested_ = true;
      // A wrong ZipCrypto password can pass the one-byte check.
      if (crc_ != *expected_)
        return Err(wrap_archive_error(zipcrypto_ ? ArchiveError::wrong_password() : ArchiveError::checksum("CRC-32")));
    }
    return got;
  }

 private:
  std::unique_ptr<ReadStream> inner_;
  std::optional<uint32_t> expected_;
  bool zipcrypto_;
  bool tested_ = false;
  uint32_t crc_ = 0;
};

}  // namespace

// Compares before adding, so the sum cannot wrap: with a = UINT64_MAX - 10 and b = 30 the result
// is UINT64_MAX, not 19.
uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

Result<size_t, IoError> SourceRangeReader::read(std::span<uint8_t> out) {
  // This test must come before end_ - pos_ below, which would wrap if pos_ were past the end.
  if (out.empty() || pos_ >= end_) return size_t{0};
  const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), end_ - pos_));
  auto got = source_->read_at(out.first(n), pos_);
  if (!got) return got;
  // The source ran out while the range still expected bytes. Returning 0 here would look like a
  // normal end of the entry.
  if (*got == 0) return Err(IoError::unexpected_eof());
  pos_ += *got;
  return got;
}

// Returns where the entry's data begins. The name and extra lengths come from the local header
// itself, because its extra field may differ in length from the one in the central directory.
Result<uint64_t, ArchiveError> read_local_header(const SourceReader& reader, uint64_t position) {
  uint8_t head[30];
  const uint64_t total = reader.total_len();
  // Clamps the read to what the source holds, so a header cut short is reported as damage below
  // rather than as a failed read.
  const size_t n = position >= total ? 0 : static_cast<size_t>(std::min<uint64_t>(30, total - position));
  if (auto r = read_exact_at(reader, std::span<uint8_t>(head, n), position); !r)
    return Err(error_from_io(std::move(r).error()));
  ByteReader h(head, n);
  // The length test comes first, so the signature is read only when four bytes are there.
  if (n < 4 || h.u32le() != 0x04034B50) return Err(ArchiveError::corrupt("local header missing"));
  if (n < 30) return Err(ArchiveError::corrupt("a header ends early"));
  h.seek(26);
  const uint16_t name_len = h.u16le();
  const uint16_t extra_len = h.u16le();
  // With a header at 1000, a name of 8 bytes and an extra field of 28, the data begins at 1066.
  return saturating_add(position, 30ull + name_len + extra_len);
}

Result<std::unique_ptr<ReadStream>, ArchiveError> open_zip_entry(const ZipBackend& backend, std::string_view name,
                                                                 const ZipEntryInfo& info, uint64_t data_pos) {
  if (info.encryption == kNotEncrypted)
    return std::unique_ptr<ReadStream>(
        std::make_unique<SourceRangeReader>(backend.reader(), data_pos, saturating_add(data_pos, info.packed_size)));
  return open_encrypted_entry(backend, name, info, data_pos);
}

Result<std::unique_ptr<ReadStream>, ArchiveError> ZipBackend::open_entry(const ArchiveEntry& entry) {
  // The encryption field also carries the directory marker, so directories are recognised here and
  // read as empty.
  if (entry.index >= infos_.size() || infos_[entry.index].encryption == kDirectory)
    return std::unique_ptr<ReadStream>(std::make_unique<EmptyStream>());
  const ZipEntryInfo& info = infos_[entry.index];
  auto data_pos = read_local_header(*reader_, info.header_offset);
  if (!data_pos) return Err(std::move(data_pos).error());
  // The layers stack from the inside out: raw or decrypted range, then decompressor, then CRC
  // test. Each takes ownership of the one below.
  auto raw = open_zip_entry(*this, entry.name, info, *data_pos);
  if (!raw) return Err(std::move(raw).error());
  auto decoder = zip_method_reader(info, std::move(*raw));
  if (!decoder) return Err(std::move(decoder).error());
  // AE-2 entries store no usable CRC, as that format relies on its authentication code. A missing
  // expected value turns the comparison off.
  const std::optional<uint32_t> expected =
      info.encryption == kAe2 ? std::nullopt : std::optional<uint32_t>(info.crc32);
  return std::unique_ptr<ReadStream>(
      std::make_unique<CrcCheckReader>(std::move(*decoder), expected, info.encryption == kZipCrypto));
}

// Opens entries one at a time in the order given and hands each reader over to the visitor. The
// first error from opening or visiting ends the walk.
Result<void, ArchiveError> ZipBackend::read_entries(std::span<const ArchiveEntry> entries, const EntryFilter& filter,
                                                    const EntryVisitor& visit) {
  for (const ArchiveEntry& e : entries) {
    if (e.kind == EntryKind::Directory || e.kind == EntryKind::NoData) continue;
    if (!filter(e.index)) continue;
    auto reader = open_entry(e);
    if (!reader) return Err(std::move(reader).error());
    VELK_TRY(visit(e.index, std::move(*reader)));
  }
  return {};
}

// Opens the encryption layer of the smallest encrypted entry and drops the reader without reading
// it. An archive without such an entry succeeds.
Result<void, ArchiveError> ZipBackend::check_password(std::span<const ArchiveEntry> entries) {
  const ArchiveEntry* best = nullptr;
  for (const ArchiveEntry& e : entries) {
    if (e.index >= infos_.size()) continue;
    const uint8_t enc = infos_[e.index].encryption;
    if (enc != kZipCrypto && enc != kAe1 && enc != kAe2) continue;
    // The strict comparison keeps the earlier of equals: sizes 500, 20, 20 pick the second entry.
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
