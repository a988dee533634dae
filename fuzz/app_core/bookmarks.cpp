// The bookmarks reader on any text: at most 500, newest first, one per key
// and page, and a written file reads back to itself once normalised.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>
#include <utility>

#include "app/core/store/bookmarks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::app;
  const auto list = parse_bookmark_lines(std::string_view(reinterpret_cast<const char*>(data), size));
  if (list.size() > kBookmarkLimit) __builtin_trap();
  std::set<std::pair<std::string, std::string>> seen;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0 && list[i - 1].time < list[i].time) __builtin_trap();
    if (!seen.emplace(list[i].key, list[i].page).second) __builtin_trap();
  }
  const std::string once = serialize_bookmarks(list);
  const auto again = parse_bookmark_lines(once);
  if (again.size() != list.size() || serialize_bookmarks(again) != once) __builtin_trap();
  return 0;
}
