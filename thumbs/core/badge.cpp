/*
 * Sizes the badge from the picture's smaller side, then blends a rounded plate and its text into
 * the bottom-right corner. badge_metrics comes first, since its font height is what the text is
 * rendered to; composite_badge then takes the mask with those metrics and changes the pixels in
 * place. A pixel's coverage follows from its distance to the nearest corner centre, so one pass
 * draws both the shape and its soft edge.
 */
#include "thumbs/core/badge.h"

#include <algorithm>
#include <cmath>

namespace velk::thumbs {
namespace {

constexpr uint32_t kSmallestSide = 48;
constexpr double kPlateOpacity = 0.82;
constexpr double kPlateShade = 30;
constexpr double kTextShade = 242;

// One byte laid "over" with weight a, rounded half away from zero.
uint8_t over(uint8_t old, double a, double value) {
  const double mixed = std::round(old * (1.0 - a) + a * value);
  return uint8_t(std::clamp(mixed, 0.0, 255.0));
}

// Alpha moves towards 255 with the same weight as the colours, which keeps the pixel
// premultiplied: a clear pixel under weight 0.82 and shade 30 becomes 25, 25, 25, 209.
void lay_over(uint8_t* bgra, double a, double shade) {
  for (int k = 0; k < 3; ++k) bgra[k] = over(bgra[k], a, shade);
  bgra[3] = over(bgra[3], a, 255);
}

// Distance past the rounded corner's centre along one axis; a plate thinner
// than two radii has its corner centres meet in the middle.
double past_corner(double centre, double radius, double length) {
  const double lo = radius;
  const double hi = length - radius;
  // std::clamp requires lo <= hi, so this case has to leave before it.
  if (hi < lo) return centre - length / 2;
  return centre - std::clamp(centre, lo, hi);
}

}  // namespace

std::optional<BadgeMetrics> badge_metrics(uint32_t width, uint32_t height) {
  const uint32_t side = std::min(width, height);
  if (side < kSmallestSide) return std::nullopt;
  BadgeMetrics m;
  m.side = side;
  m.font_height = uint32_t(std::lround(std::clamp(0.11 * side, 10.0, 28.0)));
  m.margin = std::max(side / 24, 3u);
  m.inset_x = m.font_height / 2;
  m.inset_y = m.font_height / 5;
  return m;
}

void composite_badge(image::DecodedImage& image, const BadgeMetrics& m, const BadgeTextMask& text) {
  const uint64_t w = image.stored_width;
  const uint64_t h = image.stored_height;
  if (image.pixels.size() != w * h * 4) return;
  if (text.coverage.size() != uint64_t(text.width) * text.height) return;
  const int64_t pw = int64_t(text.width) + 2 * int64_t(m.inset_x);
  const int64_t ph = int64_t(text.height) + 2 * int64_t(m.inset_y);
  const int64_t x0 = int64_t(w) - m.margin - pw;
  const int64_t y0 = int64_t(h) - m.margin - ph;
  // The origin is signed so that a plate too large for the picture shows as negative instead of
  // wrapping.
  if (x0 < 0 || y0 < 0) return;
  const double r = std::max(0.3 * double(ph), 2.0);
  for (int64_t j = 0; j < ph; ++j) {
    const double dy = past_corner(double(j) + 0.5, r, double(ph));
    const int64_t ty = j - int64_t(m.inset_y);
    for (int64_t i = 0; i < pw; ++i) {
      const double dx = past_corner(double(i) + 0.5, r, double(pw));
      // With r = 10.8 the middle of the top row is 10.3 from its centre and gets 10.8 - 10.3 + 0.5
      // = 1; the outermost corner pixel is about 14.6 away and gets 0.
      const double c = std::clamp(r - std::sqrt(dx * dx + dy * dy) + 0.5, 0.0, 1.0);
      if (c == 0) continue;
      const int64_t tx = i - int64_t(m.inset_x);
      double t = 0;
      if (ty >= 0 && ty < int64_t(text.height) && tx >= 0 && tx < int64_t(text.width))
        t = text.coverage[size_t(ty) * text.width + size_t(tx)] / 255.0;
      uint8_t* px = &image.pixels[size_t(((y0 + j) * int64_t(w) + x0 + i) * 4)];
      lay_over(px, kPlateOpacity * c, kPlateShade);
      if (t > 0) lay_over(px, c * t, kTextShade);
    }
  }
}

}  // namespace velk::thumbs
