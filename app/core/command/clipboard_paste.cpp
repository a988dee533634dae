/*
 * Turns clipboard bytes into something the viewer can open. A bare DIB is measured field by field
 * to find where its pixels start, then copied behind a new file header. Pasted text is trimmed,
 * held to one line, unquoted and, if it is a file URL, percent-decoded and checked as UTF-8. The
 * functions keep no state, and a rejected input gives an empty optional, never a partial result.
 */
#include "app/core/command/clipboard_paste.h"

#include "kit/core/utf.h"

namespace velk::app {
namespace {

// No bounds check here. dib_to_bmp reads offset 0 after its 4-byte test and the other fields after
// the 40-byte header test; the farthest of them ends at byte 36.
uint32_t u32_at(std::span<const uint8_t> b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t u16_at(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

void put_u32(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// One code point decoded at the front or the back of valid UTF-8.
char32_t decode_at(std::string_view s, size_t at, size_t& length) {
  const auto c = static_cast<unsigned char>(s[at]);
  length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  // A sequence cut off by the end of the text becomes U+FFFD with length 1. That is not a space,
  // so trimming stops there.
  if (at + length > s.size()) {
    length = 1;
    return 0xFFFD;
  }
  if (length == 1) return c;
  // The mask keeps the payload bits of the lead byte. For E3 80 80 the length is 3, the mask 0x0F,
  // and the result 3 << 12, the ideographic space U+3000.
  char32_t cp = c & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) cp = cp << 6 | (static_cast<unsigned char>(s[at + i]) & 0x3F);
  return cp;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode(std::string_view s) {
  for (;;) {
    if (s.empty()) return s;
    size_t n = 0;
    if (!is_unicode_space(decode_at(s, 0, n))) break;
    s.remove_prefix(n);
  }
  for (;;) {
    if (s.empty()) return s;
    // Steps back over continuation bytes to the lead byte of the last character.
    size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t n = 0;
    // The decoded length must reach exactly to the end. With a space followed by a stray 0x80, the
    // space decodes to length 1 of 2 bytes, and trimming stops instead of cutting the wrong byte.
    if (!is_unicode_space(decode_at(s, start, n)) || start + n != s.size()) break;
    s.remove_suffix(n);
  }
  return s;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two characters read as an unsigned hexadecimal number, a leading "+"
// allowed.
std::optional<uint8_t> hex_pair(char a, char b) {
  const int low = hex_digit(b);
  if (low < 0) return std::nullopt;
  if (a == '+') return uint8_t(low);
  const int high = hex_digit(a);
  if (high < 0) return std::nullopt;
  return uint8_t(high * 16 + low);
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::optional<std::vector<uint8_t>> dib_to_bmp(std::span<const uint8_t> dib) {
  if (dib.size() < 4) return std::nullopt;
  const uint32_t header = u32_at(dib, 0);
  if (header < 40 || header > dib.size()) return std::nullopt;
  const uint16_t bits = u16_at(dib, 14);
  const uint32_t compression = u32_at(dib, 16);
  const uint32_t colours_used = u32_at(dib, 32);
  uint64_t masks = 0;
  // Only a 40-byte header has its colour masks added as separate bytes; for a longer header
  // nothing is added.
  if (header == 40 && compression == 3) masks = 12;
  if (header == 40 && compression == 6) masks = 16;
  uint64_t entries = colours_used;
  const uint64_t most = bits >= 1 && bits <= 8 ? uint64_t(1) << bits : 256;
  // Zero colours used means a full palette up to 8 bits, so 16 entries at 4 bits. At 24 bits zero
  // stays zero.
  if (entries == 0 && bits >= 1 && bits <= 8) entries = most;
  if (entries > most) return std::nullopt;
  // 64-bit sums of 32-bit fields cannot wrap.
  const uint64_t file_size = uint64_t(dib.size()) + 14;
  // A 40-byte header at 8 bits with zero colours used gives 14 + 40 + 0 + 4 * 256 = 1078.
  const uint64_t offset = 14 + uint64_t(header) + masks + 4 * entries;
  // The size limit matters because put_u32 writes just the low 32 bits.
  if (offset > file_size || file_size > UINT32_MAX) return std::nullopt;
  std::vector<uint8_t> bmp;
  bmp.reserve(size_t(file_size));
  bmp.push_back('B');
  bmp.push_back('M');
  put_u32(bmp, file_size);
  put_u32(bmp, 0);
  put_u32(bmp, offset);
  bmp.insert(bmp.end(), dib.begin(), dib.end());
  return bmp;
}

std::optional<std::string> pasted_text_path(std::string_view raw) {
  std::string_view text = trim_unicode(raw);
  if (text.find('\n') != std::string_view::npos) return std::nullopt;
  // The size test keeps a lone quote from counting as both ends. A pair of quotes alone gives an
  // empty string, not a rejection.
  if (text.size() > 1 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  constexpr std::string_view kScheme = "file://", kLocal = "localhost";
  if (!(text.size() > 6 && text.starts_with(kScheme))) return std::string(text);
  std::string_view rest = text.substr(kScheme.size());
  if (rest.size() > 8 && rest.starts_with(kLocal)) rest.remove_prefix(kLocal.size());
  std::string decoded;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      decoded.push_back(rest[i]);
      continue;
    }
    // Both digits must exist: "a%4" is rejected, "a%41" passes.
    if (i + 2 >= rest.size()) return std::nullopt;
    const std::optional<uint8_t> byte = hex_pair(rest[i + 1], rest[i + 2]);
    if (!byte) return std::nullopt;
    decoded.push_back(char(*byte));
    i += 2;
  }
  // Checked after decoding, since one character may span several escapes, as in "%C3%A9".
  if (!is_valid_utf8(decoded)) return std::nullopt;
  // "/C:/a" becomes "C:/a".
  if (decoded.size() >= 3 && decoded[0] == '/' && decoded[2] == ':') decoded.erase(0, 1);
  return decoded;
}

bool is_absolute_windows_path(std::string_view p) {
  if (p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' &&
      is_separator(p[2]))
    return true;
  if (p.size() < 3 || !is_separator(p[0]) || !is_separator(p[1])) return false;
  if ((p[2] == '?' || p[2] == '.') && p.size() >= 4 && p[0] == '\\' && p[1] == '\\' && p[3] == '\\') return true;
  // \\server\share
  const std::string_view rest = p.substr(2);
  size_t sep = 0;
  while (sep < rest.size() && !is_separator(rest[sep])) ++sep;
  // Needs a server name and something after its separator: "\\srv\s" passes, "\\srv\" does not.
  return sep > 0 && sep + 1 < rest.size();
}

}  // namespace velk::app
