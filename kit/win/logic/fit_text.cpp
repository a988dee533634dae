/*
 * Prepares text before layout: puts thin spaces around middle dots, strips trailing white space
 * and shortens a text to a line limit. The shortening measures through the caller's callback, and
 * each prefix it tries is trimmed first so that the ellipsis follows a visible character.
 */
#include "kit/win/logic/fit_text.h"

#include <vector>

#include "kit/core/utf.h"

namespace velk::kit {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

bool is_white_space(char32_t c) {
  if (c >= 0x09 && c <= 0x0D) return true;
  switch (c) {
    case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

std::string space_middle_dots(std::string_view text) {
  constexpr std::string_view kDot = "\xC2\xB7";
  constexpr std::string_view kSpaced = "\xE2\x80\x89\xC2\xB7\xE2\x80\x89";
  if (text.find(kDot) == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  size_t from = 0;
  // The search resumes after the dot in the source, so the dots written to `out` are not found
  // again.
  for (size_t at; (at = text.find(kDot, from)) != std::string_view::npos; from = at + kDot.size()) {
    out.append(text.substr(from, at - from));
    out.append(kSpaced);
  }
  out.append(text.substr(from));
  return out;
}

std::string_view trim_trailing_space(std::string_view text) {
  // Scan forward: a UTF-8 text cannot be decoded backwards safely when malformed.
  size_t keep = 0;
  for (size_t pos = 0; pos < text.size();) {
    const char32_t c = next_code_point(text, pos);
    // `pos` is already past the character, so `keep` ends after the last visible one; a text of
    // white space alone leaves it 0.
    if (!is_white_space(c)) keep = pos;
  }
  return text.substr(0, keep);
}

std::string fit_text_lines(std::string_view text, uint64_t max_lines,
                           const std::function<uint64_t(std::string_view)>& line_count) {
  if (line_count(text) <= max_lines) return std::string(text);
  // Byte offsets after the 1st .. (n-1)th character; the whole text is no candidate.
  std::vector<size_t> ends;
  for (size_t pos = 0; pos < text.size();) {
    next_code_point(text, pos);
    ends.push_back(pos);
  }
  // The whole text has already failed, so 5 characters leave 4 candidate ends.
  if (!ends.empty()) ends.pop_back();
  auto candidate = [&](size_t kept) {
    std::string out(trim_trailing_space(text.substr(0, kept == 0 ? 0 : ends[kept - 1])));
    out.append(kEllipsis);
    return out;
  };
  // Searches for the largest count that fits, which relies on the line count not falling as the
  // prefix grows.
  size_t low = 0, high = ends.size();
  while (low < high) {
    // Rounds up so that `low = mid` makes progress: with low 2 and high 3, rounding down would try
    // 2 for ever.
    const size_t mid = (low + high + 1) / 2;
    if (line_count(candidate(mid)) <= max_lines) low = mid;
    else high = mid - 1;
  }
  // When no prefix fits, `low` is 0 and the ellipsis alone is returned, even if it exceeds the
  // limit too.
  return candidate(low);
}

}  // namespace velk::kit
