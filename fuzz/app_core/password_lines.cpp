// The password file's lines on any text: what is read writes back to lines
// that read the same again, and escaping round-trips every field.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/core/store/password_file.h"

using namespace velk::app;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const PasswordLists read = parse_password_lines(text);
  const PasswordLists again = parse_password_lines(password_lines(read).view());
  if (again.recent.size() != read.recent.size() || again.by_archive.size() != read.by_archive.size())
    __builtin_trap();
  for (size_t i = 0; i < read.recent.size(); ++i)
    if (!(again.recent[i] == read.recent[i])) __builtin_trap();
  for (size_t i = 0; i < read.by_archive.size(); ++i)
    if (again.by_archive[i].first != read.by_archive[i].first ||
        !(again.by_archive[i].second == read.by_archive[i].second))
      __builtin_trap();
  const velk::archive::Secret escaped = escape_password_field(text);
  const std::string_view e = escaped.view();
  if (e.find_first_of("\t\r\n") != std::string_view::npos) __builtin_trap();
  if (unescape_password_field(e).view() != text) __builtin_trap();
  return 0;
}
