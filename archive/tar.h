// Tar archives: 512-byte ustar headers and the older ones without the magic,
// GNU long-name and long-link records and pax extended headers. A plain tar is
// listed from its headers alone and every member is then a contiguous range of
// the source, read at random.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "archive/formats.h"

namespace velk::archive {

inline constexpr size_t kTarBlock = 512;
// The largest GNU long-name, long-link or pax record read.
inline constexpr uint64_t kTarMaxRecord = uint64_t(16) << 20;

using TarBlock = std::array<uint8_t, kTarBlock>;

enum class TarMemberKind : uint8_t { File = 0, Directory = 1, Symlink = 2, HardLink = 3, Other = 255 };

// One member and what the records in front of it said.
struct TarMember {
  std::string name;  // bytes as stored (long name, or prefix "/" name)
  std::string link_name;
  std::optional<std::string> pax_path;  // as text
  std::optional<std::string> pax_path_bytes;
  std::optional<std::string> pax_link_path;
  uint64_t size = 0;
  std::optional<uint64_t> modified;  // Windows file times
  std::optional<uint64_t> accessed;
  std::optional<uint64_t> changed;
  uint32_t mode = 0;
  bool sparse = false;
  TarMemberKind kind = TarMemberKind::File;
  uint64_t data_offset = 0;  // where the member's data starts
};

// Where read_tar_header gets its blocks from.
class TarBlockSource {
 public:
  virtual ~TarBlockSource() = default;
  // The next block; none at the end of the tar data.
  virtual Result<std::optional<TarBlock>, ArchiveError> read_block() = 0;
  // The next `size` bytes as a metadata record; the source then stands at the
  // next multiple of 512. Sizes over kTarMaxRecord are refused.
  virtual Result<std::string, ArchiveError> read_record(uint64_t size) = 0;
  // Bytes consumed so far, from the tar's first byte.
  virtual uint64_t position() const = 0;
};

// Blocks of a SourceReader by positioned reads. A last part shorter than a
// block is the end; a record cut by the end of the source yields what is there.
class TarFileBlocks final : public TarBlockSource {
 public:
  explicit TarFileBlocks(const SourceReader& source) : source_(source) {}
  Result<std::optional<TarBlock>, ArchiveError> read_block() override;
  Result<std::string, ArchiveError> read_record(uint64_t size) override;
  uint64_t position() const override { return position_; }
  void set_position(uint64_t position) { position_ = position; }

 private:
  const SourceReader& source_;
  uint64_t position_ = 0;
};

// A numeric header field: octal text (blanks and NULs around it) or base-256.
Result<uint64_t, ArchiveError> parse_tar_number(std::span<const uint8_t> field);

// Whether the bytes begin with a tar header: the ustar magic, or a valid
// checksum over a block whose name is not empty.
bool is_tar_header(std::span<const uint8_t> bytes);

// The next member, after the metadata records in front of it; none at the end
// of the archive. The caller moves the source past the member's data.
Result<std::optional<TarMember>, ArchiveError> read_tar_header(TarBlockSource& source);

// A pax time ("seconds[.fraction]") as a Windows file time.
std::optional<uint64_t> parse_pax_time(std::string_view text);
// Unix seconds as a Windows file time; none before 1601 or on overflow.
std::optional<uint64_t> unix_time_to_file_time(int64_t seconds);

// The entries of the members, in order, with one name encoding detected for
// the whole archive.
std::vector<ArchiveEntry> decode_names(std::span<const TarMember> members, NameEncoding option);

// Lists a plain tar from its headers; no member data is read.
Result<Listing, ArchiveError> list_tar(const ArchiveSource& source, std::shared_ptr<const SourceReader> reader);

// The tar row of the format readers.
Result<Listing, ArchiveError> open_tar(const OpenRequest& request);

}  // namespace velk::archive
