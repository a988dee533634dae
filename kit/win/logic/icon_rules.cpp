/*
 * Supplies the vector and pixel data for gear icons and hand cursors. For an icon, the metric
 * selects a bitmap side and one of two SVG documents, whose path text scan_svg_path turns into
 * drawing segments; unpremultiply_bgra then converts finished pixels to straight alpha. For a
 * cursor, cursor_layout derives a whole-number scale from the metric, and hand_cursor_pixels
 * enlarges a character grid by it. The functions share only constant tables.
 */
#include "kit/win/logic/icon_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace velk::kit {

namespace {

// A gear with eight teeth around a round hole, in 16 and 24 units.
constexpr std::string_view kGearSmall =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16 16\"><path fill=\"#000\" d=\"M15.41 6.71 "
    "C15.56 7.56 15.56 8.44 15.41 9.29 L13.62 9.26 C13.48 9.91 13.22 10.52 12.86 11.09 L14.15 12.32 C13.6"
    "5 13.03 13.03 13.65 12.32 14.15 L11.09 12.86 C10.52 13.22 9.91 13.48 9.26 13.62 L9.29 15.41 C8.44 15"
    ".56 7.56 15.56 6.71 15.41 L6.74 13.62 C6.09 13.48 5.48 13.22 4.91 12.86 L3.68 14.15 C2.97 13.65 2.35"
    " 13.03 1.85 12.32 L3.14 11.09 C2.78 10.52 2.52 9.91 2.38 9.26 L0.59 9.29 C0.44 8.44 0.44 7.56 0.59 6"
    ".71 L2.38 6.74 C2.52 6.09 2.78 5.48 3.14 4.91 L1.85 3.68 C2.35 2.97 2.97 2.35 3.68 1.85 L4.91 3.14 C"
    "5.48 2.78 6.09 2.52 6.74 2.38 L6.71 0.59 C7.56 0.44 8.44 0.44 9.29 0.59 L9.26 2.38 C9.91 2.52 10.52 "
    "2.78 11.09 3.14 L12.32 1.85 C13.03 2.35 13.65 2.97 14.15 3.68 L12.86 4.91 C13.22 5.48 13.48 6.09 13."
    "62 6.74 L15.41 6.71 Z M10.4 8 C10.4 9.33 9.33 10.4 8 10.4 C6.67 10.4 5.6 9.33 5.6 8 C5.6 6.67 6.67 5"
    ".6 8 5.6 C9.33 5.6 10.4 6.67 10.4 8 Z\"/></svg>";
constexpr std::string_view kGearLarge =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><path fill=\"#000\" d=\"M23.11 10.06"
    " C23.34 11.34 23.34 12.66 23.11 13.94 L20.43 13.88 C20.21 14.86 19.83 15.79 19.29 16.63 L21.23 18.49"
    " C20.48 19.55 19.55 20.48 18.49 21.23 L16.63 19.29 C15.79 19.83 14.86 20.21 13.88 20.43 L13.94 23.11"
    " C12.66 23.34 11.34 23.34 10.06 23.11 L10.12 20.43 C9.14 20.21 8.21 19.83 7.37 19.29 L5.51 21.23 C4."
    "45 20.48 3.52 19.55 2.77 18.49 L4.71 16.63 C4.17 15.79 3.79 14.86 3.57 13.88 L0.89 13.94 C0.66 12.66"
    " 0.66 11.34 0.89 10.06 L3.57 10.12 C3.79 9.14 4.17 8.21 4.71 7.37 L2.77 5.51 C3.52 4.45 4.45 3.52 5."
    "51 2.77 L7.37 4.71 C8.21 4.17 9.14 3.79 10.12 3.57 L10.06 0.89 C11.34 0.66 12.66 0.66 13.94 0.89 L13"
    ".88 3.57 C14.86 3.79 15.79 4.17 16.63 4.71 L18.49 2.77 C19.55 3.52 20.48 4.45 21.23 5.51 L19.29 7.37"
    " C19.83 8.21 20.21 9.14 20.43 10.12 L23.11 10.06 Z M15.6 12 C15.6 13.99 13.99 15.6 12 15.6 C10.01 15"
    ".6 8.4 13.99 8.4 12 C8.4 10.01 10.01 8.4 12 8.4 C13.99 8.4 15.6 10.01 15.6 12 Z\"/></svg>";

// Both designs must keep 21 rows of 21 characters, because hand_cursor_pixels indexes them by
// kCursorDesignSide without looking at their real length.
constexpr std::string_view kOpenHand[kCursorDesignSide] = {
    ".....................", ".....................", ".....................", "............##.......",
    "........##.#oo###....", ".......#oo##oo#oo#...", ".......#oo##oo#oo#...", ".......#ooo#oo#oo###.",
    "........#oo#oo#oo#oo#", "........#oo#oo#oo#oo#", "........#oo#oo#oo#oo#", "....###.#oooooooo#oo#",
    "...#ooo##oooooooooo#.", "...#ooooooooooooooo#.", "....#oooo#ooooooooo#.", ".....#oooooooooooo#..",
    "......#ooooooooooo#..", ".......#ooooooooo#...", "........#oooooooo#...", "........#ooooooo#....",
    ".........#######.....",
};
constexpr std::string_view kClosedHand[kCursorDesignSide] = {
    ".....................", ".....................", ".....................", ".....................",
    ".....................", ".....................", ".....................", "............##.......",
    ".........###oo###....", "........#oo#oo#oo#...", "........#oo#oo#oo##..", "........#oooooooo#o#.",
    ".......##oooooooooo#.", "......#oooooooooooo#.", "......#oo#ooooooooo#.", "......#ooooooooooo#..",
    "......#ooooooooooo#..", ".......#ooooooooo#...", "........#oooooooo#...", "........#ooooooo#....",
    ".........#######.....",
};

// Other letters, lower-case m, l and c among them, are not commands here; apart from e, which
// belongs to numbers, they merely separate numbers.
bool is_command(char c) { return c == 'M' || c == 'L' || c == 'C' || c == 'Z' || c == 'z'; }

// Works in three stages: characters collect in number_, finished numbers in numbers_, and a
// command's numbers become segments once the next command or the end of the data shows that the
// list is complete.
class PathScanner {
 public:
  std::vector<IconPathSegment> run(std::string_view data) {
    for (char c : data) {
      if ((c >= '0' && c <= '9') || c == 'e') {
        number_ += c;
      } else if (c == '-') {
        // A minus sign also separates numbers, so "3-4" reads as 3 and -4.
        end_number();
        number_ += c;
      } else if (c == '.') {
        // A second dot starts a new number: "1.5.5" reads as 1.5 and .5.
        if (number_.find('.') != std::string::npos) end_number();
        number_ += c;
      } else if (is_command(c)) {
        // The pending number must be stored first, or the previous command would lose its last
        // coordinate.
        end_number();
        close_command();
        // Close takes no coordinates, so it is emitted at once and command_ stays 0; numbers
        // between it and the next command are discarded.
        if (c == 'Z' || c == 'z') segments_.push_back({IconPathKind::Close, {}});
        else command_ = c;
      } else {
        end_number();
      }
    }
    // The end of the data completes the last number and command just as a new command letter
    // would.
    end_number();
    close_command();
    // The move empties segments_, so a scanner serves one run; scan_svg_path creates a fresh one
    // for each call.
    return std::move(segments_);
  }

 private:
  void end_number() {
    if (number_.empty()) return;
    float v = 0;
    auto [end, ec] = std::from_chars(number_.data(), number_.data() + number_.size(), v);
    // The whole text must parse to a finite value, so a lone "-" adds nothing.
    if (ec == std::errc() && end == number_.data() + number_.size() && std::isfinite(v)) numbers_.push_back(v);
    number_.clear();
  }

  void close_command() {
    // A curve needs three points, the other commands one.
    size_t group = command_ == 'C' ? 6 : 2;
    // Repeated groups reuse the command, and an incomplete last group is dropped: fourteen numbers
    // after C give two curves and leave two numbers unused. Without a command nothing is emitted.
    for (size_t i = 0; command_ && i + group <= numbers_.size(); i += group) {
      IconPathSegment s;
      // Further pairs after M are lines, so "M0 0 5 5 6 6" gives one MoveTo and two LineTo
      // segments.
      s.kind = command_ == 'C' ? IconPathKind::CubicTo
               : (command_ == 'M' && i == 0) ? IconPathKind::MoveTo
                                             : IconPathKind::LineTo;
      std::copy_n(numbers_.begin() + static_cast<ptrdiff_t>(i), group, s.points.begin());
      segments_.push_back(s);
    }
    numbers_.clear();
    command_ = 0;
  }

  std::string number_;
  std::vector<float> numbers_;
  char command_ = 0;
  std::vector<IconPathSegment> segments_;
};

}  // namespace

std::vector<IconPathSegment> scan_svg_path(std::string_view document) {
  // The leading space keeps the search from stopping inside a longer attribute name such as id=.
  size_t at = document.find(" d=");
  if (at == std::string_view::npos) return {};
  size_t open = document.find('"', at + 3);
  if (open == std::string_view::npos) return {};
  std::string_view data = document.substr(open + 1);
  // Without a closing quote, find returns npos and the data runs to the end of the document.
  data = data.substr(0, data.find('"'));
  return PathScanner().run(data);
}

std::string_view gear_document(bool large) { return large ? kGearLarge : kGearSmall; }
float gear_view_box(bool large) { return large ? 24.0f : 16.0f; }

// The side follows the metric even between the two designs: 20 gives a 20-pixel bitmap from the
// small document, 21 one from the large. Zero or negative metrics become 16.
IconSize icon_size_for_metric(int32_t metric) { return {std::max(metric, 16), metric > 20}; }

void unpremultiply_bgra(std::span<uint8_t> pixels) {
  for (size_t i = 0; i + 4 <= pixels.size(); i += 4) {
    uint32_t alpha = pixels[i + 3];
    // Alpha 0 leaves no colour to recover and would divide by zero; at 255 both forms are equal.
    if (alpha == 0 || alpha == 255) continue;
    // Adding half of alpha rounds to nearest: a channel of 64 at alpha 128 gives (16320 + 64) /
    // 128 = 128. The cap keeps a channel above its alpha from wrapping in the byte.
    for (size_t c = 0; c < 3; ++c)
      pixels[i + c] = static_cast<uint8_t>(std::min<uint32_t>(255, (pixels[i + c] * 255u + alpha / 2) / alpha));
  }
}

std::span<const std::string_view> hand_design(bool closed) { return closed ? kClosedHand : kOpenHand; }

CursorLayout cursor_layout(int32_t metric) {
  // Below the design's side no whole scale fits: such a size is raised.
  int32_t side = std::max(metric, kCursorDesignSide);
  // Sides 21 to 63 give scale 1, 64 gives 2 and 96 gives 3. The raised side makes the upper bound
  // at least 1, as std::clamp requires.
  int32_t scale = std::clamp(side / 32, 1, side / kCursorDesignSide);
  // This is the middle pixel of design cell 13 after scaling: 13 at scale 1, 27 at scale 2.
  return {side, scale, 13 * scale + scale / 2};
}

// Needs a layout whose side is at least 21 times its scale, as cursor_layout guarantees, because
// the writes are not bounds-checked. The design fills the top left corner, and the rest stays
// transparent.
std::vector<uint32_t> hand_cursor_pixels(bool closed, const CursorLayout& layout) {
  const int32_t s = layout.side, k = layout.scale;
  std::vector<uint32_t> pixels(static_cast<size_t>(s) * static_cast<size_t>(s), 0);
  std::span<const std::string_view> rows = hand_design(closed);
  for (int32_t y = 0; y < kCursorDesignSide; ++y)
    for (int32_t x = 0; x < kCursorDesignSide; ++x) {
      char cell = rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
      if (cell == '.') continue;
      // Both colours have alpha 255; stored little-endian, the top byte lands last, as BGRA
      // expects.
      uint32_t colour = cell == '#' ? 0xFF000000u : 0xFFFFFFFFu;
      for (int32_t dy = 0; dy < k; ++dy)
        for (int32_t dx = 0; dx < k; ++dx)
          pixels[static_cast<size_t>(y * k + dy) * static_cast<size_t>(s) + static_cast<size_t>(x * k + dx)] = colour;
    }
  return pixels;
}

}  // namespace velk::kit
