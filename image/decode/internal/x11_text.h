// Words of the C-source text XBM and XPM files are written in.
#pragma once

#include <cstddef>
#include <string_view>

namespace velk::image::detail {

// Space, tab, line feed, carriage return and form feed.
inline bool is_x11_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The next whitespace-separated word of `text` from `pos`, which moves past it.
inline std::string_view next_x11_word(std::string_view text, size_t& pos) {
  while (pos < text.size() && is_x11_space(text[pos])) ++pos;
  const size_t start = pos;
  while (pos < text.size() && !is_x11_space(text[pos])) ++pos;
  return text.substr(start, pos - start);
}

}  // namespace velk::image::detail
