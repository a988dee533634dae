// The record-file row reader on any text: rows have the fields asked for, a
// non-empty first one, no line ends inside; numbers read as they are written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/core/store/record_rows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t count = data[0] % 5 + 1;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  for (const auto& row : velk::app::record_rows(text, count)) {
    if (row.size() != count || row[0].empty() || row[0].front() == '#') __builtin_trap();
    for (const std::string_view field : row) {
      if (field.find('\n') != std::string_view::npos) __builtin_trap();
      if (const auto n = velk::app::parse_record_number(field)) {
        const std::string written = std::to_string(*n);
        if (velk::app::parse_record_number(written) != n) __builtin_trap();
      }
    }
  }
  return 0;
}
