// ISO 9660: volume descriptors in sectors 16 to 63, then the directory tree
// from the chosen descriptor's root record. Only the little-endian halves of
// the both-byte-order numbers are read.
#include "archive/iso9660.h"

#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "archive/internal/disc_backend.h"
#include "kit/core/byte_reader.h"
#include "kit/core/utf.h"

namespace velk::archive {
namespace {

constexpr uint64_t kSector = 2048;
constexpr uint32_t kMaxDepth = 64;                    // deeper directories are not read
constexpr uint64_t kMaxDirectoryBytes = 64ull << 20;  // longer directories are not read

// The root directory as the descriptor gives it: root_extent counts blocks of block_size bytes,
// root_length counts bytes.
struct Volume {
  uint64_t block_size = 0;
  uint32_t root_extent = 0;
  uint32_t root_length = 0;
};

// Looks for the escape sequences "%/@", "%/C" and "%/E", which mark a Joliet descriptor, at every
// position of the 32-byte field at 88. The last start, 117, reads up to byte 119, so the sector
// must hold at least 120 bytes.
bool has_joliet_escape(std::span<const uint8_t> sector) {
  for (size_t at = 88; at <= 117; ++at) {
    if (sector[at] == 0x25 && sector[at + 1] == 0x2F &&
        (sector[at + 2] == 0x40 || sector[at + 2] == 0x43 || sector[at + 2] == 0x45))
      return true;
  }
  return false;
}

Volume volume_from(std::span<const uint8_t> sector) {
  Volume v;
  const uint16_t block = load_u16le(sector, 128);
  // Zero and other small values become 512, so block numbers never collapse to offset 0; the usual
  // 2048 stays as it is.
  v.block_size = block <= 512 ? 512 : block;
  v.root_extent = load_u32le(sector, 158);
  v.root_length = load_u32le(sector, 166);
  return v;
}

std::string decode_name(std::span<const uint8_t> bytes, bool joliet) {
  std::string name;
  if (joliet) {
    std::u16string units;
    // Joliet names are big-endian UTF-16: the bytes 00 41 give "A". An odd last byte is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) units.push_back(char16_t(bytes[i] << 8 | bytes[i + 1]));
    name = utf16_to_utf8(units);
  } else {
    name = utf16_to_utf8(utf8_to_utf16(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  }
  // The version goes first, then the dot it may leave bare: "README.TXT;1" becomes "README.TXT",
  // and "MAKEFILE.;1" becomes "MAKEFILE." and then "MAKEFILE".
  if (const size_t semi = name.find(';'); semi != std::string::npos) name.resize(semi);
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

// The 7-byte recording date: years since 1900, month, day, hour, minute,
// second, offset from GMT in 15-minute units.
std::optional<uint64_t> recording_time(std::span<const uint8_t> d) {
  const unsigned month = d[1];
  if (month == 0 || month > 12) return std::nullopt;
  const int64_t days = days_from_civil(1900 + int64_t(d[0]), month, d[2]);
  const int64_t seconds = days * 86400 + int64_t(d[3]) * 3600 + int64_t(d[4]) * 60 + d[5];
  const int64_t offset = static_cast<int8_t>(d[6]);
  // The recorded time is local, so the offset is subtracted to get GMT: an offset of 4 is one
  // hour, 4 * 15 * 60 = 3600 seconds.
  return file_time_from_unix(seconds - offset * 15 * 60);
}

// A directory found but not yet read. The prefix is empty for the root and otherwise ends in a
// slash, ready to be put before a name.
struct PendingDirectory {
  std::string prefix;
  uint32_t extent;
  uint32_t length;
  uint32_t depth;
};

// Walks the tree with its own stack instead of recursion: run takes a directory off and reads it,
// and list_records adds its entries and pushes its subdirectories. The vectors entries and files
// grow in step, with a null file for a directory, so one index serves both. The source and the
// limits are held by reference and must outlive the walk.
class TreeWalk {
 public:
  TreeWalk(const SourceReader& source, const Volume& volume, bool joliet, const ArchiveOptions& limits)
      : source_(source), volume_(volume), joliet_(joliet), limits_(limits) {}

  Result<void, ArchiveError> run() {
    stack_.push_back({"", volume_.root_extent, volume_.root_length, 0});
    while (!stack_.empty()) {
      PendingDirectory dir = std::move(stack_.back());
      stack_.pop_back();
      if (dir.depth > kMaxDepth) continue;
      // A directory whose extent points back to an ancestor would loop; each extent is read once.
      // Its entry under the parent is still listed.
      if (!seen_.insert(dir.extent).second) continue;
      if (dir.length > kMaxDirectoryBytes) continue;
      // A directory the image ends inside is an incomplete image: the read
      // below fails rather than listing a part of it.
      const uint64_t start = dir.extent * volume_.block_size;
      const uint64_t length = dir.length;
      // Claimed before the buffer is allocated, so an overlapping directory costs neither memory
      // nor a read.
      if (!claim(start, length)) continue;
      std::vector<uint8_t> data(static_cast<size_t>(length));
      VELK_TRY(read_image(source_, start, data));
      VELK_TRY(list_records(dir, data));
    }
    return {};
  }

  std::vector<ArchiveEntry> entries;
  std::vector<std::shared_ptr<const DiscFileData>> files;

 private:
  Result<void, ArchiveError> list_records(const PendingDirectory& dir, std::span<const uint8_t> data) {
    std::shared_ptr<DiscFileData> continued;  // the multi-extent file the next record extends
    size_t pos = 0;
    while (pos < data.size()) {
      const size_t length = data[pos];
      if (length == 0) {
        // Records do not cross sectors, so a zero length byte means padding up to the next one:
        // from position 2000 the walk goes on at 2048.
        pos = (pos / kSector + 1) * kSector;
        continue;
      }
      if (length > data.size() - pos) break;
      ByteReader r(data.subspan(pos, length));
      // Moved on before the checks below, so that each continue reaches the next record.
      pos += length;
      // 33 fixed bytes and at least one of name. This also makes sure that the fixed fields read
      // below lie inside the record.
      if (length < 34) continue;
      r.seek(2);
      const uint32_t extent = r.u32le();
      r.seek(10);
      const uint32_t data_length = r.u32le();
      r.seek(18);
      const auto date = *r.take(7);
      const uint8_t flags = r.u8();
      r.seek(32);
      const size_t name_length = r.u8();
      if (length < 33 + name_length) continue;
      const auto name_bytes = *r.take(name_length);
      if (name_length == 1 && name_bytes[0] <= 1) continue;  // this directory and its parent

      const uint64_t offset = extent * volume_.block_size;
      // The previous record said that more extents follow, so this one adds a piece to that file
      // instead of a new entry. Extents of 1000 and 500 bytes give one entry of 1500. The file is
      // still the last entry, because nothing else is added while continued is set.
      if (continued) {
        continued->pieces.push_back({offset, data_length});
        ArchiveEntry& file = entries.back();
        *file.size += data_length;
        file.packed_size = file.size;
        if (!(flags & 0x80)) continued.reset();
        continue;
      }
      // Checked before adding, so exactly max_entries entries are accepted. Further extents of a
      // file do not count.
      if (entries.size() >= limits_.max_entries)
        return Err(ArchiveError::limit(fmt::format("more than {} entries", limits_.max_entries)));

      const bool directory = flags & 0x02;
      ArchiveEntry e;
      e.name = dir.prefix + decode_name(name_bytes, joliet_);
      e.method = "Store";
      e.index = entries.size();
      e.modified = recording_time(date);
      e.attributes = (directory ? kAttributeDirectory : kAttributeReadOnly) | (flags & 0x01 ? kAttributeHidden : 0);
      e.kind = directory ? EntryKind::Directory : EntryKind::File;
      e.size = e.packed_size = directory ? 0 : data_length;
      if (directory) {
        // Must come before e is moved into entries, as the prefix is built from its full name.
        stack_.push_back({e.name + "/", extent, data_length, dir.depth + 1});
        files.push_back(nullptr);
      } else {
        auto file = std::make_shared<DiscFileData>();
        file->pieces.push_back({offset, data_length});
        // Shares the object with files, so pieces added later show up in the listed file.
        if (flags & 0x80) continued = file;
        files.push_back(std::move(file));
      }
      entries.push_back(std::move(e));
    }
    return {};
  }

  // Records the bytes [start, start + length) as read, unless part of them
  // already was: directories that overlap one another would otherwise be
  // listed again and again, each time under a new path, and a small image
  // would take quadratic time.
  bool claim(uint64_t start, uint64_t length) {
    if (length == 0) return true;
    const uint64_t end = start + length;
    // The stored ranges are disjoint, so only the two neighbours can overlap. With [100, 200)
    // stored, 60 bytes at 50 hit the next range, 10 bytes at 150 hit the previous one, and 50
    // bytes at 200 are accepted.
    auto next = read_.upper_bound(start);
    if (next != read_.end() && next->first < end) return false;
    if (next != read_.begin() && std::prev(next)->second > start) return false;
    read_.emplace(start, end);
    return true;
  }

  const SourceReader& source_;
  const Volume volume_;
  const bool joliet_;
  const ArchiveOptions& limits_;
  std::vector<PendingDirectory> stack_;
  std::set<uint32_t> seen_;
  std::map<uint64_t, uint64_t> read_;  // directory bytes read: start to end
};

}  // namespace

// Scans the descriptors, picks one tree and walks it. The Joliet tree wins when there is one, and
// the same choice tells the walk how to decode names.
Result<Listing, ArchiveError> open_iso(const OpenRequest& request) {
  const std::shared_ptr<ArchiveSource>& source = request.source;
  const std::shared_ptr<const SourceReader>& image = request.bytes;
  std::optional<Volume> primary, joliet;
  std::vector<uint8_t> sector(kSector);
  for (uint64_t n = 16; n < 64; ++n) {
    const uint64_t at = n * kSector;
    const uint64_t available = at < image->total_len() ? std::min(kSector, image->total_len() - at) : 0;
    // The root record starts at byte 156 and is 34 bytes long, so 190 bytes are enough for every
    // field read from a descriptor; a short last sector may still pass.
    if (available < 190) break;
    std::span<uint8_t> bytes(sector.data(), static_cast<size_t>(available));
    VELK_TRY(read_image(*image, at, bytes));
    if (!ByteReader(bytes.subspan(1)).match("CD001")) break;
    const uint8_t type = bytes[0];
    // Type 255 ends the descriptor set. Descriptors found before it, or before a sector without
    // the "CD001" mark, still count.
    if (type == 255) break;
    if (type == 1) primary = volume_from(bytes);
    else if (type == 2 && has_joliet_escape(bytes)) joliet = volume_from(bytes);
  }
  if (!primary && !joliet) return Err(ArchiveError::corrupt("no ISO 9660 volume descriptor"));

  TreeWalk walk(*image, joliet ? *joliet : *primary, joliet.has_value(), source->options());
  VELK_TRY(walk.run());
  Listing listing;
  // Entries and files are taken only after the walk has succeeded, so a failure returns no partial
  // listing.
  listing.entries = std::move(walk.entries);
  listing.backend = std::make_unique<DiscBackend>(std::move(image), std::move(walk.files));
  listing.kind = ArchiveKind::Iso9660;
  listing.solid = false;
  return listing;
}


}  // namespace velk::archive
