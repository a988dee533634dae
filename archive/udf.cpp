// UDF: the anchor, the volume descriptor sequence, the partition maps (with
// the metadata partition's file), the file set and the directory tree. All
// numbers are little-endian; descriptors are checked by tag before use.
#include "archive/udf.h"

#include <array>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "archive/internal/disc_backend.h"
#include "archive/iso9660.h"
#include "kit/core/byte_reader.h"
#include "kit/core/utf.h"

namespace velk::archive {
namespace udf_detail {

// Turns a UDF image into a flat list of entries and, for files, the byte pieces that a DiscBackend
// gets. open_udf runs the steps in a fixed order: the anchor settles the block size, a descriptor
// sequence yields partitions and the logical volume, the maps fill UdfVolume::slots, metadata
// slots get their pieces, and TreeWalk follows directories from the root. Addresses are pairs of
// partition reference and block resolved through the slots, so these must be complete before the
// file set is read. UdfVolume also keeps the file entry cache and the totals that bound work
// across the image.
enum Tag : uint16_t {
  kAnchor = 2,
  kPointer = 3,
  kPartition = 5,
  kLogicalVolume = 6,
  kTerminator = 8,
  kFileSet = 256,
  kFileIdentifier = 257,
  kAllocationExtent = 258,
  kFileEntry = 261,
  kExtendedFileEntry = 266,
};

// These caps bound work driven by numbers in the image. Passing the depth, sequence or partition
// map cap quietly stops that walk, passing a byte or piece cap gives ArchiveError::limit, and too
// many chained allocation extents count as corruption. The difference matters to open_disc_image,
// which does not fall back to ISO 9660 after a limit error.
constexpr uint32_t kMaxDepth = 64;
constexpr uint64_t kMaxDirectoryBytes = 64ull << 20;
constexpr uint64_t kMaxLinkBytes = 65536;
constexpr uint64_t kMaxTotalDirectoryBytes = 256ull << 20;
constexpr size_t kMaxFilePieces = 65536;
constexpr uint64_t kMaxTotalPieces = 4'194'304;
constexpr size_t kMaxAllocationExtents = 4096;
constexpr size_t kMaxSequenceDescriptors = 4096;
constexpr size_t kMaxSequencePointers = 16;
constexpr size_t kMaxPartitionMaps = 64;

// Entry i is what remains after byte i is shifted through the polynomial from the top of a 16-bit
// register. For i = 1 the register starts at 0x0100, reaches 0x8000 after seven shifts, and the
// eighth pushes that bit out and leaves 0x1021.
constexpr std::array<uint16_t, 256> make_crc_table() {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    table[i] = crc;
  }
  return table;
}
constexpr auto kCrcTable = make_crc_table();

ArchiveError corrupt(std::string text) { return ArchiveError::corrupt(std::move(text)); }
ArchiveError header_ends_early() { return corrupt("a header ends early"); }

// A timestamp of 12 bytes: type and zone, year, month, day, hour, minute,
// second, centiseconds, hundreds of microseconds, microseconds.
std::optional<uint64_t> decode_timestamp(std::span<const uint8_t> t) {
  const uint16_t type_zone = load_u16le(t, 0);
  const unsigned year = load_u16le(t, 2), month = t[4], day = t[5], hour = t[6], minute = t[7], second = t[8];
  // A field out of range gives no timestamp instead of an error, so a file whose date is all zeros
  // (month 0) is still listed.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  int64_t seconds = days_from_civil(year, month, day) * 86400 + int64_t(hour) * 3600 + minute * 60 + second;
  int zone = type_zone & 0x0FFF;
  // Sign-extends the 12-bit zone, which counts minutes: 0xFC4 is 4036, minus 4096 is -60.
  // Subtracting -60 * 60 below then adds 3600 seconds, which takes local time to UTC.
  if (zone & 0x800) zone -= 0x1000;
  if ((type_zone >> 12) == 1 && zone != -2047) seconds -= int64_t(zone) * 60;
  // The three bytes can each hold up to 255, which could add up to more than a second, hence the
  // cap. Values 12, 34 and 56 give 123,456 microseconds.
  const uint32_t micros = std::min<uint32_t>(t[9] * 10'000u + t[10] * 100u + t[11], 999'999);
  return file_time_from_unix(seconds, micros);
}

// Where one partition reference leads.
struct Slot {
  // The partition number that ties a map to its descriptor. It is not the partition reference used
  // in addresses, which is the slot's index in UdfVolume::slots.
  uint16_t number = 0;
  bool metadata = false;
  uint64_t start = 0;   // physical: byte position and length
  uint64_t length = 0;
  // Blocks counted from the start of the physical partition with the same number, not from the
  // start of the image.
  uint32_t metadata_block = 0, mirror_block = 0;
  std::vector<DiscPiece> pieces;  // metadata: the metadata file's pieces
};

// Start and length are in bytes, already multiplied by the block size in walk_sequence.
struct PartitionDescriptor {
  uint16_t number;
  uint64_t start;
  uint64_t length;
};

// The parsed form of a plain or extended file entry. The embedded flag tells whether the content
// sits in data->embedded or is described by data->pieces, whose lengths then add up to
// info_length.
struct FileEntry {
  uint8_t file_type = 0;
  uint64_t info_length = 0;
  std::optional<uint64_t> modified, created;
  // Shared so that the listing's backend can keep the pieces after the volume and its cache are
  // gone.
  std::shared_ptr<DiscFileData> data = std::make_shared<DiscFileData>();
  bool embedded = false;
};

constexpr uint8_t kTypeDirectory = 4;
constexpr uint8_t kTypeSymlink = 12;

class UdfVolume {
 public:
  UdfVolume(std::shared_ptr<const SourceReader> source, uint64_t block_size)
      : source_(std::move(source)), block_size_(block_size) {}

  // Addresses on the disc index this vector, so slots must be appended in the order of the
  // partition map table with none left out.
  std::vector<Slot> slots;

  // Physical pieces of `length` bytes from `block` of partition `ref`.
  Result<void, ArchiveError> map(uint16_t ref, uint32_t block, uint64_t length, std::vector<DiscPiece>& out) const {
    if (ref >= slots.size()) return Err(corrupt("UDF partition reference"));
    const Slot& slot = slots[ref];
    // Widened before multiplying: block 2,097,152 of 2048 bytes is 4 GiB, which would wrap to 0 in
    // 32 bits.
    const uint64_t offset = uint64_t(block) * block_size_;
    const ArchiveError outside = corrupt("UDF address outside its partition");
    if (!slot.metadata) {
      // The length is tested first so that the subtraction after it cannot wrap.
      if (length > slot.length || offset > slot.length - length) return Err(outside);
      out.push_back({slot.start + offset, length});
      return {};
    }
    // An address in a metadata partition is an offset into the metadata file, which may be
    // scattered. With pieces of 4096 and 8192 bytes, offset 6144 and length 4096, the first piece
    // is skipped and leaves skip at 2048; the second then supplies 4096 bytes starting 2048 into
    // it.
    uint64_t skip = offset, left = length;
    for (const DiscPiece& p : slot.pieces) {
      if (left == 0) break;
      if (skip >= p.length) {
        skip -= p.length;
        continue;
      }
      const uint64_t n = std::min(p.length - skip, left);
      out.push_back({p.offset + skip, n});
      left -= n, skip = 0;
    }
    if (left != 0) return Err(outside);
    return {};
  }

  // One block of a partition, its tag checked against its place.
  Result<std::pair<std::vector<uint8_t>, uint16_t>, ArchiveError> read_udf_descriptor(uint16_t ref, uint32_t block) const {
    std::vector<DiscPiece> pieces;
    // One block can come back as several pieces when a metadata extent ends inside it, so the
    // parts are joined in order below.
    VELK_TRY(map(ref, block, block_size_, pieces));
    std::vector<uint8_t> bytes(static_cast<size_t>(block_size_));
    size_t at = 0;
    for (const DiscPiece& p : pieces) {
      const std::span<uint8_t> part(bytes.data() + at, static_cast<size_t>(p.length));
      const bool inside = p.offset <= source_->total_len() && p.length <= source_->total_len() - p.offset;
      if (!inside || !read_image(*source_, p.offset, part)) return Err(corrupt("UDF data past the end"));
      at += part.size();
    }
    // The tag states the block number within the partition, so the partition-relative number is
    // compared here, while read_physical compares the absolute one.
    auto id = check_udf_tag(bytes, true, block);
    if (!id) return Err(std::move(id).error());
    return std::pair{std::move(bytes), *id};
  }

  Result<std::shared_ptr<const FileEntry>, ArchiveError> read_udf_file_entry(uint16_t ref, uint32_t block) {
    const auto key = std::pair{ref, block};
    // Names that point at the same entry share one FileEntry, and its pieces count once towards
    // the image-wide total.
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    auto desc = read_udf_descriptor(ref, block);
    if (!desc) return Err(std::move(desc).error());
    const auto& [bytes, id] = *desc;
    if (id != kFileEntry && id != kExtendedFileEntry)
      return Err(corrupt(fmt::format("UDF file entry expected, tag {}", id)));
    const bool extended = id == kExtendedFileEntry;
    // Fixed part of the two layouts. Its last eight bytes hold the lengths of the extended
    // attributes and of the allocation descriptors, which follow in that order.
    const size_t header = extended ? 216 : 176;
    if (bytes.size() < 64 || bytes.size() < header) return Err(header_ends_early());
    const std::span<const uint8_t> b(bytes);
    const uint64_t ea_length = load_u32le(b, header - 8), ad_length = load_u32le(b, header - 4);
    // Both lengths were widened to 64 bits, so a pair of huge 32-bit values cannot wrap this sum
    // and slip past the check.
    if (header + ea_length + ad_length > bytes.size())
      return Err(corrupt("UDF allocation descriptors past the file entry"));

    auto fe = std::make_shared<FileEntry>();
    fe->file_type = b[27];
    fe->info_length = ByteReader(b.subspan(56, 8)).u64le();
    fe->modified = decode_timestamp(b.subspan(extended ? 92 : 84, 12));
    if (extended) fe->created = decode_timestamp(b.subspan(104, 12));
    const auto ads = b.subspan(static_cast<size_t>(header + ea_length), static_cast<size_t>(ad_length));
    const unsigned ad_type = load_u16le(b, 34) & 7;
    // Type 3 means that the descriptor area holds the file's own bytes. The area may be longer
    // than the file, so it is cut to info_length.
    if (ad_type == 3) {
      if (ads.size() < fe->info_length) return Err(corrupt("UDF embedded data shorter than its file"));
      fe->data->embedded.assign(ads.begin(), ads.begin() + static_cast<ptrdiff_t>(fe->info_length));
      fe->embedded = true;
    } else if (ad_type <= 2) {
      VELK_TRY(walk_allocation(ref, ad_type, ads, *fe));
    } else {
      return Err(corrupt("UDF allocation descriptor type"));
    }
    // Reached after the checks have passed, so a failed entry is not remembered and is parsed
    // again when next asked for.
    cache_.emplace(key, fe);
    return std::shared_ptr<const FileEntry>(std::move(fe));
  }

  // The data of a directory or link, at most `limit` bytes.
  Result<std::vector<uint8_t>, ArchiveError> read_udf_directory(const FileEntry& fe, uint64_t limit) {
    // The size comes from the image, so it is tested before a buffer of that size is allocated.
    if (fe.info_length > limit)
      return Err(ArchiveError::limit(fmt::format("a UDF directory of {} bytes", fe.info_length)));
    // The total runs over the volume's lifetime and includes link data, so many directories below
    // the single limit still cannot add up without bound.
    total_directory_bytes_ += fe.info_length;
    if (total_directory_bytes_ > kMaxTotalDirectoryBytes)
      return Err(ArchiveError::limit(fmt::format("UDF directories of more than {} bytes", kMaxTotalDirectoryBytes)));
    if (fe.embedded) return fe.data->embedded;
    std::vector<uint8_t> out(static_cast<size_t>(fe.info_length));
    size_t at = 0;
    // The parts fill the buffer exactly, since walk_allocation makes the pieces add up to
    // info_length. Zero pieces need no read because the vector starts out zeroed.
    for (const DiscPiece& p : fe.data->pieces) {
      const std::span<uint8_t> part(out.data() + at, static_cast<size_t>(p.length));
      if (!p.zero) VELK_TRY(read_image(*source_, p.offset, part));
      at += part.size();
    }
    return out;
  }

 private:
  Result<void, ArchiveError> walk_allocation(uint16_t ref, unsigned ad_type, std::span<const uint8_t> ads, FileEntry& fe) {
    const size_t step = ad_type == 0 ? 8 : ad_type == 1 ? 16 : 20;
    uint64_t remaining = fe.info_length;
    std::vector<DiscPiece>& pieces = fe.data->pieces;
    // Blocks already followed as continuations; meeting one twice means that the chain loops.
    std::set<std::pair<uint16_t, uint32_t>> chain;
    std::vector<uint8_t> next_block;  // keeps the allocation extent being walked
    size_t pos = 0;
    // Ends once the file is covered or no whole descriptor is left. An empty file does not enter
    // the loop and gets no pieces.
    while (remaining > 0 && ads.size() - pos >= step) {
      ByteReader r(ads.subspan(pos, step));
      pos += step;
      const uint32_t word = r.u32le();
      // The low 30 bits are the length and the top two the extent type: 0x40000800 is type 1 with
      // 2048 bytes.
      const uint64_t length = word & 0x3FFFFFFF;
      const unsigned type = word >> 30;
      // A zero length ends the list early; if the file is not covered by then, the check after the
      // loop reports it.
      if (length == 0) break;
      uint32_t block;
      // The 8-byte form carries no partition, so its blocks lie in the partition of the file entry
      // itself.
      uint16_t part = ref;
      if (ad_type == 2) {
        // The 20-byte form has two more 32-bit fields between the length word and the address,
        // which therefore starts at byte 12.
        r.seek(12);
        block = r.u32le();
        part = r.u16le();
      } else {
        block = r.u32le();
        if (ad_type == 1) part = r.u16le();
      }
      // A type 3 extent holds further descriptors, not file data. The walk continues in that block
      // and leaves remaining untouched.
      if (type == 3) {
        if (!chain.insert({part, block}).second || chain.size() > kMaxAllocationExtents)
          return Err(corrupt("UDF allocation descriptors chained in a loop or too long"));
        auto desc = read_udf_descriptor(part, block);
        if (!desc) return Err(std::move(desc).error());
        if (desc->second != kAllocationExtent) return Err(corrupt("UDF allocation extent expected"));
        // The span ads will point into this buffer, so the block must outlive the iteration.
        // Replacing the previous block is fine because the current descriptor has already been
        // decoded.
        next_block = std::move(desc->first);
        if (next_block.size() < 24) return Err(header_ends_early());
        const uint64_t length_of_ads = load_u32le(next_block, 20);
        if (24 + length_of_ads > next_block.size()) return Err(corrupt("UDF allocation extent cut short"));
        ads = std::span<const uint8_t>(next_block).subspan(24, static_cast<size_t>(length_of_ads));
        pos = 0;
        continue;
      }
      // The last extent may run past the end of the file: with 5000 bytes remaining and an extent
      // of 6144, 5000 are taken.
      const uint64_t take = std::min(length, remaining);
      if (type == 0) {
        VELK_TRY(map(part, block, take, pieces));
      } else {
        // Types 1 and 2 have no recorded data, so they read as zeros and the offset 0 is a
        // placeholder.
        pieces.push_back({0, take, true});
      }
      if (pieces.size() > kMaxFilePieces)
        return Err(ArchiveError::limit(fmt::format("a UDF file in more than {} extents", kMaxFilePieces)));
      remaining -= take;
    }
    if (remaining > 0) return Err(corrupt("UDF file larger than its extents"));
    total_pieces_ += pieces.size();
    if (total_pieces_ > kMaxTotalPieces)
      return Err(ArchiveError::limit(fmt::format("UDF files in more than {} extents", kMaxTotalPieces)));
    return {};
  }

  std::shared_ptr<const SourceReader> source_;
  uint64_t block_size_;
  std::map<std::pair<uint16_t, uint32_t>, std::shared_ptr<const FileEntry>> cache_;
  uint64_t total_pieces_ = 0;
  uint64_t total_directory_bytes_ = 0;
};

// Reads one block of the image at a physical block number, tag checked.
Result<std::pair<std::vector<uint8_t>, uint16_t>, ArchiveError> read_physical(const SourceReader& source,
                                                                             uint64_t block_size, uint64_t block,
                                                                             size_t bytes) {
  const uint64_t at = block * block_size;
  if (at > source.total_len() || bytes > source.total_len() - at) return Err(corrupt("UDF data past the end"));
  std::vector<uint8_t> data(bytes);
  if (!read_image(source, at, data)) return Err(corrupt("UDF data past the end"));
  auto id = check_udf_tag(data, true, static_cast<uint32_t>(block));
  if (!id) return Err(std::move(id).error());
  return std::pair{std::move(data), *id};
}

struct Sequence {
  std::vector<PartitionDescriptor> partitions;
  std::optional<std::vector<uint8_t>> logical_volume;
};

// Walks one volume descriptor sequence; a read past the end or a bad tag ends it with that error.
Result<Sequence, ArchiveError> walk_sequence(const SourceReader& source, uint64_t block_size, uint32_t length,
                                             uint32_t location) {
  Sequence seq;
  // The length is in bytes: 32,768 with blocks of 2048 means 16 blocks to walk.
  uint64_t block = location, blocks = length / block_size;
  size_t pointers = 0;
  for (size_t count = 0; count < kMaxSequenceDescriptors && blocks > 0; ++count) {
    auto desc = read_physical(source, block_size, block, static_cast<size_t>(block_size));
    if (!desc) return Err(std::move(desc).error());
    const std::span<const uint8_t> b(desc->first);
    // Advanced before the switch so that a pointer descriptor can overwrite both values and send
    // the walk to another extent.
    ++block, --blocks;
    switch (desc->second) {
      case kPointer:
        if (++pointers > kMaxSequencePointers) return seq;
        blocks = load_u32le(b, 20) / block_size;
        block = load_u32le(b, 24);
        break;
      case kPartition:
        if (b.size() < 196) return Err(header_ends_early());
        seq.partitions.push_back({load_u16le(b, 22), uint64_t(load_u32le(b, 188)) * block_size,
                                  uint64_t(load_u32le(b, 192)) * block_size});
        break;
      case kLogicalVolume:
        // The first logical volume descriptor wins. Its whole block is kept because the partition
        // maps are read from it later.
        if (!seq.logical_volume) seq.logical_volume = desc->first;
        break;
      case kTerminator:
        return seq;
      default:
        break;
    }
  }
  return seq;
}

struct Anchor {
  uint64_t block_size;
  uint32_t main_length, main_location, reserve_length, reserve_location;
};

Result<Anchor, ArchiveError> find_anchor(const SourceReader& source) {
  // The block size is not known yet, so candidates are tried until a tag agrees with its place. An
  // anchor at byte 524,288 that says block 256 fits 2048-byte blocks; read as block 1024 of 512
  // bytes it fails the location check.
  for (const uint64_t block_size : {2048u, 512u, 4096u}) {
    const uint64_t n = source.total_len() / block_size;
    for (const uint64_t block : {uint64_t(256), n - 1, n - 257}) {
      if (n < 1 || block < 256 || block > n) continue;  // also catches n - 1 and n - 257 wrapping
      // The test above lets block == n through, which lies past the last whole block, so the 512
      // bytes to be read are checked here.
      if (block * block_size + 512 > source.total_len()) continue;
      auto desc = read_physical(source, block_size, block, 512);
      if (!desc || desc->second != kAnchor) continue;
      const std::span<const uint8_t> b(desc->first);
      return Anchor{block_size, load_u32le(b, 16), load_u32le(b, 20), load_u32le(b, 24), load_u32le(b, 28)};
    }
  }
  return Err(corrupt("no UDF anchor volume descriptor"));
}

// Compares 23 bytes from offset 5 and expects zeros after a shorter name, so a longer identifier
// with the same beginning does not match. The map must hold at least 28 bytes; the caller ensures
// 64.
bool identifier_is(std::span<const uint8_t> map, std::string_view name) {
  for (size_t i = 0; i < 23; ++i) {
    const uint8_t want = i < name.size() ? static_cast<uint8_t>(name[i]) : 0;
    if (map[5 + i] != want) return false;
  }
  return true;
}

Result<void, ArchiveError> read_partition_maps(std::span<const uint8_t> lvd,
                                               const std::vector<PartitionDescriptor>& partitions, UdfVolume& volume) {
  const uint64_t table_length = load_u32le(lvd, 264);
  const uint32_t count = load_u32le(lvd, 268);
  if (440 + table_length > lvd.size()) return Err(corrupt("UDF partition maps cut short"));
  const auto table = lvd.subspan(440, static_cast<size_t>(table_length));
  size_t pos = 0;
  for (uint32_t i = 0; i < count && i < kMaxPartitionMaps; ++i) {
    if (table.size() - pos < 2) return Err(corrupt("UDF partition maps cut short"));
    const uint8_t type = table[pos];
    const size_t length = table[pos + 1];
    // The length counts the two leading bytes too. At least 6 makes the number at offset 4
    // readable and keeps the loop moving forward.
    if (length < 6 || length > table.size() - pos) return Err(corrupt("UDF partition map"));
    const auto map = table.subspan(pos, length);
    pos += length;
    Slot slot;
    if (type == 1) {
      slot.number = load_u16le(map, 4);
    } else if (type == 2 && length >= 64) {
      slot.number = load_u16le(map, 38);
      if (identifier_is(map, "*UDF Metadata Partition")) {
        slot.metadata = true;
        slot.metadata_block = load_u32le(map, 40);
        slot.mirror_block = load_u32le(map, 44);
      } else if (identifier_is(map, "*UDF Sparable Partition")) {
        // A physical partition; its sparing table is not applied.
      } else if (identifier_is(map, "*UDF Virtual Partition")) {
        return Err(ArchiveError::unsupported("UDF virtual partitions (VAT)"));
      } else {
        return Err(ArchiveError::unsupported("a UDF partition map of an unknown kind"));
      }
    } else {
      return Err(corrupt("UDF partition map type"));
    }
    // A metadata slot gets no byte range here; resolve_metadata fills its pieces once the slots it
    // may depend on exist.
    if (!slot.metadata) {
      const PartitionDescriptor* pd = nullptr;
      for (const auto& p : partitions) {
        if (p.number == slot.number) {
          pd = &p;
          break;
        }
      }
      if (!pd) return Err(corrupt(fmt::format("UDF partition {} not described", slot.number)));
      slot.start = pd->start;
      slot.length = pd->length;
    }
    volume.slots.push_back(std::move(slot));
  }
  return {};
}

// Resolves each metadata slot through the metadata file (or its mirror) in
// the physical partition of the same number.
Result<void, ArchiveError> resolve_metadata(UdfVolume& volume) {
  for (size_t i = 0; i < volume.slots.size(); ++i) {
    if (!volume.slots[i].metadata) continue;
    std::optional<uint16_t> physical;
    // The metadata slot and its physical partition carry the same number, so metadata slots must
    // be excluded from the search.
    for (size_t j = 0; j < volume.slots.size(); ++j)
      if (!volume.slots[j].metadata && volume.slots[j].number == volume.slots[i].number) physical = uint16_t(j);
    if (!physical)
      return Err(corrupt(fmt::format("no physical UDF partition {} for its metadata", volume.slots[i].number)));
    auto fe = volume.read_udf_file_entry(*physical, volume.slots[i].metadata_block);
    // The mirror is tried when the main entry cannot be read or parsed. The checks below apply to
    // whichever entry was obtained and do not go back to the mirror.
    if (!fe) fe = volume.read_udf_file_entry(*physical, volume.slots[i].mirror_block);
    if (!fe) return Err(std::move(fe).error());
    const FileEntry& file = **fe;
    if (file.embedded) return Err(corrupt("UDF metadata file embedded"));
    for (const DiscPiece& p : file.data->pieces)
      if (p.zero) return Err(corrupt("UDF metadata file not recorded"));
    volume.slots[i].pieces = file.data->pieces;
  }
  return {};
}

// Rebuilds a path from component records of a type byte, a length byte, two bytes that are
// skipped, and the name. A type 3 record followed by a type 5 record naming "a" gives "../a".
std::string link_target(std::span<const uint8_t> data) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (data.size() - pos >= 4) {
    const uint8_t type = data[pos];
    const size_t length = data[pos + 1];
    // A component cut short ends the walk, and the parts gathered so far still form the target.
    if (length > data.size() - pos - 4) break;
    const auto ident = data.subspan(pos + 4, length);
    pos += 4 + length;
    switch (type) {
      case 1:
      case 2: parts.clear(); break;
      case 3: parts.emplace_back(".."); break;
      case 4: parts.emplace_back("."); break;
      case 5: parts.push_back(decode_udf_dstring(ident)); break;
      default: break;
    }
  }
  std::string target;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) target += '/';
    target += parts[i];
  }
  return target;
}

// A directory found but not yet read. The prefix is empty for the root and otherwise ends in "/",
// so a child's name can simply be appended.
struct PendingDirectory {
  std::string prefix;
  uint16_t ref;
  uint32_t block;
  uint32_t depth;
};

// Lists the tree with an explicit stack in place of recursion, so nesting on the disc does not use
// call stack. The vectors entries and files grow together: position i in both belongs to the entry
// with index i.
class TreeWalk {
 public:
  TreeWalk(UdfVolume& volume, const ArchiveOptions& limits) : volume_(volume), limits_(limits) {}

  Result<void, ArchiveError> run(uint16_t root_ref, uint32_t root_block) {
    stack_.push_back({"", root_ref, root_block, 0});
    while (!stack_.empty()) {
      PendingDirectory dir = std::move(stack_.back());
      stack_.pop_back();
      // A directory below this depth has already been listed by its parent; just its contents are
      // left out.
      if (dir.depth > kMaxDepth) continue;
      // Keyed by the address of the file entry, so a directory that contains itself cannot loop.
      // One reached by two paths appears under both names, with its contents under the path walked
      // first.
      if (!walked_.insert({dir.ref, dir.block}).second) continue;
      auto fe = volume_.read_udf_file_entry(dir.ref, dir.block);
      if (!fe) return Err(std::move(fe).error());
      auto data = volume_.read_udf_directory(**fe, kMaxDirectoryBytes);
      if (!data) return Err(std::move(data).error());
      VELK_TRY(list_identifiers(dir, *data));
    }
    return {};
  }

  std::vector<ArchiveEntry> entries;
  std::vector<std::shared_ptr<const DiscFileData>> files;

 private:
  Result<void, ArchiveError> list_identifiers(const PendingDirectory& dir, std::span<const uint8_t> data) {
    size_t pos = 0;
    while (data.size() - pos >= 38) {
      const auto rest = data.subspan(pos);
      // The location field is not compared here, since no expected block is worked out for records
      // inside directory data.
      auto id = check_udf_tag(rest, false, 0);
      if (!id) return Err(std::move(id).error());
      if (*id != kFileIdentifier) return Err(corrupt("UDF file identifier expected"));
      const uint8_t characteristics = rest[18];
      const size_t name_length = rest[19];
      const uint32_t block = load_u32le(rest, 24);
      const uint16_t ref = load_u16le(rest, 28);
      const size_t use_length = load_u16le(rest, 36);
      const size_t length = 38 + use_length + name_length;
      if (length > rest.size()) return Err(corrupt("UDF file name"));
      // Records are padded to four bytes: 38 + 0 + 9 is 47, so the next one starts 48 bytes on.
      // The minimum covers a last record without its padding. Moving on before the skips below
      // keeps a skipped record from being read again.
      pos += std::min(rest.size(), (length + 3) & ~size_t(3));
      if (characteristics & (0x04 | 0x08)) continue;  // deleted, parent
      std::string name = decode_udf_dstring(rest.subspan(38 + use_length, name_length));
      if (name.empty()) continue;
      // A slash in a name would look like a directory separator in the joined path, so "a/b"
      // becomes "a_b".
      for (char& c : name)
        if (c == '/') c = '_';
      // Checked before the child's entry is read, so no work is spent on an entry that would
      // exceed the limit.
      if (entries.size() >= limits_.max_entries)
        return Err(ArchiveError::limit(fmt::format("more than {} entries", limits_.max_entries)));

      auto child = volume_.read_udf_file_entry(ref, block);
      if (!child) return Err(std::move(child).error());
      const FileEntry& fe = **child;
      ArchiveEntry e;
      e.name = dir.prefix + name;
      e.method = "Store";
      e.index = entries.size();
      e.modified = fe.modified;
      e.created = fe.created;
      const bool directory = fe.file_type == kTypeDirectory;
      e.attributes = directory ? kAttributeDirectory : kAttributeReadOnly;
      if (characteristics & 0x01) e.attributes |= kAttributeHidden;
      std::shared_ptr<const DiscFileData> file_data;
      if (directory) {
        e.kind = EntryKind::Directory;
        e.size = e.packed_size = 0;
        // Queued, not walked at once; the stack hands back the directory added last, so siblings
        // are walked in reverse order of listing.
        stack_.push_back({e.name + "/", ref, block, dir.depth + 1});
      } else if (fe.file_type == kTypeSymlink) {
        e.kind = EntryKind::Symlink;
        e.size = e.packed_size = 0;
        auto target = volume_.read_udf_directory(fe, kMaxLinkBytes);
        if (!target) return Err(std::move(target).error());
        e.link_target = link_target(*target);
      } else {
        e.kind = EntryKind::File;
        e.size = e.packed_size = fe.info_length;
        file_data = fe.data;
      }
      entries.push_back(std::move(e));
      // Null for directories and links, but still pushed so that the positions stay in step with
      // entries.
      files.push_back(std::move(file_data));
    }
    return {};
  }

  UdfVolume& volume_;
  const ArchiveOptions& limits_;
  std::vector<PendingDirectory> stack_;
  std::set<std::pair<uint16_t, uint32_t>> walked_;
};

// Tries the main sequence and then the reserve. A main sequence that reads without error but holds
// no logical volume also leads to the reserve. If neither serves, the error of the last failed
// walk is returned.
Result<Sequence, ArchiveError> logical_volume_sequence(const SourceReader& source, const Anchor& anchor) {
  std::optional<ArchiveError> error;
  for (const auto& [length, location] : {std::pair{anchor.main_length, anchor.main_location},
                                        std::pair{anchor.reserve_length, anchor.reserve_location}}) {
    auto seq = walk_sequence(source, anchor.block_size, length, location);
    if (!seq) {
      error = std::move(seq).error();
      continue;
    }
    if (seq->logical_volume) return seq;
  }
  return Err(error ? std::move(*error) : corrupt("no UDF logical volume descriptor"));
}

}  // namespace udf_detail

uint16_t udf_crc16(std::span<const uint8_t> bytes) {
  uint16_t crc = 0;
  // Uses the table one byte at a time: the register's high byte combined with the input picks the
  // entry. A single byte 0x01 gives entry 1, which is 0x1021.
  for (const uint8_t b : bytes) crc = static_cast<uint16_t>(crc << 8) ^ udf_detail::kCrcTable[(crc >> 8) ^ b];
  return crc;
}

Result<uint16_t, ArchiveError> check_udf_tag(std::span<const uint8_t> bytes, bool check_location, uint32_t expected_block) {
  const auto fail = [](std::string_view why) {
    return Err(udf_detail::corrupt(fmt::format("UDF descriptor {}", why)));
  };
  if (bytes.size() < 16) return fail("cut short");
  uint8_t sum = 0;
  for (size_t i = 0; i < 16; ++i)
    if (i != 4) sum = static_cast<uint8_t>(sum + bytes[i]);
  if (sum != bytes[4]) return fail("checksum mismatch");
  const size_t crc_length = load_u16le(bytes, 10);
  // The CRC length comes from the descriptor and must fit the bytes given before the span is cut.
  if (16 + crc_length > bytes.size()) return fail("cut short");
  if (udf_crc16(bytes.subspan(16, crc_length)) != load_u16le(bytes, 8)) return fail("CRC mismatch");
  if (check_location && load_u32le(bytes, 12) != expected_block) return fail("out of place");
  return load_u16le(bytes, 0);
}

std::string decode_udf_dstring(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return {};
  const uint8_t compression = bytes[0];
  const auto body = bytes.subspan(1);
  std::string out;
  if (compression == 8 || compression == 254) {
    // Each byte is a code point of its own: 0xE9 becomes the two UTF-8 bytes C3 A9.
    for (const uint8_t c : body) append_utf8(out, c);
  } else if (compression == 16 || compression == 255) {
    std::u16string units;
    // Units are big-endian, unlike the descriptor numbers: 0x00 0x41 is "A". An odd last byte is
    // dropped. An unknown compression identifier leaves the result empty, and TreeWalk skips such
    // a name.
    for (size_t i = 0; i + 1 < body.size(); i += 2) units.push_back(char16_t(body[i] << 8 | body[i + 1]));
    out = utf16_to_utf8(units);
  }
  return out;
}

bool detect_udf(std::span<const uint8_t> prefix) {
  for (const uint64_t sector : {2048u, 4096u}) {
    for (uint64_t k = 0; k < 16; ++k) {
      // 32,769 is 16 * 2048 + 1, since the identifier follows one leading byte in its sector. For
      // k = 1 and 2048-byte sectors the position is 34,817.
      const uint64_t at = 32769 + k * sector;
      if (at + 5 > prefix.size()) break;
      if (ByteReader(prefix.subspan(at)).match("NSR02") || ByteReader(prefix.subspan(at)).match("NSR03")) return true;
    }
  }
  return false;
}

Result<Listing, ArchiveError> open_udf(const OpenRequest& request) {
  const std::shared_ptr<ArchiveSource>& source = request.source;
  const std::shared_ptr<const SourceReader>& image = request.bytes;
  auto anchor = udf_detail::find_anchor(*image);
  if (!anchor) return Err(std::move(anchor).error());
  auto seq = logical_volume_sequence(*image, *anchor);
  if (!seq) return Err(std::move(seq).error());
  const std::span<const uint8_t> lvd(*seq->logical_volume);

  const uint32_t lvd_block_size = load_u32le(lvd, 212);
  // One block size scales the anchor, the partitions and the addresses inside them, so a volume
  // that mixes two cannot be mapped.
  if (lvd_block_size != anchor->block_size)
    return Err(ArchiveError::unsupported(
        fmt::format("UDF logical blocks of {} bytes on {}-byte sectors", lvd_block_size, anchor->block_size)));
  if (lvd.size() < 272) return Err(udf_detail::header_ends_early());

  udf_detail::UdfVolume volume(image, anchor->block_size);
  // Physical slots must be in place first, because resolve_metadata reads the metadata file
  // through them.
  VELK_TRY(read_partition_maps(lvd, seq->partitions, volume));
  VELK_TRY(resolve_metadata(volume));

  // The file set may itself lie in a metadata partition, so this read has to follow both steps
  // above.
  auto fsd = volume.read_udf_descriptor(load_u16le(lvd, 256), load_u32le(lvd, 252));
  if (!fsd) return Err(std::move(fsd).error());
  if (fsd->second != udf_detail::kFileSet) return Err(udf_detail::corrupt("UDF file set descriptor expected"));
  if (fsd->first.size() < 410) return Err(udf_detail::header_ends_early());
  const std::span<const uint8_t> fs(fsd->first);

  udf_detail::TreeWalk walk(volume, source->options());
  VELK_TRY(walk.run(load_u16le(fs, 408), load_u32le(fs, 404)));
  Listing listing;
  listing.entries = std::move(walk.entries);
  // The walk's files are in entry order, so an entry's index also finds its data in the backend.
  listing.backend = std::make_unique<DiscBackend>(std::move(image), std::move(walk.files));
  listing.kind = ArchiveKind::Udf;
  listing.solid = false;
  return listing;
}

Result<Listing, ArchiveError> open_disc_image(const OpenRequest& request, std::span<const uint8_t> prefix) {
  if (!detect_udf(prefix)) return open_iso(request);
  auto udf = open_udf(request);
  // A limit error is final: retrying as ISO 9660 would get round the cap that was just hit.
  if (udf || udf.error().kind() == ArchiveError::Kind::Limit) return udf;
  // 32,774 is 32,769 plus the five characters compared. Without that identifier the UDF error is
  // returned, as there is no second file system to try.
  if (prefix.size() >= 32774 && ByteReader(prefix.subspan(32769)).match("CD001")) return open_iso(request);
  return udf;
}

}  // namespace velk::archive
