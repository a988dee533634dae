// The key under which a window's text formats, layouts, widths and line
// counts are cached: sizes that round to the same hundredth of a DIP share one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kit/core/text_measure.h"

namespace velk::kit {

struct FontKey {
  uint32_t size = 0;  // DIP x 100, rounded
  uint8_t weight = 0;
  bool korean = false;
  uint8_t family = 0;
  uint8_t figures = 0;  // bit 0: tabular figures
  uint8_t stretch = 0;

  friend bool operator==(const FontKey&, const FontKey&) = default;
};

// size x 100 rounded half away from zero; NaN or negative gives 0, and it
// saturates at the top of u32.
uint32_t font_key_size(float size);

// The key of a font for a UI in Korean or not. The FontSpec's `style` byte
// carries the figures bits.
FontKey font_cache_key(FontSpec font, bool korean);

size_t hash_font_key(const FontKey& key);

// The tabular-figures bit of a font.
inline bool tabular_figures(FontSpec font) { return (font.style & 1) != 0; }

// (text, key): what widths are cached under.
struct TextKey {
  std::string text;
  FontKey font;
  friend bool operator==(const TextKey&, const TextKey&) = default;
};
struct TextKeyView {
  std::string_view text;
  FontKey font;
};
struct TextKeyHash {
  using is_transparent = void;
  size_t operator()(const TextKeyView& k) const noexcept;
  size_t operator()(const TextKey& k) const noexcept { return (*this)(TextKeyView{k.text, k.font}); }
};
struct TextKeyEq {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const noexcept {
    return a.text == b.text && a.font == b.font;
  }
};

// (text, key, width bits): what line counts are cached under.
struct WrapKey {
  std::string text;
  FontKey font;
  uint32_t width_bits = 0;
  friend bool operator==(const WrapKey&, const WrapKey&) = default;
};
struct WrapKeyView {
  std::string_view text;
  FontKey font;
  uint32_t width_bits = 0;
};
struct WrapKeyHash {
  using is_transparent = void;
  size_t operator()(const WrapKeyView& k) const noexcept;
  size_t operator()(const WrapKey& k) const noexcept { return (*this)(WrapKeyView{k.text, k.font, k.width_bits}); }
};
struct WrapKeyEq {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const noexcept {
    return a.text == b.text && a.font == b.font && a.width_bits == b.width_bits;
  }
};

// What a drawn text layout is cached under.
struct LayoutKey {
  std::string text;
  FontKey font;
  uint32_t width_bits = 0;
  uint32_t height_bits = 0;
  uint32_t line_height_bits = 0;  // 0 for one line
  uint8_t wrapped = 0;
  uint8_t align = 0;
  friend bool operator==(const LayoutKey&, const LayoutKey&) = default;
};
struct LayoutKeyView {
  std::string_view text;
  FontKey font;
  uint32_t width_bits = 0;
  uint32_t height_bits = 0;
  uint32_t line_height_bits = 0;
  uint8_t wrapped = 0;
  uint8_t align = 0;
};
struct LayoutKeyHash {
  using is_transparent = void;
  size_t operator()(const LayoutKeyView& k) const noexcept;
  size_t operator()(const LayoutKey& k) const noexcept {
    return (*this)(LayoutKeyView{k.text, k.font, k.width_bits, k.height_bits, k.line_height_bits, k.wrapped, k.align});
  }
};
struct LayoutKeyEq {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const noexcept {
    return a.text == b.text && a.font == b.font && a.width_bits == b.width_bits && a.height_bits == b.height_bits &&
           a.line_height_bits == b.line_height_bits && a.wrapped == b.wrapped && a.align == b.align;
  }
};

uint32_t float_bits(float value);

}  // namespace velk::kit
