// Lower-casing by ICU's simple case mapping. Apart from utf.cpp, which the
// Windows seam also builds: winelib can't take ICU's headers.
#include <unicode/uchar.h>

#include "kit/core/utf.h"

namespace velk {

char32_t simple_lowercase(char32_t c) {
  if (c <= 0xBF) return c >= U'A' && c <= U'Z' ? c + 32 : c;
  if (c > 0x10FFFF) return c;
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

void append_lowercase_utf8(std::string& out, std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
      ++pos;
    } else {
      append_utf8(out, simple_lowercase(next_code_point(text, pos)));
    }
  }
}

std::string lowercase_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_lowercase_utf8(out, text);
  return out;
}

}  // namespace velk
