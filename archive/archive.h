// The archive model: an opened `Archive` and its entry table, the options
// that set the safety limits and supply passwords, the shared source state,
// and `ArchiveBackend`, the interface every format reader implements.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/error.h"
#include "archive/io.h"
#include "archive/names.h"
#include "archive/secret.h"
#include "kit/core/result.h"

namespace velk::archive {

// What content detection found.
enum class ArchiveFormat : uint8_t {
  Gzip = 0,
  Bzip2 = 1,
  Xz = 2,
  Zstd = 3,
  Zip = 4,
  SevenZip = 5,
  Rar = 6,
  Tar = 7,
  Iso = 8,  // ISO 9660 or UDF
  Unknown = 255,
};

// What an opened archive turned out to be. TarGzip + c is a tar inside
// compressed stream c, SingleGzip + c a single compressed file (c an
// ArchiveFormat code 0 to 3).
enum class ArchiveKind : uint8_t {
  Zip = 0,
  SevenZip = 1,
  Rar = 2,
  Tar = 3,
  TarGzip = 4,
  TarBzip2 = 5,
  TarXz = 6,
  TarZstd = 7,
  SingleGzip = 8,
  SingleBzip2 = 9,
  SingleXz = 10,
  SingleZstd = 11,
  Iso9660 = 12,
  Udf = 13,
};

enum class EntryKind : uint8_t { File = 0, Directory = 1, Symlink = 2, NoData = 3 };

inline constexpr uint32_t kAttributeReadOnly = 0x01;
inline constexpr uint32_t kAttributeHidden = 0x02;
inline constexpr uint32_t kAttributeDirectory = 0x10;

// One entry of the table. Times are Windows file times (100 ns since
// 1601-01-01 UTC).
struct ArchiveEntry {
  std::optional<uint64_t> size;         // as the headers declare it
  std::optional<uint64_t> packed_size;  // absent where entries share a stream
  std::string name;                     // UTF-8, "/" separated, no trailing "/"
  std::string method;
  std::optional<std::string> link_target;
  std::optional<std::string> comment;
  std::optional<uint32_t> crc32;
  std::optional<uint32_t> unix_mode;
  uint64_t index = 0;                   // the backend's number: the position in the table
  std::optional<std::string> raw_name;  // stored bytes, where the backend needs them
  std::optional<uint64_t> modified;
  std::optional<uint64_t> created;
  std::optional<uint64_t> accessed;
  uint32_t attributes = 0;                        // Windows encoding
  std::optional<std::array<uint8_t, 32>> digest;  // BLAKE2sp (RAR)
  bool encrypted = false;
  bool solid = false;  // reachable only by decoding the entries before it
  EntryKind kind = EntryKind::File;

  // Directories and link-like entries have no data of their own.
  bool has_data() const { return kind == EntryKind::File || kind == EntryKind::Symlink; }
};

struct PasswordRequest {
  std::string_view archive;               // the source's path
  std::optional<std::string_view> entry;  // none while the whole archive opens
  uint32_t attempt = 1;                   // from 1 within one search
};

// The caller's candidates, asked attempt by attempt until one works or the
// answer is none. Called from any thread.
class PasswordSource {
 public:
  virtual ~PasswordSource() = default;
  virtual std::optional<Secret> password(const PasswordRequest& request) = 0;
};

struct ArchiveOptions {
  std::shared_ptr<PasswordSource> password_source;
  uint64_t max_entry_size = uint64_t(4) << 30;
  uint64_t max_total_size = uint64_t(4) << 40;
  uint64_t max_entries = 10'000'000;
  uint64_t max_ratio = 10'000;
  uint64_t ratio_floor = uint64_t(1) << 30;
  uint64_t max_name_bytes = 32'768;
  uint32_t max_nesting = 8;
  uint64_t cache_budget = uint64_t(256) << 20;
  uint64_t read_ahead_budget = uint64_t(32) << 20;
  uint64_t decoder_threads = 0;  // 0: one per processor
  NameEncoding name_encoding = NameEncoding::Detect;
};

// The shared state of one opened archive: referenced by the Archive, its
// backend, the readers it hands out and nested archives while they open.
class ArchiveSource {
 public:
  ArchiveSource(std::string path, std::string file_path, ArchiveOptions options, uint32_t depth);
  ArchiveSource(const ArchiveSource&) = delete;
  ArchiveSource& operator=(const ArchiveSource&) = delete;

  // The archive's path (a nested archive's entry name); the `archive` of
  // every PasswordRequest.
  const std::string& path() const { return path_; }
  // The file on disk the RAR library opens.
  const std::string& file_path() const { return file_path_; }
  const ArchiveOptions& options() const { return options_; }
  uint32_t depth() const { return depth_; }

  // A copy of the current password: the last one that proved right.
  std::optional<Secret> password_get() const;
  std::shared_ptr<PasswordSource> password_source_get() const;
  // A proven password replaces the current one, which is wiped.
  void store_password(Secret password);

  // Held by a backend for the whole of one search through candidates.
  std::mutex& search_lock() const { return search_lock_; }

 private:
  const std::string path_;
  const std::string file_path_;
  const ArchiveOptions options_;
  const uint32_t depth_;
  mutable std::mutex password_source_lock_;
  std::shared_ptr<PasswordSource> password_source_;
  mutable std::mutex password_lock_;
  std::optional<Secret> password_;
  mutable std::mutex search_lock_;
};

// The interface of a format backend. Every operation may run on several
// threads at once; each stream it hands out is used by one thread at a time.
class ArchiveBackend {
 public:
  using EntryFilter = std::function<bool(uint64_t index)>;
  using EntryVisitor = std::function<Result<void, ArchiveError>(uint64_t index, std::unique_ptr<ReadStream> data)>;

  virtual ~ArchiveBackend() = default;

  // A reader over the entry's unpacked data.
  virtual Result<std::unique_ptr<ReadStream>, ArchiveError> open_entry(const ArchiveEntry& entry) = 0;

  // Visits, in table order, every entry with data that the filter accepts;
  // the first error of an open or of the visitor ends the walk. This default
  // serves random-access backends: it skips entries without data and opens
  // each through open_entry.
  virtual Result<void, ArchiveError> read_entries(std::span<const ArchiveEntry> entries, const EntryFilter& filter,
                                                  const EntryVisitor& visit);

  // Proves the current password (asking the PasswordSource as needed) on one
  // encrypted entry; formats without encryption succeed at once.
  virtual Result<void, ArchiveError> check_password(std::span<const ArchiveEntry> entries);

  // True when any entry can be opened without decoding others.
  virtual bool is_random_access() const = 0;

  virtual std::optional<std::string> comment() const { return std::nullopt; }
};

// The reader handed out for one entry: the backend's stream, checked against
// the entry's declared size and the size limit as it is read. Its errors
// travel wrapped in the IoError (error_from_io gives them back).
class EntryReader : public ReadStream {
 public:
  EntryReader(std::optional<uint64_t> declared, std::unique_ptr<ReadStream> inner, uint64_t limit)
      : declared_(declared), inner_(std::move(inner)), limit_(limit) {}

  Result<size_t, IoError> read(std::span<uint8_t> out) override;

  std::optional<uint64_t> declared_size() const { return declared_; }
  uint64_t bytes_read() const { return read_; }
  uint64_t limit() const { return limit_; }

 private:
  std::optional<uint64_t> declared_;
  std::unique_ptr<ReadStream> inner_;
  uint64_t read_ = 0;
  uint64_t limit_;
};

// What a format reader returns: the entry table and the backend over it.
struct Listing {
  std::vector<ArchiveEntry> entries;
  std::unique_ptr<ArchiveBackend> backend;
  bool solid = false;
  ArchiveKind kind = ArchiveKind::Zip;
  std::vector<std::string> volumes;  // the volume files a reader found itself (RAR); empty: the caller's
};

// An opened archive, owned by the caller. Release order: path, volumes,
// entries, backend, the source reference, then temp_file is deleted.
struct Archive {
  std::string path;  // the first volume's path; a nested archive's entry name
  std::vector<std::string> volumes;
  std::vector<ArchiveEntry> entries;
  std::optional<std::string> temp_file;  // owned: deleted on release
  std::unique_ptr<ArchiveBackend> backend;
  std::shared_ptr<ArchiveSource> source;
  uint64_t packed_size = 0;
  bool solid = false;
  ArchiveKind kind = ArchiveKind::Zip;

  Archive() = default;
  Archive(Archive&& other) noexcept;
  Archive& operator=(Archive&& other) noexcept;
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  ~Archive();

 private:
  void release();
};

}  // namespace velk::archive
