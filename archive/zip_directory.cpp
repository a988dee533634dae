// The zip central directory: end record, zip64 records, the headers with
// their extra fields, names, times and the overlap check against zip bombs.
#include <fmt/core.h>

#include <algorithm>
#include <ctime>

#include "archive/internal/zip_internal.h"
#include "archive/volume.h"
#include "kit/core/byte_reader.h"
#include "kit/core/os.h"
#include "kit/core/utf.h"

namespace velk::archive {

namespace zip_directory_detail {

using zip::saturating_add;
using zip::ZipEntryInfo;

constexpr uint32_t kEndSig = 0x06054B50;
constexpr uint32_t kLocatorSig = 0x07064B50;
constexpr uint32_t kZip64EndSig = 0x06064B50;
constexpr uint32_t kCentralSig = 0x02014B50;
// The FILETIME of 1970-01-01: 11,644,473,600 seconds after 1601-01-01, in steps of 100 ns.
constexpr uint64_t kUnixEpochFiletime = 116'444'736'000'000'000ull;

ArchiveError ends_early() { return ArchiveError::corrupt("a header ends early"); }


// Reads up to `len` bytes at `pos`, fewer only at the end of the source.
Result<void, ArchiveError> read_exact(const SourceReader& reader, std::span<uint8_t> out, uint64_t pos) {
  if (auto r = read_exact_at(reader, out, pos); !r) return Err(error_from_io(std::move(r).error()));
  return {};
}

// Clamps the length to the source, so a position at or past the end gives an empty vector and no
// error; callers have to check the size they got.
Result<std::vector<uint8_t>, ArchiveError> read_span(const SourceReader& reader, uint64_t pos, uint64_t len) {
  const uint64_t total = reader.total_len();
  const uint64_t n = pos >= total ? 0 : std::min(len, total - pos);
  std::vector<uint8_t> out(static_cast<size_t>(n));
  VELK_TRY(read_exact(reader, out, pos));
  return out;
}

// raw_name and comment are views into the directory buffer, which has to outlive the header. The
// remaining fields are copies.
struct CentralHeader {
  std::span<const uint8_t> raw_name;
  std::span<const uint8_t> comment;
  std::optional<std::string> unicode_name;
  bool aes = false;
  uint16_t ae_version = 0;
  uint8_t aes_strength = 0;
  uint16_t aes_method = 0;
  uint64_t packed_size = 0;
  uint64_t size = 0;
  uint64_t local_offset = 0;
  std::optional<uint64_t> modified, accessed, created;
  uint32_t external_attributes = 0;
  uint16_t dos_date = 0, dos_time = 0;
  uint32_t crc32 = 0;
  uint32_t disk = 0;
  uint16_t version_needed = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t internal_attributes = 0;
  uint8_t host = 0;
};

// A zero time counts as not recorded.
std::optional<uint64_t> nonzero(uint64_t v) { return v ? std::optional<uint64_t>(v) : std::nullopt; }

// Applies one honoured extra field to the header.
Result<void, ArchiveError> apply_extra(CentralHeader& h, uint16_t id, std::span<const uint8_t> data, uint32_t size32,
                                uint32_t packed32, uint32_t offset32, uint16_t disk16) {
  ByteReader r(data);
  switch (id) {
    case 0x0001: {
      // The field holds a 64-bit value just for those header fields that are all ones, in this
      // fixed order. If size and offset are saturated but packed size is not, bytes 0 to 7 are the
      // size and bytes 8 to 15 the offset, so the checks must not be reordered.
      if (size32 == 0xFFFFFFFF) {
        h.size = r.u64le();
        if (!r) return Err(ends_early());
      }
      if (packed32 == 0xFFFFFFFF) {
        h.packed_size = r.u64le();
        if (!r) return Err(ends_early());
      }
      if (offset32 == 0xFFFFFFFF) {
        h.local_offset = r.u64le();
        if (!r) return Err(ends_early());
      }
      if (disk16 == 0xFFFF) {
        h.disk = r.u32le();
        if (!r) return Err(ends_early());
      }
      break;
    }
    case 0x000A: {
      if (data.size() < 32) break;
      r.skip(4);
      while (r.remaining() >= 4) {
        const uint16_t tag = r.u16le();
        const uint16_t len = r.u16le();
        // These times replace one already taken from field 0x5455, and that field yields when a
        // time is set, so a nonzero time from here wins whichever field comes first.
        if (tag == 1 && len >= 24) {
          const uint64_t m = r.u64le(), a = r.u64le(), c = r.u64le();
          if (!r) return Err(ends_early());
          h.modified = nonzero(m);
          h.accessed = nonzero(a);
          h.created = nonzero(c);
          if (!r.skip(len - 24)) break;
        } else if (!r.skip(len)) {
          break;
        }
      }
      break;
    }
    case 0x5455: {
      if (data.size() < 5 || (data[0] & 1) == 0 || h.modified) break;
      r.skip(1);
      // Seconds are signed, so times before 1970 work: -1 gives a FILETIME 10,000,000 below the
      // epoch value.
      const int64_t seconds = static_cast<int32_t>(r.u32le());
      const int64_t ft = seconds * 10'000'000 + static_cast<int64_t>(kUnixEpochFiletime);
      h.modified = ft >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(ft)) : std::nullopt;
      break;
    }
    case 0x7075: {
      if (data.size() < 6 || data[0] != 1) break;
      r.skip(1);
      const uint32_t crc = r.u32le();
      // The field carries the CRC of the name it was made for. A mismatch means the header name
      // was changed later without it, so the stale Unicode name is ignored.
      if (crc != zip::crc32_fast(0, h.raw_name)) break;
      const std::string_view text(reinterpret_cast<const char*>(data.data() + 5), data.size() - 5);
      if (is_valid_utf8(text)) h.unicode_name = std::string(text);
      else h.unicode_name.reset();
      break;
    }
    case 0x9901: {
      // Version (2 bytes), vendor (2), strength (1) and the real compression method (2) make 7
      // bytes; a shorter field leaves the header unchanged.
      if (data.size() < 7) break;
      h.aes = true;
      h.ae_version = r.u16le();
      r.skip(2);
      h.aes_strength = r.u8();
      h.aes_method = r.u16le();
      break;
    }
    default: break;
  }
  return {};
}

std::string_view as_text(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The entry's UTF-8 flag overrides the encoding chosen for the archive.
std::string decode_field(std::span<const uint8_t> bytes, bool utf8_flag, NameEncoding encoding) {
  return decode_name_bytes(as_text(bytes), utf8_flag ? NameEncoding::Utf8 : encoding);
}

// The encoding of the system's ANSI code page, for passwords.
std::optional<NameEncoding> code_page_encoding(uint32_t code_page) {
  switch (code_page) {
    case 932: return NameEncoding::ShiftJis;
    case 936: return NameEncoding::Gbk;
    case 949: return NameEncoding::EucKr;
    case 950: return NameEncoding::Big5;
    case 1252: return NameEncoding::Windows1252;
    default: return std::nullopt;
  }
}

// Names the first volume after the last path: "set/data.zip" gives "set/data.z01". A dot before
// the last slash belongs to a folder, so "a.b/data" gives "a.b/data.z01".
std::string replace_extension_z01(const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  std::string p = paths.back();
  const size_t slash = p.find_last_of('/');
  const size_t dot = p.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.resize(dot);
  return p + ".z01";
}

}  // namespace zip_directory_detail

// Converts a packed local DOS date and time to a UTC FILETIME, or nullopt when a field is out of
// range. Seconds are stored halved, so 29 means 58.
std::optional<uint64_t> dos_datetime_to_filetime(uint16_t date, uint16_t time) {
  const int sec2 = time & 0x1F, minute = (time >> 5) & 0x3F, hour = time >> 11;
  const int day = date & 0x1F, month = (date >> 5) & 0x0F, year = 1980 + (date >> 9);
  // 0xBFFF is the largest value with hour 23, as 24 << 11 is 0xC000. The day is not checked
  // against its month: February 30 runs on into March.
  if (sec2 >= 30 || minute >= 60 || time > 0xBFFF || day == 0 || month < 1 || month > 12) return std::nullopt;
  // Days from 1970-01-01 of the civil date, the day allowed to run past the month.
  const int y = month <= 2 ? year - 1 : year;
  const int era = y / 400;
  const int yoe = y - era * 400;
  // Counts months from March, so that a leap day falls at the end of the counted year and shifts
  // no later month.
  const int mp = (month + 9) % 12;
  const int doy = (153 * mp + 2) / 5 + 1 - 1;
  // For 1980-01-01: y = 1979, era = 4, yoe = 379, mp = 10, doy = 306, so 584388 + 138335 + 94 - 3
  // + 306 - 719468 + 0 = 3652 days.
  const int64_t days = int64_t(era) * 146097 + int64_t(yoe) * 365 + yoe / 4 - yoe / 100 + doy - 719468 + (day - 1);
  int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + sec2 * 2;
  // The stamp is local time. The zone's offset is asked once per date and
  // hour: the entries of one archive mostly share them, and mktime is slow.
  thread_local uint32_t cached_key = UINT32_MAX;
  thread_local int64_t cached_offset = 0;
  // Uses 21 bits at most, so no real key can equal the initial UINT32_MAX.
  const uint32_t key = uint32_t(date) << 5 | uint32_t(hour);
  if (key != cached_key) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    // Lets mktime decide whether daylight saving time applies on that date.
    tm.tm_isdst = -1;
    const std::time_t local = std::mktime(&tm);
    // The offset is true time minus the stamp read as UTC: in a zone two hours ahead it is -7200.
    // If mktime fails, the stamp is taken as UTC.
    cached_offset = local != std::time_t(-1) ? static_cast<int64_t>(local) - (days * 86400 + hour * 3600) : 0;
    cached_key = key;
  }
  seconds += cached_offset;
  const int64_t ft = seconds * 10'000'000 + static_cast<int64_t>(zip_directory_detail::kUnixEpochFiletime);
  if (ft < 0) return std::nullopt;
  return static_cast<uint64_t>(ft);
}

// Finds the end record in the tail, loads the directory it points to and builds two vectors in
// step: entries for the caller and infos for the backend, where infos[i] belongs to the entry with
// index i. An error at any step gives up the whole listing.
Result<Listing, ArchiveError> read_zip_directory(std::shared_ptr<ArchiveSource> source,
                                                 std::shared_ptr<const SourceReader> reader) {
  const ArchiveOptions& options = source->options();
  const uint64_t L = reader->total_len();

  // 1. The tail: end record, the longest comment and the zip64 locator.
  const uint64_t n = std::min<uint64_t>(L, 65'577);
  std::vector<uint8_t> tail(static_cast<size_t>(n));
  VELK_TRY(zip_directory_detail::read_exact(*reader, tail, L - n));

  // 2. The end record nearest the end.
  if (n < 4) return Err(zip_directory_detail::ends_early());
  std::optional<size_t> hit;
  // The record takes 22 bytes, so the search starts that far from the end and moves down. The exit
  // at 0 is inside the loop because pos is unsigned and cannot go below it.
  for (size_t pos = n >= 22 ? size_t(n - 22) : 0;; --pos) {
    if (load_u32le(tail, pos) == zip_directory_detail::kEndSig) {
      hit = pos;
      break;
    }
    if (pos == 0) break;
  }
  if (!hit) return Err(ArchiveError::corrupt("no zip end record"));
  if (n - *hit < 22) return Err(zip_directory_detail::ends_early());
  ByteReader end(std::span<const uint8_t>(tail).subspan(*hit));
  end.skip(4);
  uint64_t this_disk = end.u16le();
  uint64_t dir_disk = end.u16le();
  end.skip(2);
  uint64_t total = end.u16le();
  uint64_t dir_size = end.u32le();
  uint64_t dir_offset = end.u32le();
  const uint16_t comment_len = end.u16le();
  // A comment that is cut short is kept as far as it goes.
  const auto comment_bytes = std::span<const uint8_t>(tail).subspan(*hit + 22).first(
      std::min<size_t>(comment_len, tail.size() - *hit - 22));
  // The end record's offset in the source: with L = 100000 and a hit at 65555 in the tail, 100000
  // - 65577 + 65555 = 99978.
  uint64_t E = L - n + *hit;

  // 4. Zip64.
  if (*hit >= 20 && load_u32le(tail, *hit - 20) == zip_directory_detail::kLocatorSig) {
    // The locator is 20 bytes long and stores the record's offset at byte 8, hence 20 - 8 = 12
    // bytes before the end record.
    const uint64_t Z = ByteReader(std::span<const uint8_t>(tail).subspan(*hit - 12)).u64le();
    auto rec = zip_directory_detail::read_span(*reader, Z, 56);
    if (!rec) return Err(std::move(rec).error());
    uint64_t at = Z;
    if (load_u32le(*rec, 0) != zip_directory_detail::kZip64EndSig || rec->size() < 4) {
      if (E < 76) return Err(ArchiveError::corrupt("zip64 end record"));
      // Data put in front of the archive makes the stored offset too small. The record normally
      // sits right before the locator, so 56 + 20 = 76 bytes before the end record.
      rec = zip_directory_detail::read_span(*reader, E - 76, 56);
      if (!rec) return Err(std::move(rec).error());
      if (rec->size() < 4 || load_u32le(*rec, 0) != zip_directory_detail::kZip64EndSig)
        return Err(ArchiveError::corrupt("zip64 end record missing"));
      at = E - 76;
    }
    ByteReader z(*rec);
    // Passes the signature (4), the record size (8) and two versions (2 each). The values read
    // from here on replace those of the end record, even where these were not saturated.
    z.seek(16);
    this_disk = z.u32le();
    dir_disk = z.u32le();
    z.skip(8);
    total = z.u64le();
    dir_size = z.u64le();
    dir_offset = z.u64le();
    if (!z) return Err(zip_directory_detail::ends_early());
    // The directory ends at this record, not at the classic end record, and the prefix is worked
    // out from that point.
    E = at;
  }

  // 5. Split sets and data in front of the archive.
  const bool split = this_disk != 0;
  uint64_t prefix = 0;
  if (split) {
    // Disks count from 0, so a this_disk of 2 needs three parts.
    if (reader->part_count() <= this_disk)
      return Err(ArchiveError::missing_volume(zip_directory_detail::replace_extension_z01(reader->paths())));
    auto start = reader->volume_start(dir_disk);
    if (!start) return Err(ArchiveError::missing_volume(""));
    // In a split set, offsets are relative to a volume; this turns them into offsets in the joined
    // source.
    dir_offset = zip::saturating_add(*start, dir_offset);
  } else {
    // The directory should end at E. With E = 5000, offset 3000 and size 1000, it ends 1000 bytes
    // too early, so 1000 bytes stand in front and every stored offset moves up by that much.
    const uint64_t used = zip::saturating_add(dir_offset, dir_size);
    prefix = E > used ? E - used : 0;
  }

  // 6. The entry limit.
  if (total > options.max_entries)
    return Err(ArchiveError::limit(fmt::format("{} entries (limit {})", total, options.max_entries)));

  // 7. The directory.
  const uint64_t dir_start = zip::saturating_add(dir_offset, prefix);
  const uint64_t available = dir_start >= L ? 0 : L - dir_start;
  // Checked before the buffer is allocated, so a false size cannot ask for more memory than the
  // source is long.
  if (available < dir_size) return Err(ArchiveError::corrupt("central directory cut short"));
  std::vector<uint8_t> dir(static_cast<size_t>(dir_size));
  VELK_TRY(zip_directory_detail::read_exact(*reader, dir, dir_start));

  // 8. The headers.
  std::vector<zip_directory_detail::CentralHeader> headers;
  // The count comes from the archive, so the space reserved up front is capped; the vector still
  // grows past it when needed.
  headers.reserve(static_cast<size_t>(std::min<uint64_t>(total, 1'048'576)));
  // 0xFFFF is the most a 16-bit count can hold, and the real number may differ. The loop then runs
  // until no further header signature is found, and that is not an error.
  const bool open_count = total == 0xFFFF;
  size_t pos = 0;
  for (uint64_t k = 0;; ++k) {
    if (k >= total && !open_count) break;
    // pos never passes dir.size(), so the subtraction cannot wrap.
    if (dir.size() - pos < 46 || load_u32le(dir, pos) != zip_directory_detail::kCentralSig) {
      if (open_count) break;
      return Err(ArchiveError::corrupt("central directory record"));
    }
    ByteReader r(std::span<const uint8_t>(dir).subspan(pos, 46));
    zip_directory_detail::CentralHeader h;
    // Passes the signature and the low byte of the "made by" version; its high byte is the host
    // system.
    r.skip(5);
    h.host = r.u8();
    h.version_needed = r.u16le();
    h.flags = r.u16le();
    h.method = r.u16le();
    h.dos_time = r.u16le();
    h.dos_date = r.u16le();
    h.crc32 = r.u32le();
    const uint32_t packed32 = r.u32le();
    const uint32_t size32 = r.u32le();
    const uint16_t name_len = r.u16le();
    const uint16_t extra_len = r.u16le();
    const uint16_t comment_len16 = r.u16le();
    const uint16_t disk16 = r.u16le();
    h.internal_attributes = r.u16le();
    h.external_attributes = r.u32le();
    const uint32_t offset32 = r.u32le();
    // The 32-bit values stand unless a zip64 extra field replaces them below.
    h.packed_size = packed32;
    h.size = size32;
    h.local_offset = offset32;
    h.disk = disk16;
    const size_t body = pos + 46;
    // Name and extra field must be complete, while a comment that runs past the directory is just
    // shortened.
    if (dir.size() - body < size_t(name_len) + extra_len) return Err(zip_directory_detail::ends_early());
    h.raw_name = std::span<const uint8_t>(dir).subspan(body, name_len);
    const auto extra = std::span<const uint8_t>(dir).subspan(body + name_len, extra_len);
    const size_t comment_at = body + name_len + extra_len;
    h.comment = std::span<const uint8_t>(dir).subspan(comment_at, std::min<size_t>(comment_len16, dir.size() - comment_at));
    if (extra.size() >= 4) {
      ByteReader x(extra);
      // Leftover bytes, or a field longer than the rest, end the scan without an error. raw_name
      // must be set by now, because the Unicode name check takes its CRC.
      while (x.remaining() >= 4) {
        const uint16_t id = x.u16le();
        const uint16_t len = x.u16le();
        auto data = x.take(len);
        if (!data) break;
        VELK_TRY(apply_extra(h, id, *data, size32, packed32, offset32, disk16));
      }
    }
    // Has to follow the extra fields, which may supply the disk number and the 64-bit offset.
    if (split) {
      auto start = reader->volume_start(h.disk);
      if (!start) return Err(ArchiveError::missing_volume(""));
      h.local_offset = zip::saturating_add(*start, h.local_offset);
    }
    h.local_offset = zip::saturating_add(h.local_offset, prefix);
    headers.push_back(std::move(h));
    pos = comment_at + comment_len16;
    if (pos > dir.size()) pos = dir.size();
  }

  // 9. The archive's legacy name encoding.
  std::vector<std::string_view> legacy;
  for (const zip_directory_detail::CentralHeader& h : headers) {
    // Detection gets just the names whose encoding is in doubt. Plain ASCII is valid UTF-8 and
    // would tell it nothing.
    if ((h.flags & 0x800) || h.unicode_name) continue;
    if (!is_valid_utf8(zip_directory_detail::as_text(h.raw_name)))
      legacy.push_back(zip_directory_detail::as_text(h.raw_name));
  }
  const NameEncoding encoding = detect_name_encoding(legacy, options.name_encoding);

  // 10, 11. Entries and their records.
  std::vector<ArchiveEntry> entries;
  std::vector<zip::ZipEntryInfo> infos;
  entries.reserve(headers.size());
  infos.reserve(headers.size());
  for (size_t i = 0; i < headers.size(); ++i) {
    const zip_directory_detail::CentralHeader& h = headers[i];
    const bool utf8 = (h.flags & 0x800) != 0;
    ArchiveEntry e;
    // The checked Unicode name comes first, then the UTF-8 flag, then the encoding detected for
    // the archive.
    e.name = h.unicode_name ? *h.unicode_name : zip_directory_detail::decode_field(h.raw_name, utf8, encoding);
    // Must precede the test for a trailing slash, so that "dir\" also counts as a directory.
    // raw_name keeps the original bytes.
    std::replace(e.name.begin(), e.name.end(), '\\', '/');
    if (!h.comment.empty()) e.comment = zip_directory_detail::decode_field(h.comment, utf8, encoding);
    zip::ZipEntryInfo info;
    info.packed_size = h.packed_size;
    info.size = h.size;
    info.header_offset = h.local_offset;
    info.crc32 = h.crc32;
    info.method = h.method;
    info.flags = h.flags;
    if ((h.flags & 1) == 0) {
      info.encryption = zip::kNotEncrypted;
    } else if (h.aes && h.method == 99) {
      // Method 99 merely marks AES, so the real method comes from the extra field. info.check
      // holds the key strength here, but a password check byte for ZipCrypto.
      info.encryption = h.ae_version == 2 ? zip::kAe2 : zip::kAe1;
      info.method = h.aes_method;
      info.check = h.aes_strength;
    } else {
      info.encryption = zip::kZipCrypto;
      // Flag bit 3 means the CRC was not known when the local header was written, so the check
      // byte comes from the time instead.
      info.check = (h.flags & 8) ? uint8_t(h.dos_time >> 8) : uint8_t(h.crc32 >> 24);
    }
    const uint32_t upper = h.external_attributes >> 16;
    // Unix and macOS hosts keep the file mode in the upper 16 bits. Zero there counts as no mode.
    if ((h.host == 3 || h.host == 19) && upper != 0) e.unix_mode = upper;
    uint32_t attributes = h.external_attributes & (e.unix_mode ? 0xFFu : 0xFFFFu);
    const uint32_t type = e.unix_mode ? (*e.unix_mode & 0xF000) : 0;
    const bool dir_name = !e.name.empty() && e.name.back() == '/';
    // Any one of the three signs makes a directory, and this outranks a symlink mode.
    if ((attributes & 0x10) || dir_name || type == 0x4000) e.kind = EntryKind::Directory;
    else if (type == 0xA000) e.kind = EntryKind::Symlink;
    else e.kind = EntryKind::File;
    // Brings the directory bit into line with the kind, whichever sign decided it.
    if (e.kind == EntryKind::Directory) attributes |= 0x10;
    else attributes &= ~0x10u;
    e.attributes = attributes;
    e.size = h.size;
    e.packed_size = h.packed_size;
    const std::string method_name = zip_method_name(info.method);
    // The AES strength gives the key size: 1, 2 and 3 become 128, 192 and 256 bits.
    if (info.encryption == zip::kZipCrypto) e.method = fmt::format("{} ZipCrypto", method_name);
    else if (info.encryption == zip::kAe1 || info.encryption == zip::kAe2)
      e.method = fmt::format("{} AES-{}", method_name, 64 * unsigned(info.check) + 64);
    else e.method = method_name;
    // AE-2 does not rely on the CRC field, so the entry shows none.
    if (info.encryption != zip::kAe2) e.crc32 = h.crc32;
    e.index = i;
    e.raw_name = std::string(zip_directory_detail::as_text(h.raw_name));
    // Times from extra fields are finer than the two-second DOS stamp and win over it.
    e.modified = h.modified ? h.modified : dos_datetime_to_filetime(h.dos_date, h.dos_time);
    e.created = h.created;
    e.accessed = h.accessed;
    e.encrypted = (h.flags & 1) != 0;
    // Comes last because the method text and the CRC rule above still need the real encryption
    // value.
    if (e.kind == EntryKind::Directory) info.encryption = zip::kDirectory;
    entries.push_back(std::move(e));
    infos.push_back(info);
  }

  // 12. Entries that overlap are a zip bomb.
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  ranges.reserve(infos.size());
  for (const zip::ZipEntryInfo& info : infos) {
    // Directories and empty entries hold no data that could be shared, so they take no part in the
    // check.
    if (info.encryption == zip::kDirectory || (info.packed_size == 0 && info.size == 0)) continue;
    // Takes the 30 fixed bytes of the local header plus the packed data. The local name and extra
    // field are left out, so the range is a lower bound.
    ranges.emplace_back(info.header_offset,
                        zip::saturating_add(info.header_offset, zip::saturating_add(30, info.packed_size)));
  }
  std::sort(ranges.begin(), ranges.end());
  // After sorting, comparing neighbours is enough. An entry at 0 with 100 packed bytes ends at
  // 130: a next one at 120 is refused, one at 130 passes.
  for (size_t i = 1; i < ranges.size(); ++i)
    if (ranges[i].first < ranges[i - 1].second) return Err(ArchiveError::limit("entries overlap (a zip bomb)"));
  // With no overlaps, the last range also has the largest end, so this one test covers them all.
  if (!ranges.empty() && ranges.back().second > L)
    return Err(ArchiveError::corrupt("an entry runs past the end of the archive"));

  // 13. The encodings a ZipCrypto password is tried in.
  std::vector<NameEncoding> password_encodings{NameEncoding::Utf8};
  for (std::optional<NameEncoding> code :
       {std::optional(encoding), zip_directory_detail::code_page_encoding(os::ansi_code_page()),
        std::optional(NameEncoding::Cp437)}) {
    if (!code || *code == NameEncoding::Detect || *code == NameEncoding::Utf8) continue;
    if (std::find(password_encodings.begin(), password_encodings.end(), *code) == password_encodings.end())
      password_encodings.push_back(*code);
  }

  // 14. The archive comment.
  std::optional<std::string> comment;
  if (!comment_bytes.empty()) comment = decode_name_bytes(zip_directory_detail::as_text(comment_bytes), encoding);

  Listing listing;
  listing.entries = std::move(entries);
  // infos is moved out here, after the overlap check has read it. Its order must still match the
  // entry indexes.
  listing.backend = std::make_unique<zip::ZipBackend>(std::move(infos), std::move(password_encodings),
                                                      std::move(comment), std::move(reader), std::move(source));
  listing.solid = false;
  listing.kind = ArchiveKind::Zip;
  return listing;
}

// Directory names in this listing keep their trailing slash; open_zip_file() strips it from its
// own result.
Result<Listing, ArchiveError> open_zip(const OpenRequest& request) {
  return read_zip_directory(request.source, request.bytes);
}

// Opens the set of volumes that path belongs to, joins them into one source and turns the listing
// into a complete Archive.
Result<Archive, ArchiveError> open_zip_file(std::string_view path, ArchiveOptions options) {
  const std::vector<std::string> paths = volume_set_paths(path);
  auto volumes = open_volume_parts(paths);
  if (!volumes) return Err(std::move(volumes).error());
  const uint64_t total = volumes->total;
  // Copied, along with the total, before the volumes are moved into the joined source.
  std::vector<std::string> names = volumes->paths;
  auto bytes = volume_source(std::move(*volumes));
  auto source = std::make_shared<ArchiveSource>(names.front(), names.front(), std::move(options), 0);
  // source is passed as a copy because the Archive keeps a share of it as well.
  auto listing = read_zip_directory(source, bytes);
  if (!listing) return Err(std::move(listing).error());
  Archive a;
  a.path = names.front();
  a.volumes = std::move(names);
  a.entries = std::move(listing->entries);
  // The kind is already settled, so directories stay recognisable without the slash. A name made
  // up of slashes alone becomes empty.
  for (ArchiveEntry& e : a.entries)
    while (!e.name.empty() && e.name.back() == '/') e.name.pop_back();
  a.backend = std::move(listing->backend);
  a.source = std::move(source);
  a.packed_size = total;
  a.solid = false;
  a.kind = ArchiveKind::Zip;
  return a;
}

}  // namespace velk::archive
