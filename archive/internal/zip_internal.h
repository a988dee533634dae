// Inside the zip reader: the per-entry records, the backend, the method
// decoders and the encryption layers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/internal/stream_codecs.h"
#include "archive/zip.h"

namespace velk::archive::zip {

constexpr uint8_t kNotEncrypted = 255;
constexpr uint8_t kZipCrypto = 2;
constexpr uint8_t kAe1 = 0;
constexpr uint8_t kAe2 = 1;
constexpr uint8_t kDirectory = 254;

struct ZipEntryInfo {
  uint64_t packed_size = 0;
  uint64_t size = 0;
  uint64_t header_offset = 0;
  uint32_t crc32 = 0;
  uint16_t method = 0;
  uint16_t flags = 0;
  uint8_t encryption = kNotEncrypted;
  uint8_t check = 0;  // ZipCrypto: the check byte; AES: the strength
};

class ZipBackend final : public ArchiveBackend {
 public:
  ZipBackend(std::vector<ZipEntryInfo> infos, std::vector<NameEncoding> password_encodings,
             std::optional<std::string> comment, std::shared_ptr<const SourceReader> reader,
             std::shared_ptr<ArchiveSource> source)
      : infos_(std::move(infos)),
        password_encodings_(std::move(password_encodings)),
        comment_(std::move(comment)),
        reader_(std::move(reader)),
        source_(std::move(source)) {}

  Result<std::unique_ptr<ReadStream>, ArchiveError> open_entry(const ArchiveEntry& entry) override;
  Result<void, ArchiveError> read_entries(std::span<const ArchiveEntry> entries, const EntryFilter& filter,
                                          const EntryVisitor& visit) override;
  Result<void, ArchiveError> check_password(std::span<const ArchiveEntry> entries) override;
  bool is_random_access() const override { return true; }
  std::optional<std::string> comment() const override { return comment_; }

  const std::vector<ZipEntryInfo>& infos() const { return infos_; }
  const std::vector<NameEncoding>& password_encodings() const { return password_encodings_; }
  const std::shared_ptr<const SourceReader>& reader() const { return reader_; }
  const std::shared_ptr<ArchiveSource>& source() const { return source_; }

 private:
  std::vector<ZipEntryInfo> infos_;
  std::vector<NameEncoding> password_encodings_;
  std::optional<std::string> comment_;
  std::shared_ptr<const SourceReader> reader_;
  std::shared_ptr<ArchiveSource> source_;
};

// A reader that ends at once.
class EmptyStream final : public ReadStream {
 public:
  Result<size_t, IoError> read(std::span<uint8_t>) override { return size_t{0}; }
};

// A reader of the byte range [position, end) of a source.
class SourceRangeReader final : public ReadStream {
 public:
  SourceRangeReader(std::shared_ptr<const SourceReader> source, uint64_t position, uint64_t end)
      : source_(std::move(source)), pos_(position), end_(end) {}
  Result<size_t, IoError> read(std::span<uint8_t> out) override;

 private:
  std::shared_ptr<const SourceReader> source_;
  uint64_t pos_;
  uint64_t end_;
};

uint64_t saturating_add(uint64_t a, uint64_t b);

// ---- entries ----

// The position of an entry's data behind its local header.
Result<uint64_t, ArchiveError> read_local_header(const SourceReader& reader, uint64_t position);

// The raw range of an entry: plain, or decrypted.
Result<std::unique_ptr<ReadStream>, ArchiveError> open_zip_entry(const ZipBackend& backend, std::string_view name,
                                                                 const ZipEntryInfo& info, uint64_t data_pos);

// The decompressor of the entry's method over its raw range.
Result<std::unique_ptr<ReadStream>, ArchiveError> zip_method_reader(const ZipEntryInfo& info,
                                                                    std::unique_ptr<ReadStream> raw);

using streams::crc32_fast;

// ---- encryption ----

struct ZipCryptoKeys {
  uint32_t key0 = 0x12345678;
  uint32_t key1 = 0x23456789;
  uint32_t key2 = 0x34567890;
  void update(uint8_t plain);
  uint8_t decrypt(uint8_t c) {
    const uint32_t t = (key2 & 0xFFFF) | 2;
    const uint8_t p = uint8_t(c ^ uint8_t(((t * (t ^ 1)) >> 8) & 0xFF));
    update(p);
    return p;
  }
  void wipe();
};

// The set-up of an encrypted entry: finds the password and returns the
// decrypting reader of its data range.
Result<std::unique_ptr<ReadStream>, ArchiveError> open_encrypted_entry(const ZipBackend& backend,
                                                                       std::string_view name,
                                                                       const ZipEntryInfo& info, uint64_t data_pos);

// The byte forms in which a ZipCrypto password is tried, without repeats.
std::vector<SecretBytes> zipcrypto_password_forms(std::string_view password,
                                                  std::span<const NameEncoding> encodings);

}  // namespace velk::archive::zip
