// A window's graphics factories, its font choice and its text caches: the
// backend's TextMeasure. The Direct2D painter of the same window draws with
// the formats and layouts cached here. One thread per DrawCache.
#pragma once

#include <windows.h>
#include <d2d1_1.h>
#include <dwrite.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kit/core/result.h"
#include "kit/core/text_measure.h"
#include "kit/win/com_ref.h"
#include "kit/win/logic/font_key.h"
#include "kit/win/logic/text_locale.h"
#include "kit/win/logic/two_generation_map.h"

namespace velk::kit {

using win::ComRef;

// The system caption font as the non-client metrics give it at 96 dpi.
struct CaptionFont {
  std::string face;   // UTF-8
  uint32_t height = 0;  // pixels
  bool semibold = false;
};
CaptionFont system_caption_font();

class DrawCache final : public TextMeasure {
 public:
  using LayoutMap = TwoGenerationMap<LayoutKey, ComRef<IDWriteTextLayout>, LayoutKeyHash, LayoutKeyEq>;

  DrawCache(ComRef<ID2D1Factory> d2d, ComRef<IDWriteFactory> dwrite, ComRef<IDWriteFontCollection> fonts,
            TextLocales locales);
  DrawCache(const DrawCache&) = delete;
  DrawCache& operator=(const DrawCache&) = delete;

  float text_width(std::string_view text, FontSpec font) override;
  uint64_t line_count(std::string_view text, FontSpec font, float width) override;
  LineMetrics line_metrics(FontSpec font) override;
  std::string fit_lines(std::string_view text, FontSpec font, float width, uint64_t line_limit) override;
  float baseline_nudge() override;

  ID2D1Factory* d2d_factory() const { return d2d_.get(); }
  IDWriteFactory* dwrite_factory() const { return dwrite_.get(); }
  bool has_toolkit_fonts() const { return static_cast<bool>(fonts_); }

  // The key of a font; family-1 fonts first check the caption font and flush
  // every cache when it changed.
  FontKey font_key(FontSpec font);
  // A new reference to the cached format, or the DirectWrite error.
  Result<ComRef<IDWriteTextFormat>, HRESULT> text_format(FontSpec font);
  // One line in the FontSpec's format, tabular figures applied when asked.
  Result<ComRef<IDWriteTextLayout>, HRESULT> text_layout(std::u16string_view text, FontSpec font, float width,
                                                         float height);
  // Wrapped from the top; with `line_height` > 0, every line that high.
  Result<ComRef<IDWriteTextLayout>, HRESULT> wrapped_layout(std::string_view text, FontSpec font, float width,
                                                            float height, float line_height);
  // One line with GDI-compatible metrics at `pixels_per_dip`, unwrapped; a
  // caption longer than its box ends in "…", as GDI's DT_END_ELLIPSIS does.
  Result<ComRef<IDWriteTextLayout>, HRESULT> gdi_line_layout(std::u16string_view text, FontSpec font, float width,
                                                             float height, float pixels_per_dip);
  // The system's rendering parameters in GDI classic mode (captions) or
  // natural symmetric mode (icons); made once, none when they cannot be.
  IDWriteRenderingParams* line_rendering_params(bool caption);
  // The painter's layout cache.
  LayoutMap& layouts() { return layouts_; }

  // The family name a spec resolves to (for tests).
  std::u16string family_name(FontSpec font);

  size_t format_count() const { return formats_.size(); }
  size_t width_entries() const { return widths_.current_size() + widths_.previous_size(); }
  size_t line_count_entries() const { return line_counts_.current_size() + line_counts_.previous_size(); }

 private:
  void flush();

  ComRef<ID2D1Factory> d2d_;
  ComRef<IDWriteFactory> dwrite_;
  ComRef<IDWriteFontCollection> fonts_;
  std::u16string english_locale_;
  std::u16string korean_locale_;
  struct FontKeyHash {
    size_t operator()(const FontKey& k) const noexcept { return hash_font_key(k); }
  };
  std::unordered_map<FontKey, ComRef<IDWriteTextFormat>, FontKeyHash> formats_;
  std::unordered_map<FontKey, LineMetrics, FontKeyHash> metrics_;
  LayoutMap layouts_;
  TwoGenerationMap<TextKey, float, TextKeyHash, TextKeyEq> widths_;
  TwoGenerationMap<WrapKey, uint64_t, WrapKeyHash, WrapKeyEq> line_counts_;
  std::string caption_face_;
  ComRef<IDWriteRenderingParams> caption_params_, icon_params_;
};

// The factories, the process's text locales and the toolkit fonts of the
// "fonts" folder beside the executable; installs the system metrics on
// first call.
Result<std::shared_ptr<DrawCache>, HRESULT> create_graphics_factories();
// The same with the fonts folder given (a Windows path; none: no toolkit fonts).
Result<std::shared_ptr<DrawCache>, HRESULT> create_graphics_factories_from(const std::optional<std::u16string>& fonts);

// The "fonts" folder beside the executable, when the executable's path is known.
std::optional<std::u16string> toolkit_fonts_folder();

// Whether a path names an existing regular file (a folder does not; a
// reparse point only when it is no name surrogate). DirectWrite accepts a
// reference to a missing file, so this check comes first.
bool is_regular_file(const std::u16string& path);

// Whether the system's icon font (the family FontRole::Icon draws with) is
// installed and has every one of `characters`; DirectWrite tells.
bool icon_font_has(std::span<const char32_t> characters);

// The text locales of this process, found once.
const TextLocales& process_text_locales();

}  // namespace velk::kit
