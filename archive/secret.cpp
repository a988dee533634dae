/*
 * Builds the UTF-16 form of a secret one code point at a time.
 */
#include "archive/secret.h"

#include "kit/core/utf.h"

namespace velk::archive {

Secret16 secret_utf16(const Secret& text) {
  const std::string_view s = text.view();
  Secret16 out;
  size_t pos = 0;
  while (pos < s.size()) {
    const char32_t c = next_code_point(s, pos);
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      // U+1F600 minus 0x10000 is 0xF600: the top bits give 0xD83D, the low ten 0xDE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

}  // namespace velk::archive
