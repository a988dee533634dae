// The books reader on any text: at most one record per key, no empty solo
// name, and a written file reads back to itself once its names are normalised.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/core/store/remembered_books.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::app;
  const BooksMap books = parse_books(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& [key, record] : books) {
    if (key != record.key || key.empty()) __builtin_trap();
    for (const std::string& name : record.solo)
      if (name.empty() || name.find('\x1f') != std::string::npos) __builtin_trap();
  }
  const std::string once = serialize_books(books);
  const BooksMap again = parse_books(once);
  if (again.size() != books.size() || serialize_books(again) != once) __builtin_trap();
  return 0;
}
