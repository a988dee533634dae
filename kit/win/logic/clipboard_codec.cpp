/*
 * Converts clipboard text between UTF-8 and NUL-ended UTF-16 bytes, and composes the label and
 * pattern strings for file dialogs. The functions keep no state and do not touch the clipboard
 * themselves.
 */
#include "kit/win/logic/clipboard_codec.h"

#include "kit/core/byte_reader.h"
#include "kit/core/utf.h"

namespace velk::kit {

namespace {

std::string_view trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::vector<uint8_t> clipboard_text_bytes(std::string_view text) {
  std::u16string units = utf8_to_utf16(text);
  std::vector<uint8_t> out;
  out.reserve(units.size() * 2 + 2);
  for (char16_t u : units) {
    out.push_back(static_cast<uint8_t>(u & 0xFF));
    out.push_back(static_cast<uint8_t>(u >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

std::optional<std::string> clipboard_text_from_bytes(std::span<const uint8_t> bytes) {
  // Too short for even one unit. A block holding just a NUL unit is different: it gives an empty
  // string, not none.
  if (bytes.size() < 2) return std::nullopt;
  ByteReader reader(bytes);
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // A last odd byte is ignored: 5 bytes without a NUL give two units.
  while (reader.remaining() >= 2) {
    uint16_t u = reader.u16le();
    if (u == 0) break;
    units.push_back(static_cast<char16_t>(u));
  }
  return utf16_to_utf8(units);
}

std::string filter_label(std::string_view name, std::string_view patterns) {
  size_t count = 0;
  bool any_all = false;
  // Counts the pieces between semicolons, empty ones included: "*.a;*.b;" counts as three and so
  // shows the name alone. Empty `patterns` count as one and give "name ()".
  for (size_t pos = 0;;) {
    size_t semi = patterns.find(';', pos);
    std::string_view p = trim(patterns.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos));
    ++count;
    // Trimming serves this comparison only; the label keeps the patterns as they were passed.
    if (p == "*" || p == "*.*") any_all = true;
    if (semi == std::string_view::npos) break;
    pos = semi + 1;
  }
  if (any_all || count >= 3) return std::string(name);
  std::string label(name);
  label += " (";
  label += patterns;
  label += ')';
  return label;
}

std::string save_pattern(std::string_view extension) {
  std::string pattern = "*.";
  pattern += extension;
  return pattern;
}

}  // namespace velk::kit
