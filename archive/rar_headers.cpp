/*
 * Reads RAR 4 and RAR 5 headers directly from bytes, without a RAR library. The main header gives
 * the version and archive flags, and that version then selects how the end header is searched for
 * and how the file headers are walked. RAR 5 fields are translated into the flags and numbers of
 * the older format, so callers handle one form. Malformed input gives an empty result or ends the
 * walk, keeping the headers found so far. The name function works on the path alone and never
 * looks at the disk.
 */
#include "archive/internal/rar_headers.h"

#include <algorithm>

#include "archive/crc32.h"
#include "archive/rar_library.h"
#include "kit/core/byte_reader.h"

namespace velk::archive::rar_headers {
namespace {

constexpr uint8_t kSignature4[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
constexpr uint8_t kSignature5[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};

// RAR 5's variable-length integer: 7 bits a byte, low bits first.
std::optional<uint64_t> read_vint(ByteReader& r) {
  // The bytes 0x96 0x01 give 0x16 + (1 << 7) = 150. A value takes at most ten bytes, the last at
  // shift 63; input that runs out, or a tenth byte that still asks for more, gives nothing.
  uint64_t value = 0;
  for (unsigned shift = 0; shift < 64; shift += 7) {
    const uint8_t b = r.u8();
    if (!r) return std::nullopt;
    value |= uint64_t(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return value;
  }
  return std::nullopt;
}

constexpr uint32_t kMain4Volume = 0x0001;

std::optional<MainHeader> parse_main4(ByteReader r) {
  r.u16le();  // CRC
  const uint8_t type = r.u8();
  const uint16_t flags = r.u16le();
  if (!r || type != 0x73) return std::nullopt;
  // The low nine flags mean what the open call's flags mean.
  MainHeader h{4, uint32_t(flags) & 0x1FF};
  // Numbering and first place mean something only within a volume set, so they are dropped for a
  // single file.
  if ((flags & kMain4Volume) == 0) h.flags &= ~(ROADF_NEWNUMBERING | ROADF_FIRSTVOLUME);
  return h;
}

constexpr uint64_t kHead5Main = 1, kHead5Crypt = 4;
constexpr uint64_t kHead5Extra = 0x0001, kHead5Data = 0x0002;
constexpr uint64_t kArc5Volume = 0x01, kArc5VolumeNumber = 0x02, kArc5Solid = 0x04, kArc5Recovery = 0x08,
                   kArc5Lock = 0x10;

std::optional<MainHeader> parse_main5(ByteReader r) {
  r.u32le();  // CRC
  const auto size = read_vint(r);
  const auto type = read_vint(r);
  const auto head_flags = read_vint(r);
  if (!size || !type || !head_flags) return std::nullopt;
  // An encryption header stands before the main header, and all that follows it is encrypted. The
  // other archive flags are therefore unknown and left clear.
  if (*type == kHead5Crypt) return MainHeader{5, ROADF_ENCHEADERS};
  if (*type != kHead5Main) return std::nullopt;
  // These two sizes are not used here, but they stand before the archive flags when present and
  // must be read to reach them.
  if ((*head_flags & kHead5Extra) && !read_vint(r)) return std::nullopt;
  if ((*head_flags & kHead5Data) && !read_vint(r)) return std::nullopt;
  const auto arc = read_vint(r);
  if (!arc) return std::nullopt;
  MainHeader h{5, 0};
  // Flags of 0x05 mean a solid volume without a number, which is the first of its set; later
  // volumes carry a number. RAR 5 sets use the new numbering throughout.
  if (*arc & kArc5Volume) {
    h.flags |= ROADF_VOLUME | ROADF_NEWNUMBERING;
    if ((*arc & kArc5VolumeNumber) == 0) h.flags |= ROADF_FIRSTVOLUME;
  }
  if (*arc & kArc5Solid) h.flags |= ROADF_SOLID;
  if (*arc & kArc5Recovery) h.flags |= ROADF_RECOVERY;
  if (*arc & kArc5Lock) h.flags |= ROADF_LOCK;
  return h;
}

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The bytes must begin at the signature, after any self-extracting stub. The two signatures differ
// in their seventh byte, so at most one matches.
std::optional<MainHeader> parse_main_header(std::span<const uint8_t> bytes) {
  if (has_at(bytes, 0, kSignature5)) return parse_main5(ByteReader(bytes.subspan(sizeof kSignature5)));
  if (has_at(bytes, 0, kSignature4)) return parse_main4(ByteReader(bytes.subspan(sizeof kSignature4)));
  return std::nullopt;
}

// Returns true when another volume follows, false when this is the last, and nothing when no valid
// end header closes the tail. The search starts at the shortest possible header, 7 bytes from the
// end, and moves backwards; a shorter tail skips the loop.
std::optional<bool> end_header_continues(std::span<const uint8_t> tail, int version) {
  const size_t n = tail.size();
  if (version == 4) {
    // CRC16, type 0x7B, flags, size; the size may cover a data CRC and a
    // volume number. The header ends the file.
    for (size_t at = n >= 7 ? n - 7 : n; at + 7 <= n && n - at <= 32; --at) {
      ByteReader r(tail.subspan(at));
      const uint16_t crc = r.u16le();
      const uint8_t type = r.u8();
      const uint16_t flags = r.u16le();
      const uint16_t size = r.u16le();
      // The size must reach exactly to the end of the tail and the CRC must match, so stray bytes
      // with the right type are not taken for a header. In a tail of 64 bytes, a header of 20 is
      // found at 44.
      if (type == 0x7B && size == n - at &&
          uint16_t(crc32(tail.subspan(at + 2)) & 0xFFFF) == crc)
        return (flags & 0x0001) != 0;
      // The position is unsigned and would wrap if stepped below zero.
      if (at == 0) break;
    }
    return std::nullopt;
  }
  if (version == 5) {
    for (size_t at = n >= 7 ? n - 7 : n; at + 7 <= n && n - at <= 40; --at) {
      ByteReader r(tail.subspan(at));
      const uint32_t crc = r.u32le();
      const auto size = read_vint(r);
      // The size counts only what follows the size field. For a header of 8 bytes, the CRC and a
      // one-byte size take 5, so the field must say 3.
      if (r && size && *size == n - at - r.position()) {
        const auto type = read_vint(r);
        const auto head_flags = read_vint(r);
        bool fields = type && head_flags && *type == 5;
        if (fields && (*head_flags & kHead5Extra)) fields = read_vint(r).has_value();
        if (fields && (*head_flags & kHead5Data)) fields = read_vint(r).has_value();
        const auto end_flags = fields ? read_vint(r) : std::nullopt;
        // The CRC covers everything after itself, the size field included.
        if (end_flags && crc32(tail.subspan(at + 4)) == crc) return (*end_flags & 0x01) != 0;
      }
      if (at == 0) break;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// Derives the name from the previous one only; the caller must check that the file exists. With
// new numbering but no digit before the extension, it falls back to the old scheme.
std::string next_volume_name(std::string_view path, bool new_numbering) {
  std::string name(path);
  const size_t slash = name.find_last_of("/\\");
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = name.rfind('.');
  // A dot in a directory name is no extension: in "dir.v2/set" the name has none.
  if (dot == std::string::npos || dot < base) dot = name.size();

  if (new_numbering) {
    // Finds the last run of digits before the extension, which need not touch the dot.
    // "set.part09.rar" becomes "set.part10.rar".
    size_t end = dot;
    while (end > base && !ascii_digit(name[end - 1])) --end;
    if (end > base) {
      // Count the digit run up, carrying leftwards; a run of nines grows.
      size_t i = end;
      while (i > base && ascii_digit(name[i - 1])) {
        --i;
        if (name[i] != '9') {
          ++name[i];
          return name;
        }
        name[i] = '0';
      }
      // Here every digit was a nine and is now zero, and i stands at the start of the run:
      // "part99" has become "part00" and turns into "part100".
      name.insert(i, 1, '1');
      return name;
    }
  }
  // Old numbering: .rar (or any other extension) gives .r00, then .r01 and
  // on; .r99 gives .s00.
  if (dot == name.size()) return name + ".r00";
  std::string ext = name.substr(dot + 1);
  if (ext.size() == 3 && ascii_digit(ext[1]) && ascii_digit(ext[2])) {
    // "r09" gives 10 and so "r10"; "r99" gives 100, which moves the letter on to "s00".
    int number = (ext[1] - '0') * 10 + (ext[2] - '0') + 1;
    if (number == 100) {
      ext[0] = char(ext[0] + 1);
      number = 0;
    }
    ext[1] = char('0' + number / 10);
    ext[2] = char('0' + number % 10);
  } else {
    // Keeps the case of the old extension, so "RAR" leads to "R00", which matters on
    // case-sensitive file systems.
    ext = (!ext.empty() && ext[0] >= 'A' && ext[0] <= 'Z') ? "R00" : "r00";
  }
  return name.substr(0, dot + 1) + ext;
}

}  // namespace velk::archive::rar_headers

namespace velk::archive::rar_headers {
namespace {

constexpr uint64_t kHead5File = 2, kHead5End = 5;
constexpr uint64_t kHead5SplitBefore = 0x0008, kHead5SplitAfter = 0x0010;
constexpr uint64_t kFile5Directory = 0x01, kFile5Mtime = 0x02, kFile5Crc = 0x04;
constexpr uint64_t kExtra5Crypt = 1;
// The longest header either format allows.
constexpr uint64_t kMaxHeader5 = uint64_t(2) << 20;

// Expects the reader just past the common header fields, whose flags and sizes are passed in.
// Fails when a fixed field is missing, but damage in the extra area only ends the search for the
// encryption record.
std::optional<FileHeader> file_header5(ByteReader r, uint64_t head_flags, uint64_t extra_size, uint64_t data_size) {
  FileHeader f;
  f.packed_size = data_size;
  const auto file_flags = read_vint(r);
  const auto unpacked = read_vint(r);
  const auto attr = read_vint(r);
  if (!file_flags || !unpacked || !attr) return std::nullopt;
  if (*file_flags & kFile5Mtime) r.u32le();
  if (*file_flags & kFile5Crc) f.file_crc = r.u32le();
  const auto compression = read_vint(r);
  const auto host = read_vint(r);
  if (!r || !compression || !host) return std::nullopt;
  f.unpacked_size = *unpacked;
  f.file_attr = uint32_t(*attr);
  // RAR 5 numbers Unix 1, while the older headers use 3 for Unix and 2 for Windows. Any other host
  // becomes 2.
  f.host_os = *host == 1 ? 3 : 2;
  f.unp_ver = (*compression & 0x3F) == 0 ? 50 : 70;
  // The method sits in bits 7 to 9 and is moved to the older format's range: 3 becomes 0x33.
  f.method = 0x30 + uint32_t((*compression >> 7) & 7);
  if (*file_flags & kFile5Directory) f.flags |= RHDF_DIRECTORY;
  if (*compression & 0x40) f.flags |= RHDF_SOLID;
  if (head_flags & kHead5SplitBefore) f.flags |= RHDF_SPLITBEFORE;
  if (head_flags & kHead5SplitAfter) f.flags |= RHDF_SPLITAFTER;
  // The extra area closes the header: records of a size, a type and data.
  if (extra_size > r.size()) return f;
  // Located from the end, because the name before it is not parsed: in 80 bytes with an extra area
  // of 20 it starts at 60.
  ByteReader extra(r.bytes().subspan(r.size() - size_t(extra_size)));
  while (!extra.at_end()) {
    const auto size = read_vint(extra);
    if (!size || *size == 0 || *size > extra.remaining()) break;
    // The record's size counts from its type field, so the end is fixed before the type is read.
    // Seeking there passes over data of any record type.
    const size_t record_end = extra.position() + size_t(*size);
    const auto type = read_vint(extra);
    if (type && *type == kExtra5Crypt) f.flags |= RHDF_ENCRYPTED;
    if (!extra.seek(record_end)) break;
  }
  return f;
}

// Sets cut only when the volume ends inside a header or its data. A failed read, a malformed
// field, an encryption header or the end header stops the walk without it.
void walk5(const ReadAt& read, uint64_t at, uint64_t end, size_t max, std::vector<FileHeader>& out, bool& cut) {
  at += sizeof kSignature5;
  while (at < end && out.size() < max) {
    // Room for the CRC and the longest size field. Near the end fewer bytes may come back; below 5
    // there is no space for a CRC and even a one-byte size.
    auto prefix = read(at, 4 + 10);
    if (!prefix) return;
    if (prefix->size() < 5) {
      cut = true;
      return;
    }
    ByteReader p(*prefix);
    p.u32le();
    const auto size = read_vint(p);
    // The limit bounds the next read, whose length comes from the file.
    if (!size || *size == 0 || *size > kMaxHeader5) return;
    const uint64_t body_at = at + p.position();
    auto body = read(body_at, size_t(*size));
    if (!body) return;
    if (body->size() != *size) {
      cut = true;
      return;
    }
    ByteReader r(*body);
    const auto type = read_vint(r);
    const auto head_flags = read_vint(r);
    if (!type || !head_flags) return;
    uint64_t extra_size = 0, data_size = 0;
    if (*head_flags & kHead5Extra) {
      const auto v = read_vint(r);
      if (!v) return;
      extra_size = *v;
    }
    if (*head_flags & kHead5Data) {
      const auto v = read_vint(r);
      if (!v) return;
      data_size = *v;
    }
    if (*type == kHead5Crypt || *type == kHead5End) return;
    if (*type == kHead5File) {
      auto f = file_header5(ByteReader(r.rest()), *head_flags, extra_size, data_size);
      if (!f) return;
      out.push_back(*f);
    }
    const uint64_t next = body_at + *size;
    // Compares with the bytes left instead of adding, so a huge data size cannot overflow. With
    // the end at 1000 and next at 900, 100 bytes pass and 101 are a cut. The file's header is
    // already in the list by then.
    if (data_size > end - std::min(end, next)) {
      cut = true;
      return;
    }
    at = next + data_size;
  }
}

constexpr uint8_t kHead4File = 0x74, kHead4End = 0x7B;
constexpr uint16_t kBlock4LongBlock = 0x8000, kFile4Large = 0x0100;

void walk4(const ReadAt& read, uint64_t at, uint64_t end, size_t max, std::vector<FileHeader>& out, bool& cut) {
  at += sizeof kSignature4;
  while (at < end && out.size() < max) {
    auto head = read(at, 7);
    if (!head) return;
    if (head->size() < 7) {
      cut = true;
      return;
    }
    ByteReader h(*head);
    h.u16le();
    const uint8_t type = h.u8();
    const uint16_t flags = h.u16le();
    const uint16_t size = h.u16le();
    // The size includes these 7 bytes, so a smaller one is invalid; refusing it also ensures that
    // each round moves forward.
    if (size < 7 || type == kHead4End) return;
    auto body = read(at, size);
    if (!body) return;
    if (body->size() != size) {
      cut = true;
      return;
    }
    ByteReader r{std::span<const uint8_t>(*body).subspan(7)};
    uint64_t data = 0;
    if (type == kHead4File) {
      FileHeader f;
      const uint32_t pack = r.u32le();
      const uint32_t unp = r.u32le();
      const uint8_t host = r.u8();
      f.file_crc = r.u32le();
      f.file_time = r.u32le();
      f.unp_ver = r.u8();
      f.method = r.u8();
      r.u16le();  // name size
      f.file_attr = r.u32le();
      uint32_t pack_high = 0, unp_high = 0;
      // The high halves are stored only for large files. A high half of 1 with a low half of 16
      // makes 4 GiB + 16 bytes.
      if (flags & kFile4Large) {
        pack_high = r.u32le();
        unp_high = r.u32le();
      }
      if (!r) return;
      f.packed_size = uint64_t(pack_high) << 32 | pack;
      f.unpacked_size = uint64_t(unp_high) << 32 | unp;
      f.host_os = host;
      f.flags = flags & (RHDF_SPLITBEFORE | RHDF_SPLITAFTER | RHDF_ENCRYPTED | RHDF_SOLID);
      // These three bits otherwise give the dictionary size; all of them set marks a directory.
      if ((flags & 0xE0) == 0xE0) f.flags |= RHDF_DIRECTORY;
      data = f.packed_size;
      out.push_back(f);
    } else if (flags & kBlock4LongBlock) {
      // Blocks other than files hold a 32-bit data size right after the common 7 bytes. Ignoring
      // it would make the walk read that data as headers.
      ByteReader add{std::span<const uint8_t>(*body).subspan(7)};
      data = add.u32le();
      if (!add) return;
    }
    const uint64_t next = at + size;
    if (data > end - std::min(end, next)) {
      cut = true;
      return;
    }
    at = next + data;
  }
}

}  // namespace

// The start is the offset of the signature, which the walkers step over without checking. An
// unknown version gives an empty list that is not cut, and the cut pointer may be null.
std::vector<FileHeader> walk_file_headers(const ReadAt& read, uint64_t start, uint64_t volume_size, int version,
                                          size_t max_headers, bool* cut) {
  std::vector<FileHeader> out;
  bool was_cut = false;
  if (version == 5) walk5(read, start, volume_size, max_headers, out, was_cut);
  if (version == 4) walk4(read, start, volume_size, max_headers, out, was_cut);
  if (cut) *cut = was_cut;
  return out;
}

}  // namespace velk::archive::rar_headers
