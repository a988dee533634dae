/*
 * Reduces a font to a small comparable key and hashes it together with the text and layout values
 * for the caches. The hash picks a bucket and the header's equality types settle the match, so a
 * collision costs time but not correctness.
 */
#include "kit/win/logic/font_key.h"

#include <bit>
#include <cmath>
#include <functional>

namespace velk::kit {

// Compares by representation: 0.0 and -0.0 get different keys, while a NaN matches itself.
uint32_t float_bits(float value) { return std::bit_cast<uint32_t>(value); }

uint32_t font_key_size(float size) {
  // 13.333 and 13.334 both give 1333 and so share a key.
  const double scaled = std::round(static_cast<double>(size) * 100.0);
  if (!(scaled > 0)) return 0;  // NaN and negatives
  // Converting a larger double to uint32_t would be undefined.
  if (scaled >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(scaled);
}

FontKey font_cache_key(FontSpec font, bool korean) {
  return FontKey{font_key_size(font.size), font.weight, korean, static_cast<uint8_t>(font.role), font.style,
                 font.stretch};
}

size_t hash_font_key(const FontKey& key) {
  const uint64_t packed = (static_cast<uint64_t>(key.size) << 32) | (static_cast<uint64_t>(key.weight) << 24) |
                          (static_cast<uint64_t>(key.korean) << 16) | (static_cast<uint64_t>(key.family) << 8) |
                          key.figures | (static_cast<uint64_t>(key.stretch) << 40);
  return std::hash<uint64_t>{}(packed);
}

namespace {
// The order of the arguments matters, so the same values mixed in another order normally hash
// differently.
size_t mix(size_t seed, size_t value) { return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2)); }
}  // namespace

size_t TextKeyHash::operator()(const TextKeyView& k) const noexcept {
  // Stored keys are hashed through this view overload too, so a lookup by string_view finds them
  // without building a string.
  return mix(std::hash<std::string_view>{}(k.text), hash_font_key(k.font));
}

size_t WrapKeyHash::operator()(const WrapKeyView& k) const noexcept {
  return mix(mix(std::hash<std::string_view>{}(k.text), hash_font_key(k.font)), k.width_bits);
}

size_t LayoutKeyHash::operator()(const LayoutKeyView& k) const noexcept {
  size_t h = mix(std::hash<std::string_view>{}(k.text), hash_font_key(k.font));
  // Width fills the upper 32 bits and height the lower, which needs a 64-bit size_t.
  h = mix(h, (static_cast<size_t>(k.width_bits) << 32) | k.height_bits);
  h = mix(h, (static_cast<size_t>(k.line_height_bits) << 16) | (static_cast<size_t>(k.wrapped) << 8) | k.align);
  return h;
}

}  // namespace velk::kit
