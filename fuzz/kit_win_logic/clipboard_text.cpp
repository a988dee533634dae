// Any clipboard block read as text: valid UTF-8 out, and what it says
// survives a round trip through the stored form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "kit/core/utf.h"
#include "kit/win/logic/clipboard_codec.h"

using namespace velk::kit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto text = clipboard_text_from_bytes(std::span<const uint8_t>(data, size));
  if (size < 2) {
    if (text) abort();
    return 0;
  }
  if (!text || !velk::is_valid_utf8(*text)) abort();
  if (clipboard_text_from_bytes(clipboard_text_bytes(*text)) != text) abort();
  if (size >= 1) filter_label("x", std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
