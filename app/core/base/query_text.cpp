/*
 * Cleans up search text in two steps, trimming by code point and then lower-casing, with a
 * byte-wise path that spares plain ASCII the trip through UTF-16 and ICU.
 */
#include "app/core/base/query_text.h"

#include <unicode/ustring.h>

#include <algorithm>

#include "kit/core/utf.h"

namespace velk::app {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string trim_white_space(std::string_view text) {
  // begin at text.size() means no visible code point yet. For " a b " the loop ends with begin 1
  // and end 4; all-white text leaves begin above end and gives an empty string.
  size_t begin = text.size(), end = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t here = at;
    if (is_white_space(next_code_point(text, at))) continue;
    if (begin == text.size()) begin = here;
    end = at;
  }
  return begin < end ? std::string(text.substr(begin, end - begin)) : std::string();
}

std::string lower_case_full(std::string_view text) {
  if (std::none_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; })) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return out;
  }
  const std::u16string in = utf8_to_utf16(text);
  // Lower-casing can lengthen a text, hence eight spare units.
  std::u16string out(in.size() + 8, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = u_strToLower(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                                   reinterpret_cast<const UChar*>(in.data()), int32_t(in.size()), "", &status);
    // On overflow n is the full length needed, so the second attempt fits.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(size_t(n), u'\0');
      continue;
    }
    if (U_FAILURE(status)) break;
    out.resize(size_t(n));
    return utf16_to_utf8(out);
  }
  return lowercase_utf8(text);
}

std::string normalize_query(std::string_view text) { return lower_case_full(trim_white_space(text)); }

}  // namespace velk::app
