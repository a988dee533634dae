/*
 * Lists tar archives and opens their members by offset. read_tar_header takes blocks from a
 * TarBlockSource, gathers the metadata records in front of a member into a Pending and returns one
 * TarMember. list_tar repeats this, moving the source past each member's data itself, because
 * read_tar_header leaves the position at the first data byte. decode_names then turns the members
 * into entries, and TarBackend serves their bytes. The entries, data offsets and sparse flags
 * share one index, so all three must be built in the same order without gaps.
 */
#include "archive/tar.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "kit/core/utf.h"

namespace velk::archive {
namespace tar_detail {

// Header fields: offset and width.
struct Field {
  size_t offset;
  size_t width;
};
constexpr Field kName{0, 100};
constexpr Field kMode{100, 8};
constexpr Field kSize{124, 12};
constexpr Field kMtime{136, 12};
constexpr Field kChksum{148, 8};
constexpr size_t kTypeflag = 156;
constexpr Field kLinkname{157, 100};
// Five bytes leave out what follows "ustar", which is a NUL in POSIX headers and a blank in GNU
// ones, so both match.
constexpr Field kMagic{257, 5};
constexpr Field kPrefix{345, 155};

// 1970-01-01 counted in 100 ns ticks from 1601-01-01: 11,644,473,600 seconds times 10,000,000.
constexpr int64_t kUnixEpochAsFileTime = 116'444'736'000'000'000;
constexpr int64_t kTicksPerSecond = 10'000'000;

// The block must reach the end of the field, as subspan does not check it.
std::span<const uint8_t> field(std::span<const uint8_t> block, Field f) { return block.subspan(f.offset, f.width); }

std::string_view as_text(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The bytes up to the first NUL.
std::string until_nul(std::span<const uint8_t> bytes) {
  // A name may fill its field with no NUL at all; `end` is then the end of the field and all of it
  // is taken.
  const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  return std::string(as_text(bytes.first(static_cast<size_t>(end - bytes.begin()))));
}

// Text with malformed UTF-8 replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // The loop has no step of its own: next_code_point moves `pos` on.
  for (size_t pos = 0; pos < bytes.size();) append_utf8(out, next_code_point(bytes, pos));
  return out;
}

// Rounds up to whole blocks: 700 leaves 188 over 512, gets 324 of padding and becomes 1024. Near
// the top it sticks at UINT64_MAX, since a wrapped value would send the reader back to the start
// of the archive.
uint64_t round_up_block(uint64_t n) {
  const uint64_t rest = n % kTarBlock;
  if (rest == 0) return n;
  const uint64_t pad = kTarBlock - rest;
  return n > UINT64_MAX - pad ? UINT64_MAX : n + pad;
}

// Sizes come from the archive, so a sum may exceed 64 bits; the capped value simply lies past the
// end of the source.
uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Octal text with blanks and NULs around it, at most `max`.
std::optional<uint64_t> parse_octal_text(std::span<const uint8_t> bytes, uint64_t max) {
  std::string_view text = as_text(bytes);
  if (!is_valid_utf8(text)) return std::nullopt;
  const auto pad = [](char c) { return c == '\0' || c == ' '; };
  while (!text.empty() && pad(text.front())) text.remove_prefix(1);
  while (!text.empty() && pad(text.back())) text.remove_suffix(1);
  // A field of nothing but padding counts as 0, not as an error. is_tar_header has to rule that
  // case out beforehand.
  if (text.empty()) return 0;
  if (text == "+" || text == "-") return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '7') return std::nullopt;
    // Tested before the shift, which would otherwise push high bits out unnoticed.
    if (value > (max >> 3)) return std::nullopt;
    // "0000644" becomes 6 * 64 + 4 * 8 + 4 = 420.
    value = value << 3 | uint64_t(c - '0');
    if (value > max) return std::nullopt;
  }
  return value;
}

// Unsigned decimal with an optional "+", fitting 64 bits.
std::optional<uint64_t> parse_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = uint64_t(c - '0');
    // Solves value * 10 + digit <= UINT64_MAX for `value`, so the test itself cannot overflow.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The sum covers the field it is stored in, so the tar format counts those eight bytes as blanks,
// 8 * 32 = 256 in all. The block must hold kTarBlock bytes.
uint64_t header_checksum(std::span<const uint8_t> block) {
  uint64_t sum = 0;
  for (size_t i = 0; i < kTarBlock; ++i)
    sum += (i >= kChksum.offset && i < kChksum.offset + kChksum.width) ? uint64_t{' '} : block[i];
  return sum;
}

bool magic_matches(std::span<const uint8_t> block) { return as_text(field(block, kMagic)) == "ustar"; }

// What the records in front of a member said about it.
struct Pending {
  std::optional<std::string> long_name;
  std::optional<std::string> long_link;
  // A pax path is kept twice: path_text is made valid UTF-8 for display, path_bytes stays as
  // stored and ends up as the entry's raw name.
  std::optional<std::string> path_text;
  std::optional<std::string> path_bytes;
  std::optional<std::string> link_path;
  std::optional<uint64_t> size;
  std::optional<uint64_t> mtime;
  std::optional<uint64_t> atime;
  std::optional<uint64_t> ctime;
  bool sparse = false;
};

// A repeated key overrides the earlier value, but a size or time that does not parse leaves it in
// place. Unknown keys are ignored.
void apply_pax_key(std::string_view key, std::string_view value, Pending& pending) {
  if (key == "path") {
    pending.path_text = lossy_utf8(value);
    pending.path_bytes = std::string(value);
  } else if (key == "linkpath") {
    pending.link_path = lossy_utf8(value);
  } else if (key == "size") {
    if (auto size = parse_decimal(value)) pending.size = size;
  } else if (key == "mtime") {
    if (auto t = parse_pax_time(lossy_utf8(value))) pending.mtime = t;
  } else if (key == "atime") {
    if (auto t = parse_pax_time(lossy_utf8(value))) pending.atime = t;
  } else if (key == "ctime") {
    if (auto t = parse_pax_time(lossy_utf8(value))) pending.ctime = t;
  } else if (key == "GNU.sparse.map" || key == "GNU.sparse.size" || key == "GNU.sparse.major") {
    // The map itself is not read; the mark is enough for open_entry to refuse the member.
    pending.sparse = true;
  }
}

// "length key=value\n" records; a malformed one ends the parsing quietly.
void parse_pax_records(std::string_view bytes, Pending& pending) {
  while (!bytes.empty()) {
    const size_t blank = bytes.find(' ');
    if (blank == std::string_view::npos) return;
    const std::string_view length_text = bytes.substr(0, blank);
    if (length_text == "-") return;
    const auto n = parse_decimal(length_text);
    // A length that ends before or at the blank would make the subtraction below wrap around; one
    // past the end would reach outside the record.
    if (!n || *n <= blank || *n > bytes.size()) return;
    std::string_view content = bytes.substr(blank + 1, static_cast<size_t>(*n) - blank - 1);
    if (!content.empty() && content.back() == '\n') content.remove_suffix(1);
    // Split at the first "=", so a value may contain more of them.
    const size_t eq = content.find('=');
    if (eq != std::string_view::npos) apply_pax_key(content.substr(0, eq), content.substr(eq + 1), pending);
    // n is at least 1 here, so every round shortens `bytes` and the loop ends.
    bytes.remove_prefix(static_cast<size_t>(*n));
  }
}

// `sparse` is only ever set, never cleared, so a mark made by pax records survives.
TarMemberKind kind_of(uint8_t typeflag, bool& sparse) {
  switch (typeflag) {
    case '0':
    case '7':
    case '\0': return TarMemberKind::File;
    case 'S': sparse = true; return TarMemberKind::File;
    case '1': return TarMemberKind::HardLink;
    case '2': return TarMemberKind::Symlink;
    case '5':
    case 'D': return TarMemberKind::Directory;
    // list_tar steps over such members, data included, without listing them.
    default: return TarMemberKind::Other;
  }
}

// A reader of the byte range [position, end) of a source; the source ending
// first is an unexpected end.
class RangeReader final : public ReadStream {
 public:
  RangeReader(std::shared_ptr<const SourceReader> source, uint64_t position, uint64_t end)
      : source_(std::move(source)), pos_(position), end_(end) {}
  Result<size_t, IoError> read(std::span<uint8_t> out) override {
    if (out.empty() || pos_ >= end_) return size_t{0};
    // Clipped to the range so that a read never runs into the padding or the next header.
    if (out.size() > end_ - pos_) out = out.first(static_cast<size_t>(end_ - pos_));
    auto n = source_->read_at(out, pos_);
    if (!n) return n;
    // pos_ is still before end_, so getting nothing means that the archive is shorter than the
    // member's header claims.
    if (*n == 0) return Err(IoError::unexpected_eof());
    pos_ += *n;
    return n;
  }

 private:
  // Shared ownership lets a stream outlive the backend that opened it.
  std::shared_ptr<const SourceReader> source_;
  uint64_t pos_;
  uint64_t end_;
};

// Stands in as the data of entries that are not files, so callers get an empty stream rather than
// an error.
class NoBytes final : public ReadStream {
 public:
  Result<size_t, IoError> read(std::span<uint8_t>) override { return size_t{0}; }
};

class TarBackend final : public ArchiveBackend {
 public:
  // Both vectors are indexed by ArchiveEntry::index and must have the same length; open_entry
  // checks only the first.
  TarBackend(std::vector<uint64_t> data_offsets, std::vector<uint8_t> sparse, std::shared_ptr<const SourceReader> source)
      : data_offsets_(std::move(data_offsets)), sparse_(std::move(sparse)), source_(std::move(source)) {}

  Result<std::unique_ptr<ReadStream>, ArchiveError> open_entry(const ArchiveEntry& entry) override {
    const uint64_t i = entry.index;
    if (i >= data_offsets_.size()) return Err(ArchiveError::not_found(fmt::format("entry {}", i)));
    // The stored bytes of a sparse file leave out its holes, so handing them out as they are would
    // give wrong contents.
    if (sparse_[i]) return Err(ArchiveError::unsupported("GNU sparse tar entries"));
    if (entry.kind != EntryKind::File) return std::unique_ptr<ReadStream>(std::make_unique<NoBytes>());
    const uint64_t start = data_offsets_[i];
    // The range is not compared with the source's length here; a cut-off member fails with an
    // unexpected end when read.
    return std::unique_ptr<ReadStream>(
        std::make_unique<RangeReader>(source_, start, saturating_add(start, entry.size.value_or(0))));
  }

  // Files and symbolic links; directories and hard links have no data.
  Result<void, ArchiveError> read_entries(std::span<const ArchiveEntry> entries, const EntryFilter& filter,
                                          const EntryVisitor& visit) override {
    for (const ArchiveEntry& entry : entries) {
      // Tests the number behind EntryKind: odd kinds are skipped, so renumbering that enum changes
      // which entries are visited.
      if ((static_cast<uint8_t>(entry.kind) & 1) != 0 || !filter(entry.index)) continue;
      auto data = open_entry(entry);
      // The first entry that cannot be opened ends the whole walk, and that includes a sparse one
      // the filter lets through.
      if (!data) return Err(std::move(data).error());
      VELK_TRY(visit(entry.index, std::move(*data)));
    }
    return {};
  }

  // Each entry has its own offset, so it opens without reading those before it.
  bool is_random_access() const override { return true; }

 private:
  std::vector<uint64_t> data_offsets_;
  std::vector<uint8_t> sparse_;
  std::shared_ptr<const SourceReader> source_;
};

}  // namespace tar_detail

Result<std::optional<TarBlock>, ArchiveError> TarFileBlocks::read_block() {
  const uint64_t total = source_.total_len();
  // Less than a full block counts as the end, so an archive without closing zero blocks is
  // accepted. The first test keeps the subtraction from wrapping, as set_position may have gone
  // past the end.
  if (position_ >= total || total - position_ < kTarBlock) return std::optional<TarBlock>();
  TarBlock block;
  auto read = read_exact_at(source_, block, position_);
  if (!read) return Err(error_from_io(std::move(read).error()));
  position_ += kTarBlock;
  return std::optional<TarBlock>(block);
}

Result<std::string, ArchiveError> TarFileBlocks::read_record(uint64_t size) {
  if (size > kTarMaxRecord) return Err(ArchiveError::limit("a tar metadata record over 16 MiB"));
  const uint64_t total = source_.total_len();
  const uint64_t left = position_ < total ? total - position_ : 0;
  // Allocates no more than the source still holds, whatever size the header claims.
  std::string record(static_cast<size_t>(std::min(size, left)), '\0');
  auto n = read_full_at(source_, std::span(reinterpret_cast<uint8_t*>(record.data()), record.size()), position_);
  if (!n) return Err(error_from_io(std::move(n).error()));
  record.resize(*n);
  // Moves by the declared size, padding included, not by what was read: a 30-byte record takes
  // 512. A record cut off by the end comes back short, and the next read_block finds the end.
  position_ = tar_detail::saturating_add(position_, tar_detail::round_up_block(size));
  return record;
}

// Reads both forms of a header number. A set top bit in the first byte marks binary, used for
// values too large for the octal digits; anything else is octal text.
Result<uint64_t, ArchiveError> parse_tar_number(std::span<const uint8_t> bytes) {
  const auto bad = [] { return Err(ArchiveError::corrupt("tar number")); };
  if (!bytes.empty() && (bytes[0] & 0x80) != 0) {
    // Base-256, most significant first; bit 6 (the sign) is not honoured.
    uint64_t value = bytes[0] & 0x3F;
    for (size_t i = 1; i < bytes.size(); ++i) {
      // The shift by 8 needs the top byte free. A 12-byte field can hold more than 64 bits, so
      // this can really happen.
      if (value > (uint64_t(1) << 56) - 1) return bad();
      value = value << 8 | bytes[i];
    }
    return value;
  }
  auto value = tar_detail::parse_octal_text(bytes, UINT64_MAX);
  if (!value) return bad();
  return *value;
}

bool is_tar_header(std::span<const uint8_t> bytes) {
  if (bytes.size() < kTarBlock) return false;
  const auto block = bytes.first(kTarBlock);
  // The magic alone is enough here; the checksum is left to read_tar_header.
  if (tar_detail::magic_matches(block)) return true;
  std::string_view text = tar_detail::as_text(field(block, tar_detail::kChksum));
  // An empty field parses as 0 elsewhere but proves nothing here.
  if (text.find_first_not_of(std::string_view("\0 ", 2)) == std::string_view::npos) return false;
  const auto sum = tar_detail::parse_octal_text(field(block, tar_detail::kChksum), UINT32_MAX);
  // Old headers have no magic, so a matching checksum and a name that is not empty must serve as
  // proof.
  return sum && *sum == tar_detail::header_checksum(block) && block[0] != 0;
}

// Returns the next member, or nothing at the end. `pending` lives for one call only, so records
// apply to just the member that follows them. On success the source stands at the member's data,
// and the caller must move it past that before calling again.
Result<std::optional<TarMember>, ArchiveError> read_tar_header(TarBlockSource& source) {
  tar_detail::Pending pending;
  for (;;) {
    auto next = source.read_block();
    if (!next) return Err(std::move(next).error());
    if (!*next) return std::optional<TarMember>();
    const TarBlock& block = **next;
    // The first block of zeros ends the archive, and nothing after it is looked at.
    if (std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0; })) return std::optional<TarMember>();

    auto sum = parse_tar_number(field(block, tar_detail::kChksum));
    if (!sum || *sum != tar_detail::header_checksum(block)) return Err(ArchiveError::corrupt("tar header checksum"));
    auto size = parse_tar_number(field(block, tar_detail::kSize));
    if (!size) return Err(std::move(size).error());

    const uint8_t typeflag = block[tar_detail::kTypeflag];
    // These types carry metadata in place of a file. The contents of "g" and "V" are not used, but
    // they must be read to get past them.
    if (typeflag == 'L' || typeflag == 'K' || typeflag == 'g' || typeflag == 'V' || typeflag == 'x') {
      auto record = source.read_record(*size);
      if (!record) return Err(std::move(record).error());
      const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(record->data()), record->size());
      if (typeflag == 'L')
        pending.long_name = tar_detail::until_nul(bytes);
      else if (typeflag == 'K')
        pending.long_link = tar_detail::until_nul(bytes);
      else if (typeflag == 'x') parse_pax_records(*record, pending);
      continue;
    }

    TarMember m;
    const uint64_t pax_size = pending.size.value_or(0);
    // A pax size of 0 counts as absent. Next to a pax path the pax size wins outright; without one
    // the larger value does, so a header saying 0 and a record saying 9 GiB give 9 GiB.
    m.size = pending.path_text && pax_size != 0 ? pax_size : std::max(*size, pax_size);

    // An empty long name is treated as missing, and the header's own fields are used.
    if (pending.long_name && !pending.long_name->empty()) {
      m.name = std::move(*pending.long_name);
    } else {
      m.name = tar_detail::until_nul(field(block, tar_detail::kName));
      const std::string prefix = tar_detail::until_nul(field(block, tar_detail::kPrefix));
      // Only "ustar" headers define the prefix: "a/b" and "c" give "a/b/c". In older ones those
      // bytes have no such meaning.
      if (tar_detail::magic_matches(block) && !prefix.empty()) m.name = prefix + "/" + m.name;
    }
    if (pending.long_link && !pending.long_link->empty()) m.link_name = std::move(*pending.long_link);
    else
      m.link_name = tar_detail::until_nul(field(block, tar_detail::kLinkname));
    // Kept beside m.name instead of replacing it, because decode_names treats pax names as UTF-8
    // already and must guess only for the others.
    m.pax_path = std::move(pending.path_text);
    m.pax_path_bytes = std::move(pending.path_bytes);
    m.pax_link_path = std::move(pending.link_path);

    auto mode = parse_tar_number(field(block, tar_detail::kMode));
    // An unreadable mode becomes 0, whereas a bad size fails above, because without the size the
    // next header cannot be found.
    m.mode = mode ? static_cast<uint32_t>(*mode) : 0;
    if (pending.mtime) {
      m.modified = pending.mtime;
    } else if (auto mtime = parse_tar_number(field(block, tar_detail::kMtime))) {
      m.modified = unix_time_to_file_time(static_cast<int64_t>(*mtime));
    }
    m.accessed = pending.atime;
    m.changed = pending.ctime;

    m.sparse = pending.sparse;
    // Has to follow the line above: kind_of adds to m.sparse, and the assignment would wipe out
    // its mark.
    m.kind = tar_detail::kind_of(typeflag, m.sparse);
    const std::string& shown = m.pax_path ? *m.pax_path : m.name;
    // A regular type with a trailing slash in the name is how old archives mark directories.
    if (m.kind == TarMemberKind::File && !shown.empty() && shown.back() == '/') m.kind = TarMemberKind::Directory;
    m.data_offset = source.position();
    return std::optional<TarMember>(std::move(m));
  }
}

// Turns Unix seconds into 100 ns ticks since 1601, or nothing when the result does not fit: 0
// gives 116,444,736,000,000,000.
std::optional<uint64_t> unix_time_to_file_time(int64_t s) {
  if (s >= 0) {
    if (s > std::numeric_limits<int64_t>::max() / tar_detail::kTicksPerSecond) return std::nullopt;
    const int64_t ticks = s * tar_detail::kTicksPerSecond;
    if (ticks > std::numeric_limits<int64_t>::max() - tar_detail::kUnixEpochAsFileTime) return std::nullopt;
    return static_cast<uint64_t>(ticks + tar_detail::kUnixEpochAsFileTime);
  }
  // |s| without overflow for INT64_MIN.
  const uint64_t magnitude = uint64_t(0) - static_cast<uint64_t>(s);
  // The limit is 11,644,473,600 seconds before 1970, which gives exactly 0; one second earlier has
  // no value.
  if (magnitude > uint64_t(tar_detail::kUnixEpochAsFileTime / tar_detail::kTicksPerSecond)) return std::nullopt;
  return static_cast<uint64_t>(tar_detail::kUnixEpochAsFileTime -
                               static_cast<int64_t>(magnitude) * tar_detail::kTicksPerSecond);
}

// Reads "seconds.fraction" into ticks since 1601. "1.5" gives 10,000,000 ticks for the second and
// 5,000,000 for the fraction on top of the 1970 base. Text without digits before the dot is
// refused.
std::optional<uint64_t> parse_pax_time(std::string_view text) {
  const size_t dot = text.find('.');
  std::string_view seconds_text = text.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);

  bool negative = false;
  if (!seconds_text.empty() && (seconds_text.front() == '-' || seconds_text.front() == '+')) {
    negative = seconds_text.front() == '-';
    seconds_text.remove_prefix(1);
  }
  if (seconds_text.empty()) return std::nullopt;
  // Accumulated as a negative number so that INT64_MIN fits.
  int64_t seconds = 0;
  for (char c : seconds_text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Division rounds toward zero, which for these negative numbers is exactly the lowest
    // `seconds` that can still take the digit.
    if (seconds < (std::numeric_limits<int64_t>::min() + digit) / 10) return std::nullopt;
    seconds = seconds * 10 - digit;
  }
  if (!negative) {
    // INT64_MIN has no positive counterpart, so negating it would overflow.
    if (seconds == std::numeric_limits<int64_t>::min()) return std::nullopt;
    seconds = -seconds;
  }

  int64_t nanos = 0;
  // Digits past the ninth are finer than a nanosecond and are dropped without being checked.
  const std::string_view used = fraction.substr(0, 9);
  for (char c : used) {
    if (c < '0' || c > '9') return std::nullopt;
    nanos = nanos * 10 + (c - '0');
  }
  // Pads to nine digits: ".5" is read as 5 and becomes 500,000,000.
  for (size_t i = used.size(); i < 9; ++i) nanos *= 10;
  nanos = std::min<int64_t>(nanos, 999'999'999);

  int64_t ticks = 0;
  if (__builtin_mul_overflow(seconds, tar_detail::kTicksPerSecond, &ticks)) return std::nullopt;
  int64_t time = 0;
  if (__builtin_add_overflow(ticks, tar_detail::kUnixEpochAsFileTime, &time)) return std::nullopt;
  if (__builtin_add_overflow(time, nanos / 100, &time)) return std::nullopt;
  // Before 1601 there is no value to give.
  if (time < 0) return std::nullopt;
  return static_cast<uint64_t>(time);
}

// Gives exactly one entry per member, in order. Skipping one here would shift the indexes away
// from the offsets list_tar collected.
std::vector<ArchiveEntry> decode_names(std::span<const TarMember> members, NameEncoding option) {
  // Names that are not valid UTF-8 are judged together, as more text gives detection more to go
  // on, and one encoding then serves the whole archive. The views point into `members`.
  std::vector<std::string_view> to_detect;
  for (const TarMember& m : members) {
    if (!m.pax_path && !is_valid_utf8(m.name)) to_detect.push_back(m.name);
    if (!m.pax_link_path && !is_valid_utf8(m.link_name)) to_detect.push_back(m.link_name);
  }
  const NameEncoding encoding = detect_name_encoding(to_detect, option);

  std::vector<ArchiveEntry> entries;
  entries.reserve(members.size());
  for (const TarMember& m : members) {
    ArchiveEntry e;
    e.index = entries.size();
    // A pax path is used as it stands; a header name is decoded and stripped of its leading "./".
    e.name = m.pax_path ? *m.pax_path : std::string(trim_dot_slash(decode_name_bytes(m.name, encoding)));
    e.raw_name = m.pax_path_bytes ? *m.pax_path_bytes : m.name;
    // Only files keep their size, as other headers may carry one with no data behind it.
    const uint64_t size = m.kind == TarMemberKind::File ? m.size : 0;
    e.size = size;
    e.packed_size = size;
    e.method = m.sparse ? "Sparse" : "Store";
    // File type bits as in a Unix st_mode. Hard links keep the regular file value.
    uint32_t type_bits = 0x8000;
    switch (m.kind) {
      case TarMemberKind::Directory:
        type_bits = 0x4000;
        e.kind = EntryKind::Directory;
        e.attributes = kAttributeDirectory;
        break;
      case TarMemberKind::Symlink:
        type_bits = 0xA000;
        e.kind = EntryKind::Symlink;
        break;
      case TarMemberKind::HardLink: e.kind = EntryKind::NoData; break;
      default: e.kind = EntryKind::File; break;
    }
    if (m.kind == TarMemberKind::Symlink || m.kind == TarMemberKind::HardLink)
      e.link_target =
          m.pax_link_path ? *m.pax_link_path : std::string(trim_dot_slash(decode_name_bytes(m.link_name, encoding)));
    // The low 12 bits are the permissions with setuid, setgid and sticky; the type comes from the
    // kind, not from the stored mode. A file with 0644 gives 0x81A4.
    e.unix_mode = (m.mode & 0xFFF) | type_bits;
    e.modified = m.modified;
    e.created = m.changed;
    e.accessed = m.accessed;
    entries.push_back(std::move(e));
  }
  return entries;
}

Result<Listing, ArchiveError> list_tar(const ArchiveSource& source, std::shared_ptr<const SourceReader> reader) {
  const uint64_t max_entries = source.options().max_entries;
  TarFileBlocks blocks(*reader);
  std::vector<TarMember> members;
  std::vector<uint64_t> offsets;
  std::vector<uint8_t> sparse;
  for (;;) {
    auto next = read_tar_header(blocks);
    if (!next) return Err(std::move(next).error());
    if (!*next) break;
    TarMember& m = **next;
    // Directories and links have no data whatever their size field says.
    const bool has_data = m.kind == TarMemberKind::File || m.kind == TarMemberKind::Other;
    // Data at 512 with 700 bytes ends at 1212, so the next header is at 1536. A size beyond the
    // end puts the position past the source, and the next read_block ends the listing with this
    // member still in it.
    blocks.set_position(tar_detail::round_up_block(tar_detail::saturating_add(m.data_offset, has_data ? m.size : 0)));
    // Comes after the move above, because data of an unlisted type must still be skipped. Such
    // members do not count toward the limit either.
    if (m.kind == TarMemberKind::Other) continue;
    if (members.size() >= max_entries)
      return Err(ArchiveError::limit(fmt::format("more than {} entries", max_entries)));
    // The three lists grow together, after every check, so one index fits them all. `m` is moved
    // from last.
    offsets.push_back(m.data_offset);
    sparse.push_back(m.sparse ? 1 : 0);
    members.push_back(std::move(m));
  }

  Listing listing;
  listing.entries = decode_names(members, source.options().name_encoding);
  // Moving `reader` leaves `blocks` valid, since the backend keeps the same source alive.
  listing.backend = std::make_unique<tar_detail::TarBackend>(std::move(offsets), std::move(sparse), std::move(reader));
  listing.solid = false;
  listing.kind = ArchiveKind::Tar;
  return listing;
}

// The tar data comes from request.bytes; request.source only supplies the options.
Result<Listing, ArchiveError> open_tar(const OpenRequest& request) { return list_tar(*request.source, request.bytes); }

}  // namespace velk::archive
