// The text records that drawing and layout share, and the interface through
// which both measure text. The window backend implements it with its font
// engine; tests use a table-driven stand-in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velk::kit {

enum class FontRole : uint8_t {
  Interface = 0,
  Caption = 1,    // the system caption font
  Icon = 2,       // the icon font
  Monospace = 3,
};

// A font as drawing asks for it; passed by value.
struct FontSpec {
  float size = 12.0f;  // DIP
  FontRole role = FontRole::Interface;
  uint8_t weight = 0;  // bit 0: semibold (600), else regular (400)
  // Two further bytes of the font's identity for the backend's caches,
  // passed through unchanged.
  uint8_t style = 0;
  uint8_t stretch = 0;
  // 1: the text is secret (a revealed password): no cache, ours or the
  // backend's, may keep it or its layout.
  uint8_t uncached = 0;

  bool semibold() const { return (weight & 1) != 0; }
  friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

enum class TextAlign : uint8_t { Left = 0, Center = 1, Right = 2 };

struct LineMetrics {
  float height = 0;
  float baseline = 0;
};

// Measures text for one window. Used on the UI thread only.
class TextMeasure {
 public:
  virtual ~TextMeasure() = default;

  // Width of the text laid out on one line.
  virtual float text_width(std::string_view text, FontSpec font) = 0;
  // Number of lines when the text is wrapped at `width`.
  virtual uint64_t line_count(std::string_view text, FontSpec font, float width) = 0;
  virtual LineMetrics line_metrics(FontSpec font) = 0;
  // The text itself when it needs at most `line_limit` lines at `width`; else
  // its longest prefix of whole characters that, followed by "…", still needs
  // at most that many lines, with "…" appended.
  virtual std::string fit_lines(std::string_view text, FontSpec font, float width, uint64_t line_limit) = 0;
  // DIPs by which caption text is raised: 0 while the program's own interface
  // fonts are in use, 1 with the system's fallback fonts.
  virtual float baseline_nudge() = 0;
};

}  // namespace velk::kit
