/*
 * Turns XBM and XPM text into picture sizes and canvas pixels. The probe functions parse just
 * enough for the size. The decode functions parse again, check the size against the limits and
 * against the amount of text present, and only then allocate a canvas, fill it row by row and hand
 * it to finish_canvas. XBM takes its size from parse_xbm_header and its pixels from a
 * comma-separated list. XPM is first split into strings, which are then read by position: one
 * string of numbers, the colour lines, the pixel rows.
 */
#include "image/decode/x11.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "image/decode/canvas.h"
#include "image/decode/internal/pixel_store.h"
#include "image/decode/internal/x11_text.h"
#include "image/decode/x11_colors.h"
#include "image/image_size.h"
#include "image/messages.h"

namespace velk::image {
namespace x11_detail {

ImageError xbm_error() { return msg_decode_cannot_read_file("XBM"); }
ImageError xpm_error() { return msg_decode_cannot_read_file("XPM"); }

using detail::is_x11_space;
using detail::next_x11_word;

std::string_view as_text(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_x11_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_x11_space(s.back())) s.remove_suffix(1);
  return s;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An XBM item: "0x" hexadecimal or decimal, unsigned 32-bit.
std::optional<uint32_t> parse_item(std::string_view item) {
  uint64_t v = 0;
  // A bare "0x" is too short for this branch, so it reaches the decimal loop and is refused at the
  // "x".
  if (item.size() > 2 && item[0] == '0' && (item[1] == 'x' || item[1] == 'X')) {
    for (char c : item.substr(2)) {
      const int d = hex_digit(c);
      if (d < 0) return std::nullopt;
      v = v * 16 + uint64_t(d);
      // Testing after each digit keeps v below 2^32 before the next step, so the 64-bit arithmetic
      // cannot overflow however long the item is.
      if (v > UINT32_MAX) return std::nullopt;
    }
    return uint32_t(v);
  }
  if (item.empty()) return std::nullopt;
  for (char c : item) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + uint64_t(c - '0');
    if (v > UINT32_MAX) return std::nullopt;
  }
  return uint32_t(v);
}

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 0;
};

constexpr Rgba kBlack{0, 0, 0, 255};

// "#rgb" to "#rrrrggggbbbb".
std::optional<Rgba> parse_hex_color(std::string_view value) {
  // Dropping the first character needs a non-empty value; parse_color_value calls this only after
  // seeing the "#".
  const std::string_view digits = value.substr(1);
  // One to four digits per channel pass, the same number for each of the three.
  if (value.size() > 15 || digits.empty() || digits.size() % 3 != 0 || digits.size() > 12) return std::nullopt;
  const size_t d = digits.size() / 3;
  std::array<uint32_t, 3> channel{};
  for (size_t k = 0; k < 3; ++k) {
    uint32_t c = 0;
    for (size_t i = 0; i < d; ++i) {
      const int h = hex_digit(digits[k * d + i]);
      if (h < 0) return std::nullopt;
      c = c * 16 + uint32_t(h);
    }
    // The digits are moved to the top of a 16-bit value and its high byte is kept. For "#f80", f
    // becomes 0xf000 and then 240, not 255, and 8 becomes 0x8000 and then 128. Four digits are not
    // shifted, so ffff gives 255.
    channel[k] = (c << (16 - 4 * d)) / 256;
  }
  return Rgba{uint8_t(channel[0]), uint8_t(channel[1]), uint8_t(channel[2]), 255};
}

std::optional<Rgba> parse_color_value(std::string_view value) {
  std::string lower(value);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (lower == "none") return Rgba{0, 0, 0, 0};
  if (!lower.empty() && lower[0] == '#') return parse_hex_color(value);
  // The binary search relies on the table being sorted by bytes in lower case. It stops at the
  // first name not less than the wanted one, which may be a different name, hence the equality
  // test after it.
  const auto it = std::lower_bound(kX11Colors.begin(), kX11Colors.end(), std::string_view(lower),
                                   [](const X11Color& c, std::string_view n) { return c.name < n; });
  if (it == kX11Colors.end() || it->name != lower) return std::nullopt;
  return Rgba{it->r, it->g, it->b, 255};
}

// "s" counts as a key so that its words do not run into the value before it, but read_color_line
// never takes a colour from it.
bool is_color_key(std::string_view w) { return w == "c" || w == "m" || w == "s" || w == "g" || w == "g4"; }

// The colour of a colour line's words after its key; nothing when the line
// has no usable entry or its value cannot be read.
std::optional<Rgba> read_color_line(std::string_view rest) {
  struct Entry {
    std::string_view key;
    std::string value;
  };
  std::vector<Entry> entries;
  size_t pos = 0;
  for (std::string_view w = next_x11_word(rest, pos); !w.empty(); w = next_x11_word(rest, pos)) {
    if (is_color_key(w)) {
      entries.push_back(Entry{w, {}});
    } else if (entries.empty()) {
      return std::nullopt;  // the first word is not a key
    } else {
      // Words up to the next key are joined with single spaces, so "c light   blue m white" gives
      // "light blue" for c and "white" for m. This lets colour names of several words match the
      // table.
      std::string& v = entries.back().value;
      if (!v.empty()) v += ' ';
      v += w;
    }
  }
  // Keys are tried in this order of preference, wherever they stand on the line. The first one
  // with a value decides: if that value cannot be read, the result is nothing and no later key is
  // tried.
  for (std::string_view key : {"c", "g", "g4", "m"}) {
    for (const Entry& e : entries)
      if (e.key == key && !e.value.empty()) return parse_color_value(e.value);
  }
  return std::nullopt;
}

// Packs the characters into one integer, the first one highest: "ab" becomes 0x6162. Up to eight
// fit without loss, so two different keys of the same length never collide. The cast to uint8_t
// stops bytes above 127 from spreading sign bits over the earlier ones.
uint64_t pixel_key(std::string_view chars) {
  uint64_t k = 0;
  for (char c : chars) k = k << 8 | uint8_t(c);
  return k;
}

struct XpmValues {
  uint64_t width = 0, height = 0, colors = 0, chars_per_pixel = 0;
};

std::optional<XpmValues> read_values(const std::vector<std::string_view>& strings) {
  if (strings.empty()) return std::nullopt;
  size_t pos = 0;
  XpmValues v;
  // The order of this list is the order of the numbers in the string. Words after the fourth are
  // not looked at.
  for (uint64_t* field : {&v.width, &v.height, &v.colors, &v.chars_per_pixel}) {
    const auto n = next_xpm_number(strings[0], pos);
    if (!n) return std::nullopt;
    *field = *n;
  }
  // The limit of 8 characters per pixel is what pixel_key can hold in 64 bits; raising it would
  // let different keys collide.
  if (v.width == 0 || v.height == 0 || v.colors == 0 || v.chars_per_pixel < 1 || v.chars_per_pixel > 8)
    return std::nullopt;
  // Callers narrow both sizes to 32 bits, which loses nothing after this test.
  if (v.width > UINT32_MAX || v.height > UINT32_MAX) return std::nullopt;
  return v;
}

}  // namespace x11_detail

Result<StoredSize, ImageError> probe_xbm(std::span<const uint8_t> bytes, uint64_t) {
  const auto h = parse_xbm_header(bytes);
  if (!h) return Err(x11_detail::xbm_error());
  VELK_TRY(check_declared_size(h->width, h->height));
  return StoredSize{h->width, h->height};
}

Result<DecodedImage, ImageError> decode_xbm(std::span<const uint8_t> bytes, const DecodeCall& call) {
  const auto h = parse_xbm_header(bytes);
  if (!h) return Err(x11_detail::xbm_error());
  VELK_TRY(check_image_size(h->width, h->height));
  const std::string_view text = x11_detail::as_text(bytes);
  const size_t open = text.find('{', h->data_start);
  if (open == std::string_view::npos) return Err(x11_detail::xbm_error());
  // A missing closing brace is accepted: the list then runs to the end of the text.
  size_t close = text.find('}', open + 1);
  if (close == std::string_view::npos) close = text.size();
  // data_start is the end of the line before the brace, so "short" is looked for only on the
  // brace's own line, ahead of the brace.
  const unsigned unit = text.substr(h->data_start, open - h->data_start).find("short") != std::string_view::npos ? 16 : 8;

  const uint32_t width = h->width;
  const uint32_t height = h->height;
  // Every item gives `unit` pixels of a padded row; a list too short for the
  // picture is refused before the canvas is made.
  const uint64_t units_per_row = (uint64_t(width) + unit - 1) / unit;
  const std::string_view data = text.substr(open + 1, close - open - 1);
  // An item takes at least one digit, and a comma parts it from the next, so n items need at least
  // 2n - 1 characters. Five characters, as in "1,2,3", allow up to 3 items.
  if (units_per_row * height > data.size() / 2 + 1) return Err(x11_detail::xbm_error());

  auto canvas = allocate_canvas(call.context, uint64_t(width) * height * 4, width, height);
  if (!canvas) return Err(std::move(canvas).error());
  std::span<uint8_t> out = canvas->bytes();
  uint32_t x = 0, y = 0;
  uint64_t unit_in_row = 0;
  size_t pos = 0;
  while (y < height) {
    // After the last item pos is one past the end, so running out of items with rows still to fill
    // ends here. pos equal to the size is let through and yields one empty item, as after a
    // trailing comma.
    if (pos > data.size()) return Err(x11_detail::xbm_error());
    size_t comma = data.find(',', pos);
    if (comma == std::string_view::npos) comma = data.size();
    const std::string_view item = x11_detail::trim(data.substr(pos, comma - pos));
    pos = comma + 1;
    if (item.empty()) continue;
    const auto value = x11_detail::parse_item(item);
    if (!value) return Err(x11_detail::xbm_error());
    // The lowest bit is the leftmost pixel and a set bit is black: 0x01 gives one black pixel
    // followed by white ones. Bits of the value above `unit` are ignored.
    for (unsigned bit = 0; bit < unit; ++bit) {
      // The padding bits of a row's last item are counted but not stored.
      if (x < width) {
        const uint8_t v = (*value >> bit) & 1 ? 0 : 255;
        detail::store_rgba(&out[(size_t(y) * width + x) * 4], v, v, v, 255);
      }
      ++x;
    }
    // The item count ends the row, not x, so a new row starts with a new item even when the width
    // is no multiple of `unit`.
    if (++unit_in_row == units_per_row) {
      unit_in_row = 0;
      x = 0;
      ++y;
    }
  }
  return finish_canvas(call.context, std::move(*canvas), width, height);
}

// The returned views point into `bytes`, which must outlive them. Empty strings are kept, because
// callers find colour lines and rows by index.
std::vector<std::string_view> parse_xpm_header(std::span<const uint8_t> bytes) {
  const std::string_view text = x11_detail::as_text(bytes);
  std::vector<std::string_view> strings;
  size_t pos = 0;
  while (pos < text.size() && detail::is_x11_space(text[pos])) ++pos;
  if (text.substr(pos).starts_with("! XPM2")) {
    size_t line = text.find('\n', pos);
    while (line != std::string_view::npos) {
      const size_t start = line + 1;
      // A newline at the very end of the file does not add an empty string.
      if (start >= text.size()) break;
      line = text.find('\n', start);
      std::string_view s = text.substr(start, (line == std::string_view::npos ? text.size() : line) - start);
      // Without this, files with CRLF line ends would carry a stray character at the end of their
      // strings.
      if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
      strings.push_back(s);
    }
    return strings;
  }
  while (pos < text.size()) {
    if (text[pos] == '/' && pos + 1 < text.size() && text[pos + 1] == '*') {
      // Jumping over the whole comment keeps quotes inside it from opening a string. An unclosed
      // comment ends the scan, and the strings found so far are returned.
      const size_t end = text.find("*/", pos + 2);
      if (end == std::string_view::npos) break;
      pos = end + 2;
    } else if (text[pos] == '"') {
      const size_t start = pos + 1;
      size_t end = text.find('"', start);
      if (end == std::string_view::npos) end = text.size();
      strings.push_back(text.substr(start, end - start));
      pos = end + 1;
    } else {
      ++pos;
    }
  }
  return strings;
}

std::optional<uint64_t> next_xpm_number(std::string_view text, size_t& pos) {
  std::string_view word = detail::next_x11_word(text, pos);
  if (!word.empty() && word[0] == '+') word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    // Tested before multiplying, so v * 10 + 9 still fits in 64 bits.
    if (v > (UINT64_MAX - 9) / 10) return std::nullopt;
    v = v * 10 + uint64_t(c - '0');
  }
  return v;
}

Result<StoredSize, ImageError> probe_xpm(std::span<const uint8_t> bytes, uint64_t) {
  const auto v = x11_detail::read_values(parse_xpm_header(bytes));
  if (!v) return Err(x11_detail::xpm_error());
  VELK_TRY(check_declared_size(uint32_t(v->width), uint32_t(v->height)));
  return StoredSize{uint32_t(v->width), uint32_t(v->height)};
}

Result<DecodedImage, ImageError> decode_xpm(std::span<const uint8_t> bytes, const DecodeCall& call) {
  const std::vector<std::string_view> strings = parse_xpm_header(bytes);
  const auto v = x11_detail::read_values(strings);
  if (!v || strings.size() - 1 < v->colors + v->height) return Err(x11_detail::xpm_error());
  const auto width = uint32_t(v->width);
  const auto height = uint32_t(v->height);
  VELK_TRY(check_image_size(width, height));
  const size_t cpp = size_t(v->chars_per_pixel);
  // The rows are strings of the file: a picture larger than the file could
  // spell is refused before its canvas is made.
  if (uint64_t(width) * height * cpp > bytes.size()) return Err(x11_detail::xpm_error());

  // One-character keys index a table; longer ones a map.
  std::array<std::optional<x11_detail::Rgba>, 256> by_char{};
  std::unordered_map<uint64_t, x11_detail::Rgba> by_key;
  bool fell_back = false;
  for (size_t i = 1; i <= v->colors; ++i) {
    const std::string_view line = strings[i];
    if (line.size() < cpp) return Err(x11_detail::xpm_error());
    auto color = x11_detail::read_color_line(line.substr(cpp));
    // An unreadable colour does not fail the picture: its key is drawn opaque black, and the
    // fallback is reported through other_flags at the end.
    if (!color) {
      color = x11_detail::kBlack;
      fell_back = true;
    }
    // A key defined twice takes the colour of its later line, in the table and in the map.
    if (cpp == 1) {
      by_char[uint8_t(line[0])] = *color;
    } else {
      by_key[x11_detail::pixel_key(line.substr(0, cpp))] = *color;
    }
  }

  auto canvas = allocate_canvas(call.context, uint64_t(width) * height * 4, width, height);
  if (!canvas) return Err(std::move(canvas).error());
  std::span<uint8_t> out = canvas->bytes();
  const size_t first_row = size_t(v->colors) + 1;
  for (uint32_t y = 0; y < height; ++y) {
    const std::string_view row = strings[first_row + y];
    // Counts the whole keys in the row: 7 characters at 2 per pixel hold 3 pixels. Longer rows are
    // accepted and their tail is ignored.
    if (row.size() / cpp < width) return Err(x11_detail::xpm_error());
    uint8_t* dst = out.data() + size_t(y) * width * 4;
    for (uint32_t x = 0; x < width; ++x) {
      // Points into by_char or by_key, which no longer change once the rows are being read.
      const x11_detail::Rgba* c = nullptr;
      if (cpp == 1) {
        const auto& entry = by_char[uint8_t(row[x])];
        if (entry) c = &*entry;
      } else {
        const auto it = by_key.find(x11_detail::pixel_key(row.substr(size_t(x) * cpp, cpp)));
        if (it != by_key.end()) c = &it->second;
      }
      // A key with no colour line is an error, unlike a key whose colour could not be read.
      if (!c) return Err(x11_detail::xpm_error());
      detail::store_rgba(dst + size_t(x) * 4, c->r, c->g, c->b, c->a);
    }
  }
  auto image = finish_canvas(call.context, std::move(*canvas), width, height);
  if (image) image->other_flags = fell_back ? 1 : 0;
  return image;
}

// constinit makes the compiler set the rows up as constants, so they can be used even by
// initialisers that run before main.
constinit const FormatRow kXbmRow{.format = ImageFormat::Xbm, .probe = probe_xbm, .decode = decode_xbm};
constinit const FormatRow kXpmRow{.format = ImageFormat::Xpm, .probe = probe_xpm, .decode = decode_xpm};

}  // namespace velk::image
