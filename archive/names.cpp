// Legacy decoders follow the structure of the WHATWG Encoding Standard's
// decoders (lead and trail ranges, pointers, an ASCII trail byte given back
// after an error). The single-byte tables are our own; the double-byte
// indexes are taken from ICU once, with ICU's departures from the standard
// indexes corrected where they are built.
#include "archive/names.h"

#include <unicode/ucnv.h>

#include <array>
#include <bitset>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "archive/internal/cp437.h"
#include "kit/core/os.h"
#include "kit/core/utf.h"

namespace velk::archive {

const char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

namespace {

constexpr char32_t kReplacement = 0xFFFD;


// Bytes 0x80 to 0x9F of windows-1252; the rest is Latin-1. The five holes
// of Microsoft's table decode to the C1 controls, as browsers do.
constexpr char16_t kWindows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Bytes 0xF0 to 0xFF of IBM866; 0x80-0xAF and 0xE0-0xEF are Cyrillic
// letters in order, 0xB0-0xDF the box drawing of code page 437.
constexpr char16_t kIbm866High[16] = {
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

char32_t single_byte(NameEncoding encoding, uint8_t b) {
  if (b < 0x80) return b;
  switch (encoding) {
    case NameEncoding::Cp437: return kCp437High[b - 0x80];
    case NameEncoding::Windows1252: return b < 0xA0 ? kWindows1252[b - 0x80] : b;
    case NameEncoding::Ibm866:
      if (b < 0xB0) return 0x0410 + (b - 0x80);
      if (b < 0xE0) return kCp437High[b - 0x80];
      if (b < 0xF0) return 0x0440 + (b - 0xE0);
      return kIbm866High[b - 0xF0];
    default: return kReplacement;
  }
}

bool is_private_use(char32_t c) { return c >= 0xE000 && c <= 0xF8FF; }

// One code point that ICU decodes `bytes` to, or 0 when it does not map them
// to exactly one.
char32_t icu_decode_one(UConverter* cnv, const char* bytes, int32_t length) {
  if (!cnv) return 0;
  UChar out[4];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = ucnv_toUChars(cnv, out, 4, bytes, length, &status);
  if (U_FAILURE(status) || n <= 0) return 0;
  char32_t c = out[0];
  if (n == 2 && c >= 0xD800 && c < 0xDC00 && out[1] >= 0xDC00 && out[1] < 0xE000)
    c = 0x10000 + ((c - 0xD800) << 10) + (out[1] - 0xDC00);
  else if (n != 1)
    return 0;
  if (c == 0xFFFD || c == 0x1A) return 0;
  return c;
}

struct IcuConverter {
  explicit IcuConverter(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    cnv = ucnv_open(name, &status);
    if (U_FAILURE(status)) {
      cnv = nullptr;
      return;
    }
    ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  }
  ~IcuConverter() {
    if (cnv) ucnv_close(cnv);
  }
  IcuConverter(const IcuConverter&) = delete;
  IcuConverter& operator=(const IcuConverter&) = delete;
  UConverter* cnv = nullptr;
};

// A double-byte index: pointer -> code point, 0 where nothing is mapped.
struct Index {
  std::vector<char32_t> map;
  char32_t at(size_t pointer) const { return pointer < map.size() ? map[pointer] : 0; }
};

// Lead 0x81-0xFE, trail 0x41-0xFE: pointer (lead - 0x81) * 190 + trail - 0x41.
struct EucKrIndex : Index {
  std::bitset<11172> ks_x_1001_hangul;  // the 2,350 syllables of rows 0xB0-0xC8
};

const EucKrIndex& euc_kr_index() {
  static const EucKrIndex index = [] {
    EucKrIndex out;
    out.map.assign(126 * 190, 0);
    IcuConverter icu("windows-949");
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      for (int trail = 0x41; trail <= 0xFE; ++trail) {
        const char bytes[2] = {char(lead), char(trail)};
        char32_t c = icu_decode_one(icu.cnv, bytes, 2);
        // ICU maps the user-defined rows to private use; the standard index
        // leaves them unmapped.
        if (is_private_use(c)) c = 0;
        out.map[size_t(lead - 0x81) * 190 + size_t(trail - 0x41)] = c;
        if (c >= 0xAC00 && c <= 0xD7A3 && lead >= 0xB0 && lead <= 0xC8 && trail >= 0xA1)
          out.ks_x_1001_hangul.set(c - 0xAC00);
      }
    }
    return out;
  }();
  return index;
}

// Pointer (lead - offset) * 188 + trail - offset of the standard's jis0208.
const Index& jis0208_index() {
  static const Index index = [] {
    Index out;
    out.map.assign(11280, 0);
    IcuConverter icu("windows-31j");
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
      if (lead >= 0xA0 && lead < 0xE0) continue;
      for (int trail = 0x40; trail <= 0xFC; ++trail) {
        if (trail == 0x7F) continue;
        const size_t pointer =
            size_t(lead - (lead < 0xA0 ? 0x81 : 0xC1)) * 188 + size_t(trail - (trail < 0x7F ? 0x40 : 0x41));
        if (pointer >= out.map.size()) continue;
        const char bytes[2] = {char(lead), char(trail)};
        char32_t c = icu_decode_one(icu.cnv, bytes, 2);
        if (is_private_use(c)) c = 0;  // the user-defined area is computed
        out.map[pointer] = c;
      }
    }
    return out;
  }();
  return index;
}

// The two-byte gb18030 index, and the BMP part of its four-byte ranges.
struct Gb18030Index {
  Index two;   // (lead - 0x81) * 190 + trail - offset
  Index four;  // four-byte pointers 0 to 39419
};

const Gb18030Index& gb18030_index() {
  static const Gb18030Index index = [] {
    Gb18030Index out;
    out.two.map.assign(126 * 190, 0);
    IcuConverter icu("gb18030");
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      for (int trail = 0x40; trail <= 0xFE; ++trail) {
        if (trail == 0x7F) continue;
        const char bytes[2] = {char(lead), char(trail)};
        out.two.map[size_t(lead - 0x81) * 190 + size_t(trail - (trail < 0x7F ? 0x40 : 0x41))] =
            icu_decode_one(icu.cnv, bytes, 2);
      }
    }
    out.four.map.assign(39420, 0);
    for (size_t pointer = 0; pointer < out.four.map.size(); ++pointer) {
      const char bytes[4] = {char(0x81 + pointer / 12600), char(0x30 + pointer / 1260 % 10),
                             char(0x81 + pointer / 10 % 126), char(0x30 + pointer % 10)};
      out.four.map[pointer] = icu_decode_one(icu.cnv, bytes, 4);
    }
    out.four.map[7457] = 0xE7C7;
    return out;
  }();
  return index;
}

// HKSCS characters that ICU still maps to private use but that have had
// code points of their own since Unicode 4.1 and 5.1 (CJK strokes, two
// technical symbols, late ideographs).
constexpr std::pair<uint16_t, char16_t> kBig5Standard[] = {
    {0x8840, 0x31C0}, {0x8841, 0x31C1}, {0x8842, 0x31C2}, {0x8843, 0x31C3}, {0x8844, 0x31C4}, {0x8846, 0x31C5},
    {0x8849, 0x31C6}, {0x884A, 0x31C7}, {0x884D, 0x31C8}, {0x884F, 0x31C9}, {0x8850, 0x31CA}, {0x8851, 0x31CB},
    {0x8852, 0x31CC}, {0x8854, 0x31CD}, {0x8855, 0x31CE}, {0x88A9, 0x23DA}, {0x88AA, 0x23DB}, {0x8C43, 0x9FA6},
    {0x8C6D, 0x9FA7}, {0x8C74, 0x9FA8}, {0x8CB7, 0x9FA9}, {0x8CB9, 0x9FAA}, {0x8CBB, 0x9FAB}, {0x8CC0, 0x9FAC},
    {0x8CD7, 0x9FAD}, {0x8CD8, 0x9FAE}, {0x8CDA, 0x9FAF}, {0x8CED, 0x9FB2}, {0x8D48, 0x9FB3}, {0xC879, 0x31CF},
    {0xC8A1, 0x9FB0}, {0xC8A3, 0x9FB1},
};

// Pointer (lead - 0x81) * 157 + trail - offset of the standard's big5 index
// (Big5 with the HKSCS additions).
const Index& big5_index() {
  static const Index index = [] {
    Index out;
    out.map.assign(126 * 157, 0);
    IcuConverter icu("Big5-HKSCS");
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      for (int trail = 0x40; trail <= 0xFE; ++trail) {
        if (trail > 0x7E && trail < 0xA1) continue;
        const char bytes[2] = {char(lead), char(trail)};
        char32_t c = icu_decode_one(icu.cnv, bytes, 2);
        // ICU gives private use for unassigned and for the four pointers
        // that decode to a letter with a combining mark (handled apart).
        if (is_private_use(c)) c = 0;
        out.map[size_t(lead - 0x81) * 157 + size_t(trail - (trail < 0x7F ? 0x40 : 0x62))] = c;
      }
    }
    // The last box-drawing cell: HKSCS has a halfwidth square, Big5 as
    // written on Windows and the web the shade block.
    out.map[size_t(0xF9 - 0x81) * 157 + size_t(0xFE - 0x62)] = 0x2593;
    for (const auto& [bytes, c] : kBig5Standard) {
      const int lead = bytes >> 8, trail = bytes & 0xFF;
      out.map[size_t(lead - 0x81) * 157 + size_t(trail - (trail < 0x7F ? 0x40 : 0x62))] = c;
    }
    return out;
  }();
  return index;
}

// Decodes `text`, handing each code point to `emit`. Strict: false at the
// first malformed or unmapped sequence; otherwise each becomes U+FFFD.
template <class Emit>
bool decode(std::string_view text, NameEncoding encoding, bool strict, Emit&& emit) {
  const auto* b = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  // An error at a lead byte: an ASCII trail byte is given back and read again.
  auto fail = [&](size_t consumed) {
    if (strict) return false;
    emit(kReplacement);
    i += consumed;
    return true;
  };
  auto trail_error = [&]() { return fail(i + 1 < n && b[i + 1] < 0x80 ? 1 : 2); };

  switch (encoding) {
    case NameEncoding::Cp437:
    case NameEncoding::Windows1252:
    case NameEncoding::Ibm866:
      for (; i < n; ++i) emit(single_byte(encoding, b[i]));
      return true;

    case NameEncoding::EucKr: {
      const EucKrIndex& index = euc_kr_index();
      while (i < n) {
        const uint8_t lead = b[i];
        if (lead < 0x80) {
          emit(lead);
          ++i;
          continue;
        }
        if (lead == 0x80 || lead == 0xFF || i + 1 == n) {
          if (!fail(1)) return false;
          continue;
        }
        const uint8_t trail = b[i + 1];
        const char32_t c =
            trail >= 0x41 && trail <= 0xFE ? index.at(size_t(lead - 0x81) * 190 + size_t(trail - 0x41)) : 0;
        if (c) {
          emit(c);
          i += 2;
        } else if (!trail_error()) {
          return false;
        }
      }
      return true;
    }

    case NameEncoding::ShiftJis: {
      const Index& index = jis0208_index();
      while (i < n) {
        const uint8_t lead = b[i];
        if (lead <= 0x80) {
          emit(lead);
          ++i;
          continue;
        }
        if (lead >= 0xA1 && lead <= 0xDF) {
          emit(0xFF61 + (lead - 0xA1));
          ++i;
          continue;
        }
        const bool lead_ok = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
        if (!lead_ok || i + 1 == n) {
          if (!fail(1)) return false;
          continue;
        }
        const uint8_t trail = b[i + 1];
        char32_t c = 0;
        if ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC)) {
          const size_t pointer =
              size_t(lead - (lead < 0xA0 ? 0x81 : 0xC1)) * 188 + size_t(trail - (trail < 0x7F ? 0x40 : 0x41));
          c = pointer >= 8836 && pointer <= 10715 ? char32_t(0xE000 + pointer - 8836) : index.at(pointer);
        }
        if (c) {
          emit(c);
          i += 2;
        } else if (!trail_error()) {
          return false;
        }
      }
      return true;
    }

    case NameEncoding::Gbk: {
      const Gb18030Index& index = gb18030_index();
      while (i < n) {
        const uint8_t lead = b[i];
        if (lead < 0x80) {
          emit(lead);
          ++i;
          continue;
        }
        if (lead == 0x80) {
          emit(0x20AC);
          ++i;
          continue;
        }
        if (lead == 0xFF || i + 1 == n) {
          if (!fail(1)) return false;
          continue;
        }
        const uint8_t second = b[i + 1];
        if (second >= 0x30 && second <= 0x39) {
          // Four bytes: lead, digit, 0x81-0xFE, digit.
          if (i + 3 >= n || b[i + 2] < 0x81 || b[i + 2] > 0xFE || b[i + 3] < 0x30 || b[i + 3] > 0x39) {
            if (!fail(1)) return false;
            continue;
          }
          const uint32_t pointer =
              ((uint32_t(lead - 0x81) * 10 + (second - 0x30)) * 126 + (b[i + 2] - 0x81)) * 10 + (b[i + 3] - 0x30);
          char32_t c = 0;
          if (pointer < 39420)
            c = index.four.at(pointer);
          else if (pointer >= 189000 && pointer <= 1237575)
            c = 0x10000 + (pointer - 189000);
          if (c) {
            emit(c);
            i += 4;
          } else if (!fail(4)) {
            return false;
          }
          continue;
        }
        char32_t c = 0;
        if ((second >= 0x40 && second <= 0x7E) || (second >= 0x80 && second <= 0xFE))
          c = index.two.at(size_t(lead - 0x81) * 190 + size_t(second - (second < 0x7F ? 0x40 : 0x41)));
        if (c) {
          emit(c);
          i += 2;
        } else if (!trail_error()) {
          return false;
        }
      }
      return true;
    }

    case NameEncoding::Big5: {
      const Index& index = big5_index();
      while (i < n) {
        const uint8_t lead = b[i];
        if (lead < 0x80) {
          emit(lead);
          ++i;
          continue;
        }
        if (lead == 0x80 || lead == 0xFF || i + 1 == n) {
          if (!fail(1)) return false;
          continue;
        }
        const uint8_t trail = b[i + 1];
        if ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail <= 0xFE)) {
          const size_t pointer = size_t(lead - 0x81) * 157 + size_t(trail - (trail < 0x7F ? 0x40 : 0x62));
          // Four pointers stand for a letter and a combining mark.
          if (pointer == 1133 || pointer == 1135 || pointer == 1164 || pointer == 1166) {
            emit(pointer < 1164 ? 0x00CA : 0x00EA);
            emit(pointer == 1133 || pointer == 1164 ? 0x0304 : 0x030C);
            i += 2;
            continue;
          }
          if (const char32_t c = index.at(pointer)) {
            emit(c);
            i += 2;
            continue;
          }
        }
        if (!trail_error()) return false;
      }
      return true;
    }

    default: {  // UTF-8
      if (strict && !is_valid_utf8(text)) return false;
      while (i < n) emit(next_code_point(text, i));
      return true;
    }
  }
}

double character_score(NameEncoding candidate, char32_t c) {
  switch (candidate) {
    case NameEncoding::EucKr:
      if (c >= 0xAC00 && c <= 0xD7A3) return euc_kr_index().ks_x_1001_hangul.test(c - 0xAC00) ? 3.0 : -1.0;
      if (c >= 0x3131 && c <= 0x318E) return 1.0;
      break;
    case NameEncoding::ShiftJis:
      if ((c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FC)) return 3.0;
      if (c >= 0x4E00 && c <= 0x9FFF) return 2.0;
      if (c >= 0xFF61 && c <= 0xFF9F) return -1.0;
      break;
    case NameEncoding::Gbk:
    case NameEncoding::Big5:
      if (c >= 0x4E00 && c <= 0x9FFF) return 2.0;
      break;
    default: break;
  }
  if (c >= 0xFF01 && c <= 0xFF5E) return 0.5;
  return 0.0;
}

// UTF-8 of one code point, inline for the decoding loops.
void put_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

}  // namespace

bool decode_name_strict(std::string_view bytes, NameEncoding encoding, std::u32string& out) {
  out.clear();
  return decode(bytes, encoding, true, [&](char32_t c) { out.push_back(c); });
}

NameEncoding detect_name_encoding(std::span<const std::string_view> names, NameEncoding option, uint32_t code_page) {
  if (option != NameEncoding::Detect) return option;
  if (names.empty()) return NameEncoding::Utf8;

  std::optional<NameEncoding> preferred;
  switch (code_page) {
    case 932: preferred = NameEncoding::ShiftJis; break;
    case 936: preferred = NameEncoding::Gbk; break;
    case 949: preferred = NameEncoding::EucKr; break;
    case 950: preferred = NameEncoding::Big5; break;
    default: break;
  }
  const NameEncoding fallback = code_page == 1252 ? NameEncoding::Windows1252 : NameEncoding::Cp437;

  std::array<NameEncoding, 3> candidates = {NameEncoding::EucKr, NameEncoding::ShiftJis, NameEncoding::Detect};
  if (code_page == 936) candidates[2] = NameEncoding::Gbk;
  if (code_page == 950) candidates[2] = NameEncoding::Big5;

  std::optional<NameEncoding> best;
  double best_score = 0;
  for (const NameEncoding candidate : candidates) {
    if (candidate == NameEncoding::Detect) continue;
    double sum = 0;
    uint64_t count = 0;
    bool clean = true;
    const auto tally = [&](char32_t c) {
      if (c < 0x80) return;
      sum += character_score(candidate, c);
      ++count;
    };
    for (const std::string_view name : names) {
      if (!decode(name, candidate, true, tally)) {
        clean = false;
        break;
      }
    }
    if (!clean || count == 0) continue;
    const double score = sum / double(count) + (candidate == preferred ? 0.25 : 0.0);
    if (!best || score > best_score) {
      best = candidate;
      best_score = score;
    }
  }
  return best && best_score > 0 ? *best : fallback;
}

NameEncoding detect_name_encoding(std::span<const std::string_view> names, NameEncoding option) {
  if (option != NameEncoding::Detect || names.empty()) return detect_name_encoding(names, option, 0);
  return detect_name_encoding(names, option, os::ansi_code_page());
}

std::string decode_name_bytes(std::string_view bytes, NameEncoding encoding) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() * 3 / 2 + 8);
  decode(bytes, encoding, false, [&](char32_t c) { put_utf8(out, c); });
  return out;
}

std::string_view trim_dot_slash(std::string_view text) {
  while (text.starts_with("./")) text.remove_prefix(2);
  return text;
}

}  // namespace velk::archive
