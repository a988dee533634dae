/*
 * Finds the size of an XBM picture and where its data begins by walking the text line by line. The
 * walk stops at the first line with an opening brace, so a #define on that line or after it is not
 * read.
 */
#include "image/decode/x11_header.h"

#include <string_view>

#include "image/decode/internal/x11_text.h"

namespace velk::image {
namespace x11_header_detail {

using detail::next_x11_word;

// An unsigned 32-bit decimal with an optional "+".
std::optional<uint32_t> parse_u32(std::string_view word) {
  // One "+" is dropped; a lone "+" leaves an empty word and gives nothing.
  if (!word.empty() && word[0] == '+') word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + uint64_t(c - '0');
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

}  // namespace x11_header_detail

std::optional<XbmHeader> parse_xbm_header(std::span<const uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::optional<uint32_t> width, height;
  XbmHeader header;
  size_t line_start = 0;
  size_t prev_line_end = 0;  // end of the line before the current one
  while (line_start < text.size()) {
    size_t line_end = text.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = text.size();
    const std::string_view line = text.substr(line_start, line_end - line_start);
    if (line.find('{') != std::string_view::npos) {
      // Set to the end of the previous line, so the declaration before the brace stays in the data
      // part, where decode_xbm looks for the item type.
      header.data_start = prev_line_end;
      break;
    }
    size_t pos = 0;
    if (detail::next_x11_word(line, pos) == "#define") {
      const std::string_view name = detail::next_x11_word(line, pos);
      const std::string_view value = detail::next_x11_word(line, pos);
      if (name.size() >= 5 && name.ends_with("width")) {
        // The last matching line wins, even when its value does not parse and clears an earlier
        // good one.
        width = x11_header_detail::parse_u32(value);
      } else if (name.size() >= 6 && name.ends_with("height")) {
        height = x11_header_detail::parse_u32(value);
      }
    }
    prev_line_end = line_end;
    line_start = line_end + 1;
    // Without any brace this ends at the end of the text: the size is still returned, but
    // decode_xbm then finds no list.
    header.data_start = prev_line_end;
  }
  if (!width || !height || *width == 0 || *height == 0) return std::nullopt;
  header.width = *width;
  header.height = *height;
  return header;
}

}  // namespace velk::image
