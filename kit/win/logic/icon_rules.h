// What window icons and hand cursors are made of: the gear documents' path
// scanner, the hand designs and the cursor scale, and the pixel fix-up
// after drawing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace velk::kit {

enum class IconPathKind : uint32_t { MoveTo = 0, LineTo = 1, CubicTo = 2, Close = 3 };

struct IconPathSegment {
  IconPathKind kind = IconPathKind::MoveTo;
  std::array<float, 6> points{};
  friend bool operator==(const IconPathSegment&, const IconPathSegment&) = default;
};

// The segments of a document's first path data (" d=\"...\""): absolute M, L,
// C and Z/z only; numbers that do not read as floats and left-over
// coordinates are dropped.
std::vector<IconPathSegment> scan_svg_path(std::string_view document);

// The built-in gear outline for an icon, 16 or 24 view-box units.
std::string_view gear_document(bool large);
float gear_view_box(bool large);

// An icon metric (SM_CXSMICON or SM_CXICON) as bitmap side and document.
struct IconSize {
  int32_t side = 16;
  bool large_document = false;
};
IconSize icon_size_for_metric(int32_t metric);

// Straight alpha from premultiplied BGRA, in place.
void unpremultiply_bgra(std::span<uint8_t> pixels);

// The hand designs: 21 × 21 cells of '#' (black), 'o' (white), '.' (clear).
inline constexpr int32_t kCursorDesignSide = 21;
std::span<const std::string_view> hand_design(bool closed);

// A cursor of side S (SM_CXCURSOR, raised to the design's side so that the
// scale rule holds for any metric): its scale and hot spot.
struct CursorLayout {
  int32_t side = 32;
  int32_t scale = 1;
  int32_t hot_spot = 13;
};
CursorLayout cursor_layout(int32_t metric);

// The S × S top-down BGRA pixels of a hand cursor.
std::vector<uint32_t> hand_cursor_pixels(bool closed, const CursorLayout& layout);

}  // namespace velk::kit
