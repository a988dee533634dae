/*
 * Packs the icon path strings into one character array at compile time and reads numbers back out
 * of such data. kPaths is the single source: the joined text, the lengths and the offsets are all
 * computed from it, so they can't drift apart. icon_path cuts out one icon's slice, and
 * next_path_number walks a path with a cursor that the caller keeps; it stops at command letters,
 * which the caller must step over itself.
 */
#include "kit/core/icons.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace velk::kit {
namespace {

// Entries must follow the order of the Icon enum, since icon_path uses the enum value as the
// index. A missing entry would still compile, as an empty path at the end. Arc flags need a
// separator between them, because "01" would be read as the single number 1.
constexpr std::array<std::string_view, kIconCount> kPaths = {
    "M15 18l-6-6 6-6",
    "M9 18l6-6-6-6",
    "M18 15l-6-6-6 6",
    "M6 9l6 6 6-6",
    "M5 12h14",
    "M5 12h14M12 5v14",
    "M21 12a9 9 0 1 1-9-9c2.52 0 4.93 1 6.74 2.74L21 8M21 3v5h-5",
    "M3 12a9 9 0 1 0 9-9 9.75 9.75 0 0 0-6.74 2.74L3 8M3 3v5h5",
    "M11 19H5v-6M13 5h6v6M19 5 5 19",
    "M14 10l7-7M20 10h-6V4M3 21l7-7M4 14h6v6",
    "M12 19h8M4 17l6-6-6-6",
    "M20 6L9 17l-5-5",
    "M11 3a8 8 0 1 0 0 16a8 8 0 1 0 0-16M21 21l-4.34-4.34",
    "M5 11h14a2 2 0 0 1 2 2v7a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-7a2 2 0 0 1 2-2zM7 11V7a5 5 0 0 1 10 0v4",
    "M3 6h18M19 6v14a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2V6M8 6V4a2 2 0 0 1 2-2h4a2 2 0 0 1 2 2v2",
    "M18 6L6 18M6 6l12 12",
    "M12 11a1 1 0 1 0 0 2a1 1 0 1 0 0-2M19 11a1 1 0 1 0 0 2a1 1 0 1 0 0-2M5 11a1 1 0 1 0 0 2a1 1 0 1 0 0-2",
    "M15 3h6v6M10 14L21 3M18 13v6a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h6",
    "M5 3h14a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2zM3 15h18",
    "M22 3H2l8 9.46V19l4 2v-8.54L22 3z",
    "M7.5 10.5v-3h3M13.5 7.5h3v3M16.5 13.5v3h-3M10.5 16.5h-3v-3",
    "M7 12.5h10",
    "M7.5 7.5h9v9h-9z",
    "M7.5 9.5h7v7h-7zM9.5 9.5v-2h7v7h-2",
    "M7 7l10 10M17 7L7 17",
};

constexpr size_t total_length() {
  size_t n = 0;
  for (std::string_view p : kPaths) n += p.size();
  return n;
}

constexpr std::array<char, total_length()> concatenate() {
  std::array<char, total_length()> out{};
  size_t at = 0;
  for (std::string_view p : kPaths)
    for (char c : p) out[at++] = c;
  return out;
}

constexpr std::array<char, total_length()> kData = concatenate();

constexpr std::array<uint16_t, kIconCount> lengths() {
  std::array<uint16_t, kIconCount> out{};
  for (size_t i = 0; i < kIconCount; ++i) out[i] = static_cast<uint16_t>(kPaths[i].size());
  return out;
}

constexpr std::array<uint16_t, kIconCount> offsets() {
  std::array<uint16_t, kIconCount> out{};
  size_t at = 0;
  for (size_t i = 0; i < kIconCount; ++i) {
    // The cast holds only while offsets stay below 65,536. The first two paths have 15 and 13
    // characters, so the first three offsets are 0, 15 and 28.
    out[i] = static_cast<uint16_t>(at);
    at += kPaths[i].size();
  }
  return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

const std::string_view kIconPathData(kData.data(), kData.size());
const std::array<uint16_t, kIconCount> kIconPathLengths = lengths();
const std::array<uint16_t, kIconCount> kIconPathOffsets = offsets();

std::string_view icon_path(Icon icon) {
  const auto i = static_cast<size_t>(icon);
  return kIconPathData.substr(kIconPathOffsets[i], kIconPathLengths[i]);
}

std::optional<float> next_path_number(std::string_view path, size_t& cursor) {
  size_t at = std::min(cursor, path.size());
  while (at < path.size() && (path[at] == ' ' || path[at] == '\t' || path[at] == '\n' || path[at] == '\r' ||
                              path[at] == ','))
    ++at;
  // Only separators are passed for good here: if no number follows, the cursor stays in front of a
  // lone sign or point.
  cursor = at;
  bool negative = false;
  // from_chars doesn't accept a plus, so the sign is taken by hand and applied at the end.
  if (at < path.size() && (path[at] == '+' || path[at] == '-')) negative = path[at++] == '-';
  const size_t mantissa = at;
  bool point = false;
  size_t digits = 0;
  // A sign ends the number too: "-4.34-4.34" gives -4.34 twice.
  while (at < path.size() && (is_digit(path[at]) || (path[at] == '.' && !point))) {
    if (path[at] == '.') point = true;
    else ++digits;
    ++at;
  }
  if (digits == 0) return std::nullopt;  // a command letter, a lone sign or point, the end
  size_t end = at;
  if (at < path.size() && (path[at] == 'e' || path[at] == 'E')) {
    // The exponent counts only if it has a digit; "2em" gives 2 and leaves the cursor on the e.
    size_t e = at + 1;
    if (e < path.size() && (path[e] == '+' || path[e] == '-')) ++e;
    if (e < path.size() && is_digit(path[e])) {
      while (e < path.size() && is_digit(path[e])) ++e;
      end = e;
    }
  }
  float value = 0;
  const auto r = std::from_chars(path.data() + mantissa, path.data() + end, value);
  if (r.ec == std::errc::result_out_of_range) {
    // Past float's range: infinite when the exponent is large, else zero.
    const std::string text(path.substr(mantissa, end - mantissa));
    value = std::abs(std::strtod(text.c_str(), nullptr)) > 1 ? std::numeric_limits<float>::infinity() : 0.0f;
  } else if (r.ec != std::errc()) {
    return std::nullopt;
  }
  cursor = end;
  return negative ? -value : value;
}

}  // namespace velk::kit
