#include "archive/internal/rar_headers.h"

#include <algorithm>

#include "archive/crc32.h"
#include "archive/rar_library.h"
#include "kit/core/byte_reader.h"

namespace velk::archive::rar_headers {
namespace {

constexpr uint8_t kSignature4[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
constexpr uint8_t kSignature5[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};

bool starts_with(std::span<const uint8_t> b, std::span<const uint8_t> tag) {
  return b.size() >= tag.size() && std::equal(tag.begin(), tag.end(), b.begin());
}

// RAR 5's variable-length integer: 7 bits a byte, low bits first.
std::optional<uint64_t> read_vint(ByteReader& r) {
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
  if (*type == kHead5Crypt) return MainHeader{5, ROADF_ENCHEADERS};
  if (*type != kHead5Main) return std::nullopt;
  if ((*head_flags & kHead5Extra) && !read_vint(r)) return std::nullopt;
  if ((*head_flags & kHead5Data) && !read_vint(r)) return std::nullopt;
  const auto arc = read_vint(r);
  if (!arc) return std::nullopt;
  MainHeader h{5, 0};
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

std::optional<MainHeader> parse_main_header(std::span<const uint8_t> bytes) {
  if (starts_with(bytes, kSignature5)) return parse_main5(ByteReader(bytes.subspan(sizeof kSignature5)));
  if (starts_with(bytes, kSignature4)) return parse_main4(ByteReader(bytes.subspan(sizeof kSignature4)));
  return std::nullopt;
}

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
      if (type == 0x7B && size == n - at &&
          uint16_t(crc32(tail.subspan(at + 2)) & 0xFFFF) == crc)
        return (flags & 0x0001) != 0;
      if (at == 0) break;
    }
    return std::nullopt;
  }
  if (version == 5) {
    for (size_t at = n >= 7 ? n - 7 : n; at + 7 <= n && n - at <= 40; --at) {
      ByteReader r(tail.subspan(at));
      const uint32_t crc = r.u32le();
      const auto size = read_vint(r);
      if (r && size && *size == n - at - r.position()) {
        const auto type = read_vint(r);
        const auto head_flags = read_vint(r);
        bool fields = type && head_flags && *type == 5;
        if (fields && (*head_flags & kHead5Extra)) fields = read_vint(r).has_value();
        if (fields && (*head_flags & kHead5Data)) fields = read_vint(r).has_value();
        const auto end_flags = fields ? read_vint(r) : std::nullopt;
        if (end_flags && crc32(tail.subspan(at + 4)) == crc) return (*end_flags & 0x01) != 0;
      }
      if (at == 0) break;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::string next_volume_name(std::string_view path, bool new_numbering) {
  std::string name(path);
  const size_t slash = name.find_last_of("/\\");
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot < base) dot = name.size();

  if (new_numbering) {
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
      name.insert(i, 1, '1');
      return name;
    }
  }
  // Old numbering: .rar (or any other extension) gives .r00, then .r01 and
  // on; .r99 gives .s00.
  if (dot == name.size()) return name + ".r00";
  std::string ext = name.substr(dot + 1);
  if (ext.size() == 3 && ascii_digit(ext[1]) && ascii_digit(ext[2])) {
    int number = (ext[1] - '0') * 10 + (ext[2] - '0') + 1;
    if (number == 100) {
      ext[0] = char(ext[0] + 1);
      number = 0;
    }
    ext[1] = char('0' + number / 10);
    ext[2] = char('0' + number % 10);
  } else {
    ext = (!ext.empty() && ext[0] >= 'A' && ext[0] <= 'Z') ? "R00" : "r00";
  }
  return name.substr(0, dot + 1) + ext;
}

}  // namespace velk::archive::rar_headers
