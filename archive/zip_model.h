// The part of the archive model the zip reader stands on: errors, entries,
// options, passwords and the shared source of bytes. A thin stand-in kept in
// the names of the archive model until the library's own model replaces it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/os.h"
#include "kit/core/result.h"

namespace velk::archive {

// ---- errors ----

struct ArchiveError {
  enum class Kind : uint8_t {
    Io,
    File,
    UnknownFormat,
    Corrupt,
    Unsupported,
    PasswordRequired,
    WrongPassword,
    Cancelled,
    Limit,
    UnsafePath,
    MissingVolume,
    Checksum,
    NotFound,
  };
  Kind kind = Kind::Io;
  std::string text;  // the detail: a message, or the path of File and MissingVolume
  std::string io;    // File: the I/O error's text

  static ArchiveError io_error(std::string t) { return {Kind::Io, std::move(t), {}}; }
  static ArchiveError file(std::string path, std::string t) { return {Kind::File, std::move(path), std::move(t)}; }
  static ArchiveError corrupt(std::string t) { return {Kind::Corrupt, std::move(t), {}}; }
  static ArchiveError unsupported(std::string t) { return {Kind::Unsupported, std::move(t), {}}; }
  static ArchiveError limit(std::string t) { return {Kind::Limit, std::move(t), {}}; }
  static ArchiveError checksum(std::string t) { return {Kind::Checksum, std::move(t), {}}; }
  static ArchiveError not_found(std::string t) { return {Kind::NotFound, std::move(t), {}}; }
  static ArchiveError missing_volume(std::string path) { return {Kind::MissingVolume, std::move(path), {}}; }
  static ArchiveError simple(Kind k) { return {k, {}, {}}; }

  // The display text.
  std::string message() const;
};

// The end of data came before a structure did.
inline ArchiveError unexpected_end() { return ArchiveError::corrupt("unexpected end of data"); }

template <class T>
using ArchiveResult = Result<T, ArchiveError>;

// ---- secrets ----

// Text that is overwritten with zeros, spare capacity included, before its
// memory is given back or replaced.
class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string_view text) { assign(text); }
  SecretString(const SecretString& other) { assign(other.view()); }
  SecretString& operator=(const SecretString& other) {
    if (this != &other) assign(other.view());
    return *this;
  }
  SecretString(SecretString&& other) noexcept : s_(std::move(other.s_)) { other.wipe(); }
  SecretString& operator=(SecretString&& other) noexcept;
  ~SecretString() { wipe(); }

  std::string_view view() const { return s_; }
  bool empty() const { return s_.empty(); }
  void assign(std::string_view text);
  void wipe();

 private:
  std::string s_;
};

// Overwrites memory with zeros in a way the optimiser keeps.
void wipe_bytes(void* data, size_t size);

// ---- byte readers ----

// A reader of bytes, front to back. read() fills up to out.size() bytes and
// returns how many; 0 for a non-empty buffer means the end.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  virtual ArchiveResult<size_t> read(std::span<uint8_t> out) = 0;
};

// A reader that ends at once.
class EmptyStream final : public ByteStream {
 public:
  ArchiveResult<size_t> read(std::span<uint8_t>) override { return size_t{0}; }
};

// ---- the source of bytes ----

// The bytes of an archive: memory, a window into a parent, or joined files.
// Reads are positioned, so one reader serves several threads at once.
class SourceReader {
 public:
  struct Part {
    os::File file;
    uint64_t start = 0;
    uint64_t length = 0;
  };

  static std::shared_ptr<SourceReader> from_memory(std::shared_ptr<const std::vector<uint8_t>> bytes);
  static std::shared_ptr<SourceReader> window(std::shared_ptr<SourceReader> parent, uint64_t offset, uint64_t length);
  static std::shared_ptr<SourceReader> from_parts(std::vector<std::string> paths, std::vector<Part> parts);

  uint64_t total_len() const { return total_; }
  const std::vector<std::string>& paths() const { return paths_; }

  // Up to out.size() bytes at `offset`; 0 at or past the end. A read of the
  // joined form never crosses into the next part: callers loop.
  ArchiveResult<size_t> read_at(uint64_t offset, std::span<uint8_t> out) const;
  // Reads exactly out.size() bytes or fails with "unexpected end of data".
  ArchiveResult<void> read_exact(uint64_t offset, std::span<uint8_t> out) const;

  // Volumes of a split set: how many, and where disk i begins.
  uint64_t part_count() const;
  std::optional<uint64_t> volume_start(uint64_t disk) const;

 private:
  std::vector<std::string> paths_;
  uint64_t total_ = 0;
  std::shared_ptr<const std::vector<uint8_t>> memory_;
  std::shared_ptr<SourceReader> parent_;
  uint64_t window_offset_ = 0;
  std::vector<Part> parts_;
};

// A reader of the byte range [start, end) of a source.
class SourceRangeReader final : public ByteStream {
 public:
  SourceRangeReader(std::shared_ptr<SourceReader> source, uint64_t start, uint64_t end)
      : source_(std::move(source)), pos_(start), end_(end) {}
  ArchiveResult<size_t> read(std::span<uint8_t> out) override;

 private:
  std::shared_ptr<SourceReader> source_;
  uint64_t pos_;
  uint64_t end_;
};

// ---- entries, options, passwords ----

struct ArchiveEntry {
  std::optional<uint64_t> size;
  std::optional<uint64_t> packed_size;
  std::string name;
  std::string method;
  std::optional<std::string> link_target;
  std::optional<std::string> comment;
  std::optional<uint32_t> crc32;
  std::optional<uint32_t> unix_mode;
  uint64_t index = 0;
  std::optional<std::vector<uint8_t>> raw_name;
  std::optional<uint64_t> modified;
  std::optional<uint64_t> created;
  std::optional<uint64_t> accessed;
  uint32_t attributes = 0;
  bool encrypted = false;
  bool solid = false;
  uint8_t kind = 0;  // 0 file, 1 directory, 2 symbolic link, 3 other without data
};

struct PasswordRequest {
  std::string_view archive;
  std::optional<std::string_view> entry;
  uint32_t attempt = 1;
};

// The caller's source of candidate passwords; none ends a search.
class PasswordSource {
 public:
  virtual ~PasswordSource() = default;
  virtual std::optional<SecretString> password(const PasswordRequest& request) = 0;
};

struct ArchiveOptions {
  std::shared_ptr<PasswordSource> password_source;
  uint64_t max_entry_size = 4'294'967'296ull;
  uint64_t max_total_size = 4'398'046'511'104ull;
  uint64_t max_entries = 10'000'000;
  uint64_t max_ratio = 10'000;
  uint64_t ratio_floor = 1'073'741'824ull;
  uint64_t max_name_bytes = 32'768;
  uint32_t max_nesting = 8;
  uint64_t cache_budget = 268'435'456ull;
  uint64_t read_ahead_budget = 33'554'432ull;
  uint64_t decoder_threads = 0;
  uint8_t name_encoding = 0;
};

// The shared state of one opened archive.
class ArchiveSource {
 public:
  ArchiveSource(std::string path, ArchiveOptions options, uint32_t depth = 0)
      : path_(std::move(path)), password_source_(options.password_source), options_(std::move(options)), depth_(depth) {}

  const std::string& path() const { return path_; }
  const ArchiveOptions& options() const { return options_; }
  uint32_t depth() const { return depth_; }

  std::optional<SecretString> password_get() const;
  std::shared_ptr<PasswordSource> password_source_get() const;
  // Makes a proven password the current one; the old one is wiped.
  void password_set(SecretString password);
  // Held for the whole of one search through candidate passwords.
  std::mutex& search_lock() { return search_lock_; }

 private:
  std::string path_;
  mutable std::mutex password_lock_;
  std::optional<SecretString> password_;
  mutable std::mutex source_lock_;
  std::shared_ptr<PasswordSource> password_source_;
  std::mutex search_lock_;
  ArchiveOptions options_;
  uint32_t depth_ = 0;
};

// ---- the backend interface ----

class ArchiveBackend {
 public:
  virtual ~ArchiveBackend() = default;
  virtual ArchiveResult<std::unique_ptr<ByteStream>> open_entry(const ArchiveEntry& entry) = 0;
  // Visits every entry with data that `accept` takes, in table order.
  virtual ArchiveResult<void> read_entries(
      std::span<const ArchiveEntry> entries, const std::function<bool(uint64_t)>& accept,
      const std::function<ArchiveResult<void>(uint64_t, ByteStream&)>& visit) = 0;
  virtual ArchiveResult<void> check_password(std::span<const ArchiveEntry>) { return {}; }
  virtual bool is_random_access() const = 0;
  virtual std::optional<std::string> comment() const { return std::nullopt; }
};

// ---- names and encodings ----

// Name encodings: 0 detect (as an option) or UTF-8 (as a code), 1 UTF-8,
// 2 EUC-KR, 3 Shift_JIS, 4 GBK, 5 Big5, 6 code page 437, 7 windows-1252, 8 IBM866.
using NameEncoding = uint8_t;

NameEncoding detect_name_encoding(std::span<const std::vector<uint8_t>> names, NameEncoding option);
std::string decode_name_bytes(std::span<const uint8_t> bytes, NameEncoding encoding);
// The upper half of code page 437, bytes 0x80 to 0xFF.
extern const char16_t kCp437High[128];

// ---- volumes ----

// The members of a zip split set (Name.z01 ... Name.zip) the path belongs
// to, or the path alone.
std::vector<std::string> volume_set_paths(std::string_view path);
ArchiveResult<std::shared_ptr<SourceReader>> open_volume_parts(const std::vector<std::string>& paths);

// ---- an opened archive ----

struct Archive {
  std::string path;
  std::vector<std::string> volumes;
  std::vector<ArchiveEntry> entries;
  std::unique_ptr<ArchiveBackend> backend;
  std::shared_ptr<ArchiveSource> source;
  uint64_t packed_size = 0;
};

// A reader of one entry that holds it to its declared size and the limit.
class EntryReader final : public ByteStream {
 public:
  EntryReader(std::unique_ptr<ByteStream> inner, std::optional<uint64_t> declared, uint64_t limit)
      : inner_(std::move(inner)), declared_(declared), limit_(limit) {}
  ArchiveResult<size_t> read(std::span<uint8_t> out) override;

 private:
  std::unique_ptr<ByteStream> inner_;
  std::optional<uint64_t> declared_;
  uint64_t count_ = 0;
  uint64_t limit_;
};

ArchiveResult<EntryReader> read_entry(const Archive& archive, uint64_t index);
// Reads a reader to its end, at most `limit` bytes.
ArchiveResult<std::vector<uint8_t>> read_entry_to_vec(ByteStream& reader, std::optional<uint64_t> declared,
                                                      uint64_t limit);

}  // namespace velk::archive
