// Paths as the book layer handles them: UTF-8 texts whose components are
// separated by "/" or "\" alike. Nothing here touches the file system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velk::app {

// Equal component by component: either separator, repeated or trailing
// separators make no difference, letter case does.
bool same_path(std::string_view a, std::string_view b);

// Equal with ASCII letters compared case-insensitively, other bytes as they are.
bool ascii_iequal(std::string_view a, std::string_view b);

// The components, without separators; a leading separator gives none of its own.
std::vector<std::string_view> path_components(std::string_view path);
// The same components handed to `visit` one by one, nothing allocated.
template <class Visit>
void for_each_path_component(std::string_view path, Visit&& visit) {
  const auto separator = [](char c) { return c == '/' || c == '\\'; };
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && separator(path[i])) ++i;
    const size_t start = i;
    while (i < path.size() && !separator(path[i])) ++i;
    if (i > start) visit(path.substr(start, i - start));
  }
}

// The last component (empty when there is none).
std::string_view path_last_component(std::string_view path);

// The path without its last component and the separators before it; the
// root stays ("/a" gives "/", "C:\a" gives "C:\"); empty when nothing is left.
std::string_view path_parent(std::string_view path);

// The parent, or "." when it is empty.
std::string parent_or_dot(std::string_view path);

// `name` as a further component of `folder`, joined with the separator the
// folder already uses ("\" when it has only that one, else "/").
std::string join_path(std::string_view folder, std::string_view name);

// The text with malformed UTF-8 sequences replaced by U+FFFD.
std::string valid_text(std::string_view bytes);

// The last component as text (malformed sequences replaced; empty when none).
std::string file_name_text(std::string_view path);

// A path as shown to people.
std::string path_display_text(std::string_view path);

}  // namespace velk::app
