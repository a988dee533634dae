// The stored-text line filter: the result is UTF-8, never longer than the
// input, and unchanged input when it was UTF-8 already.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/core/stored_files.h"
#include "kit/core/utf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const velk::app::StoredText t = velk::app::stored_text_from_bytes({data, size});
  if (!velk::is_valid_utf8(t.text) || t.text.size() > size) __builtin_trap();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (t.left_out == 0 && !input.ends_with(t.text)) __builtin_trap();
  if (t.left_out > 0 && t.text.size() == size) __builtin_trap();
  return 0;
}
