/*
 * Asks Windows for the text of an error code and hands it on as UTF-8. system_message gives the
 * trimmed text or none; system_error_text calls it and falls back to the number, so its callers
 * get a non-empty string for any code.
 */
#include "app/core/win/system_text_win32.h"

#include <windows.h>

#include "kit/core/utf.h"

namespace velk::app {

std::optional<std::string> system_message(uint32_t code) {
  WCHAR* buffer = nullptr;
  // With ALLOCATE_BUFFER the call wants the address of the pointer, hence the cast, and the buffer
  // it makes must go back through LocalFree. IGNORE_INSERTS leaves marks such as %1 in the text,
  // since no arguments are passed to fill them.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, DWORD(code), 0, reinterpret_cast<WCHAR*>(&buffer), 0, nullptr);
  std::u16string text;
  if (n && buffer) text.assign(reinterpret_cast<const char16_t*>(buffer), n);
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' ')) text.pop_back();
  if (text.empty()) return std::nullopt;
  return utf16_to_utf8(text);
}

std::string system_error_text(uint32_t code) {
  if (auto text = system_message(code)) return *std::move(text);
  return "error " + std::to_string(code);
}

}  // namespace velk::app
