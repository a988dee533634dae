// UTF-8 decoding of arbitrary bytes: no crash, and valid text round-trips.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/core/utf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::u16string wide = velk::utf8_to_utf16(text);
  const std::string back = velk::utf16_to_utf8(wide);
  if (velk::is_valid_utf8(text) && back != text) std::abort();
  if (!velk::is_valid_utf8(back)) std::abort();
  return 0;
}
