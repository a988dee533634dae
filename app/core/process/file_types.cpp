/*
 * Turns the constant group tables into extension lists and looks names up in them.
 * assoc_group_extensions expands one group; the tables behind the other functions are built from
 * it on first use and kept as function-local statics, so the references and views handed out stay
 * valid while the program runs. next_listed_extension filters such a table by a comma-separated
 * list, one match a call, with the position held in the caller's span.
 */
#include "app/core/process/file_types.h"

#include <algorithm>

namespace velk::app {
namespace {

bool list_names(std::string_view list, std::string_view extension) {
  for (;;) {
    const size_t comma = list.find(',');
    // At the last item `comma` is npos and substr takes the whole rest; ".cbz,,zip" yields "cbz",
    // "" and "zip".
    std::string_view item = list.substr(0, comma);
    while (!item.empty() && item.front() == '.') item.remove_prefix(1);
    if (!item.empty() && item == extension) return true;
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace

std::vector<std::string> assoc_group_extensions(const AssocGroup& group) {
  if (group.extensions.empty()) return image::extensions_of_class(group.image_class);
  std::vector<std::string> out(group.extensions.begin(), group.extensions.end());
  // group_prog_id searches these lists by halves, which fails on unsorted input.
  std::sort(out.begin(), out.end());
  return out;
}

const std::vector<std::string>& program_extensions() {
  static const std::vector<std::string> table = [] {
    std::vector<std::string> out;
    for (const AssocGroup& group : ASSOC_GROUPS)
      for (std::string& e : assoc_group_extensions(group)) out.push_back(std::move(e));
    return out;
  }();
  return table;
}

std::string_view group_prog_id(std::string_view extension) {
  static const std::vector<std::vector<std::string>> expanded = [] {
    std::vector<std::vector<std::string>> out;
    for (const AssocGroup& group : ASSOC_GROUPS) out.push_back(assoc_group_extensions(group));
    return out;
  }();
  for (size_t i = 0; i < ASSOC_GROUPS.size(); ++i)
    if (std::binary_search(expanded[i].begin(), expanded[i].end(), extension, std::less<>()))
      return ASSOC_GROUPS[i].prog_id;
  return "VelkView.Image";
}

const std::vector<std::string>& thumbnail_extensions() {
  static const std::vector<std::string> table = [] {
    std::vector<std::string> out;
    for (const AssocGroup& group : THUMB_GROUPS)
      for (std::string& e : assoc_group_extensions(group)) out.push_back(std::move(e));
    return out;
  }();
  return table;
}

std::optional<std::string_view> next_listed_extension(std::string_view list, std::span<const std::string>& rest) {
  while (!rest.empty()) {
    const std::string& extension = rest.front();
    // Moved on before the test, so a caller's loop advances past matches and misses alike.
    rest = rest.subspan(1);
    if (list_names(list, extension)) return std::string_view(extension);
  }
  return std::nullopt;
}

}  // namespace velk::app
