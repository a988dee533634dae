// Text operations shared by the JSONC reader and the in-place editor.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace velk::kit {

inline constexpr size_t kNoOffset = static_cast<size_t>(-1);

// JSONC whitespace: space, tab, line feed and carriage return only.
inline bool is_jsonc_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The first offset at or after `pos`, and before `bound`, that is neither
// whitespace nor inside a comment; `bound` when there is none. A `/*` with no
// `*/` before `bound` puts its offset in `*unclosed` (when given) and gives
// `bound`.
inline size_t skip_jsonc_trivia(std::string_view text, size_t pos, size_t bound, size_t* unclosed = nullptr) {
  const char* s = text.data();
  while (pos < bound) {
    const char c = s[pos];
    if (is_jsonc_space(c)) {
      ++pos;
      continue;
    }
    if (c != '/' || pos + 1 >= bound) return pos;
    if (s[pos + 1] == '/') {
      const void* lf = std::memchr(s + pos + 2, '\n', bound - pos - 2);
      pos = lf ? static_cast<size_t>(static_cast<const char*>(lf) - s) : bound;
      continue;
    }
    if (s[pos + 1] != '*') return pos;
    const size_t close = text.substr(0, bound).find("*/", pos + 2);
    if (close == std::string_view::npos) {
      if (unclosed) *unclosed = pos;
      return bound;
    }
    pos = close + 2;
  }
  return bound;
}

inline size_t skip_trivia_between(std::string_view text, size_t start, size_t bound) {
  return skip_jsonc_trivia(text, start, bound);
}

// The run of spaces and tabs that starts the line holding `offset`.
std::string_view line_indent(std::string_view text, size_t offset);

// Whether the text, after leading whitespace, is a comment and nothing else:
// comments and whitespace to its end, every `/*` closed.
bool is_comment_line(std::string_view text);

}  // namespace velk::kit
