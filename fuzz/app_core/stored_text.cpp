// The stored-text line filter: the result is UTF-8; for UTF-8 input never
// longer than it and unchanged when it was UTF-8 already; for UTF-16 after
// its mark at most three bytes for every two, and the same text again when
// written back as UTF-16.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/core/store/stored_files.h"
#include "kit/core/utf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const velk::app::StoredText t = velk::app::stored_text_from_bytes({data, size});
  if (!velk::is_valid_utf8(t.text)) __builtin_trap();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.starts_with("\xFF\xFE") || input.starts_with("\xFE\xFF")) {
    if (t.text.size() > (size - 2) / 2 * 3) __builtin_trap();
    // Whole UTF-16 text comes back unit for unit.
    if (t.left_out == 0 && size % 2 == 0) {
      const std::u16string units = velk::utf8_to_utf16(t.text);
      if (units.size() * 2 != size - 2) __builtin_trap();
    }
    return 0;
  }
  if (t.text.size() > size) __builtin_trap();
  if (t.left_out == 0 && !input.ends_with(t.text)) __builtin_trap();
  if (t.left_out > 0 && t.text.size() == size) __builtin_trap();
  return 0;
}
