// The small model the disc-image readers (ISO 9660, UDF) are written against:
// positioned reads of the image, the listed entries, the limits and the
// error. It carries only what those readers need and maps one to one onto
// the archive library's own types.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kit/core/result.h"

namespace velk::archive {

struct DiscError {
  enum class Kind : uint8_t { Io, Corrupt, Unsupported, Limit };
  Kind kind = Kind::Corrupt;
  std::string text;

  static DiscError io(std::string t) { return {Kind::Io, std::move(t)}; }
  static DiscError corrupt(std::string t) { return {Kind::Corrupt, std::move(t)}; }
  static DiscError unsupported(std::string t) { return {Kind::Unsupported, std::move(t)}; }
  static DiscError limit(std::string t) { return {Kind::Limit, std::move(t)}; }
  // The display text, as the archive error shows it.
  std::string message() const;
};

template <class T>
using DiscResult = Result<T, DiscError>;

// The bytes of an image, read at positions; safe to call from several threads.
class DiscSource {
 public:
  virtual ~DiscSource() = default;
  virtual uint64_t size() const = 0;
  // Reads up to out.size() bytes at `offset`: fewer only at the end, 0 past it.
  virtual DiscResult<size_t> read_at(uint64_t offset, std::span<uint8_t> out) const = 0;
};

// Reads exactly out.size() bytes at `offset`; running past the end is
// Corrupt "unexpected end of data".
DiscResult<void> read_exact(const DiscSource& source, uint64_t offset, std::span<uint8_t> out);

// Bytes held in memory.
class MemoryDiscSource final : public DiscSource {
 public:
  explicit MemoryDiscSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint64_t size() const override { return bytes_.size(); }
  DiscResult<size_t> read_at(uint64_t offset, std::span<uint8_t> out) const override;

 private:
  std::vector<uint8_t> bytes_;
};

// A file on disk, read with positioned reads.
DiscResult<std::shared_ptr<const DiscSource>> open_disc_file(const std::string& path);

// The caller's safety limits that the readers apply.
struct DiscLimits {
  uint64_t max_entries = 10'000'000;
};

enum class EntryKind : uint8_t { File = 0, Directory = 1, Symlink = 2, Other = 3 };

// One listed entry; the fields of the archive entry that disc images fill.
struct DiscEntry {
  std::optional<uint64_t> size;
  std::optional<uint64_t> packed_size;
  std::string name;
  std::string method;
  std::optional<std::string> link_target;
  uint64_t index = 0;
  std::optional<uint64_t> modified;  // Windows file time
  std::optional<uint64_t> created;
  uint32_t attributes = 0;
  EntryKind kind = EntryKind::File;
};

constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrDirectory = 0x10;

// Seconds since 1970-01-01 UTC plus microseconds as a Windows file time;
// nothing when the moment lies outside what a file time can hold.
std::optional<uint64_t> file_time_from_unix(int64_t seconds, uint32_t micros = 0);
// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12).
int64_t days_from_civil(int64_t year, unsigned month, unsigned day);

}  // namespace velk::archive
