// Inside the zip reader: the per-entry records, the backend, the method
// decoders and the encryption layers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/zip.h"
#include "archive/zip_model.h"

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
             std::optional<std::string> comment, std::shared_ptr<SourceReader> reader,
             std::shared_ptr<ArchiveSource> source)
      : infos_(std::move(infos)),
        password_encodings_(std::move(password_encodings)),
        comment_(std::move(comment)),
        reader_(std::move(reader)),
        source_(std::move(source)) {}

  ArchiveResult<std::unique_ptr<ByteStream>> open_entry(const ArchiveEntry& entry) override;
  ArchiveResult<void> read_entries(std::span<const ArchiveEntry> entries, const std::function<bool(uint64_t)>& accept,
                                   const std::function<ArchiveResult<void>(uint64_t, ByteStream&)>& visit) override;
  ArchiveResult<void> check_password(std::span<const ArchiveEntry> entries) override;
  bool is_random_access() const override { return true; }
  std::optional<std::string> comment() const override { return comment_; }

  const std::vector<ZipEntryInfo>& infos() const { return infos_; }
  const std::vector<NameEncoding>& password_encodings() const { return password_encodings_; }
  const std::shared_ptr<SourceReader>& reader() const { return reader_; }
  const std::shared_ptr<ArchiveSource>& source() const { return source_; }

 private:
  std::vector<ZipEntryInfo> infos_;
  std::vector<NameEncoding> password_encodings_;
  std::optional<std::string> comment_;
  std::shared_ptr<SourceReader> reader_;
  std::shared_ptr<ArchiveSource> source_;
};

// ---- entries ----

// The position of an entry's data behind its local header.
ArchiveResult<uint64_t> read_local_header(const SourceReader& reader, uint64_t position);

// The raw range of an entry: plain, or decrypted.
ArchiveResult<std::unique_ptr<ByteStream>> open_zip_entry(const ZipBackend& backend, std::string_view name,
                                                          const ZipEntryInfo& info, uint64_t data_pos);

// The decompressor of the entry's method over its raw range.
ArchiveResult<std::unique_ptr<ByteStream>> zip_method_reader(const ZipEntryInfo& info,
                                                             std::unique_ptr<ByteStream> raw);

uint32_t crc32_update(uint32_t crc, std::span<const uint8_t> bytes);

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
  void wipe() { key0 = key1 = key2 = 0; }
};

// The set-up of an encrypted entry: finds the password and returns the
// decrypting reader of its data range.
ArchiveResult<std::unique_ptr<ByteStream>> open_encrypted_entry(const ZipBackend& backend, std::string_view name,
                                                                const ZipEntryInfo& info, uint64_t data_pos);

// The byte forms of a password in which a ZipCrypto password is tried.
std::vector<SecretString> zipcrypto_password_forms(std::string_view password,
                                                   std::span<const NameEncoding> encodings);

}  // namespace velk::archive::zip
