// Name detection and decoding of arbitrary bytes: no crash, valid UTF-8 out,
// and what decodes strictly decodes the same with replacement.
#include "archive/names.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/utf.h"

using velk::archive::NameEncoding;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static constexpr uint32_t kCodePages[] = {949, 932, 936, 950, 1252, 437, 1251};
  // The first byte is reduced modulo the seven code pages, so 9 gives index 2, code page 936.
  const uint32_t code_page = kCodePages[data[0] % std::size(kCodePages)];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  // Names are separated by newlines.
  std::vector<std::string_view> names;
  size_t start = 0;
  // The bound is inclusive so that empty input still gives one empty name, and "a\n" gives "a" and
  // then an empty name.
  while (start <= rest.size()) {
    // Without a newline find returns npos; clamping it to the size keeps end + 1 from wrapping to
    // 0 and looping forever.
    const size_t end = std::min(rest.find('\n', start), rest.size());
    names.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  const NameEncoding chosen = velk::archive::detect_name_encoding(names, NameEncoding::Detect, code_page);
  if (static_cast<uint8_t>(chosen) > 8 || chosen == NameEncoding::Detect) std::abort();

  std::u32string strict;
  for (const std::string_view name : names) {
    // Each name goes through all nine codes, not just the detected one.
    for (uint8_t code = 0; code <= 8; ++code) {
      const auto encoding = static_cast<NameEncoding>(code);
      const std::string text = velk::archive::decode_name_bytes(name, encoding);
      if (!velk::is_valid_utf8(text)) std::abort();
      if (!velk::is_valid_utf8(name) && velk::archive::decode_name_strict(name, encoding, strict)) {
        std::string expected;
        // The strict result is code points, so it is re-encoded as UTF-8 to compare with text.
        for (const char32_t c : strict) velk::append_utf8(expected, c);
        if (expected != text) std::abort();
      }
    }
  }
  return 0;
}
