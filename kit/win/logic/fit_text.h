// Text shaping rules the backend applies before DirectWrite sees a text:
// the spaced middle dot and the line-limited ellipsis search.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velk::kit {

// Every U+00B7 becomes U+2009 U+00B7 U+2009; a text without one is returned as is.
std::string space_middle_dots(std::string_view text);

// The text without trailing white space (ASCII controls and every Unicode
// White_Space character).
std::string_view trim_trailing_space(std::string_view text);

// The text when `line_count` of it is at most `max_lines`; else the longest
// prefix of whole characters (trailing space removed) that, followed by "…",
// needs at most that many lines, with "…" appended. A binary search over the
// character count: about log2(n) calls of `line_count`.
std::string fit_text_lines(std::string_view text, uint64_t max_lines,
                           const std::function<uint64_t(std::string_view)>& line_count);

}  // namespace velk::kit
