/*
 * Splits, joins and compares paths purely as text and prepares them for display. The splitting
 * functions scan for either separator and return views into the caller's path, whose bytes must
 * outlive them; joining and text conversion return strings of their own.
 */
#include "app/core/base/paths.h"

#include <algorithm>

#include "archive/error.h"
#include "archive/volume.h"
#include "kit/core/utf.h"

namespace velk::app {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool same_path(std::string_view a, std::string_view b) { return archive::same_path_components(a, b); }

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> out;
  for_each_path_component(path, [&](std::string_view c) { out.push_back(c); });
  return out;
}

std::string_view path_last_component(std::string_view path) {
  // Trailing separators are skipped first: "/a/b//" gives "b", and "/" gives an empty view.
  size_t end = path.size();
  while (end > 0 && is_separator(path[end - 1])) --end;
  size_t start = end;
  while (start > 0 && !is_separator(path[start - 1])) --start;
  return path.substr(start, end - start);
}

std::string_view path_parent(std::string_view path) {
  size_t end = path.size();
  while (end > 0 && is_separator(path[end - 1])) --end;
  while (end > 0 && !is_separator(path[end - 1])) --end;
  // Reached by a lone name and by a bare root such as "/" or "C:\", which have no parent.
  if (end == 0) return {};
  // Keep one separator when only the root (or a drive's root) is left.
  size_t cut = end;
  while (cut > 0 && is_separator(path[cut - 1])) --cut;
  const std::string_view head = path.substr(0, cut);
  // For "C:\a" cut is 2 and head is "C:", so one more byte gives "C:\". At least one separator
  // follows head here, so cut + 1 stays within the path.
  if (cut == 0 || (head.size() == 2 && head[1] == ':')) return path.substr(0, cut + 1);
  return head;
}

std::string parent_or_dot(std::string_view path) {
  const std::string_view parent = path_parent(path);
  return parent.empty() ? std::string(".") : std::string(parent);
}

std::string join_path(std::string_view folder, std::string_view name) {
  const bool backslash = folder.find('\\') != std::string_view::npos && folder.find('/') == std::string_view::npos;
  std::string out(folder);
  // An empty folder gets no separator, which would turn a relative name into a rooted one.
  if (!out.empty() && !is_separator(out.back())) out.push_back(backslash ? '\\' : '/');
  out.append(name);
  return out;
}

std::string valid_text(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (size_t i = 0; i < bytes.size();) append_utf8(out, next_code_point(bytes, i));
  return out;
}

std::string file_name_text(std::string_view path) { return valid_text(path_last_component(path)); }

std::string path_display_text(std::string_view path) { return valid_text(archive::display_path(path)); }

bool ascii_iequal(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  // Passing both end iterators makes texts of different length unequal, so a mere prefix does not
  // match.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace velk::app
