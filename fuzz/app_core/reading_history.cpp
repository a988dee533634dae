// The history reader on any text: at most one entry per key, and a written
// file reads back to itself once its names are normalised.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/core/store/reading_history.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::app;
  HistoryMap history = parse_history(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& [key, entry] : history)
    if (key != entry.key || key.empty()) __builtin_trap();
  trim_history(history);
  if (history.size() > kHistoryLimit) __builtin_trap();
  const std::string once = serialize_history(history);
  const HistoryMap again = parse_history(once);
  if (again.size() != history.size() || serialize_history(again) != once) __builtin_trap();
  return 0;
}
