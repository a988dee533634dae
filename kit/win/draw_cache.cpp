/*
 * Builds DirectWrite text objects and measurements and keeps them for reuse. Lookups go through
 * font_key(), which also notices a changed caption font and empties the caches; a miss builds a
 * format, then a layout on top of it, and stores only a successful result, so a failure is tried
 * again on the next call. The fonts folder decides between the toolkit's own family and the
 * system's, and that choice runs through family names, formats and the baseline nudge. The factory
 * functions at the end gather the locales, fonts and factories a DrawCache is made from.
 */
#include "kit/win/draw_cache.h"

#include <dwrite_3.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "kit/core/fatal.h"
#include "kit/core/host_services.h"
#include "kit/core/i18n.h"
#include "kit/core/utf.h"
#include "kit/win/logic/fit_text.h"
#include "kit/win/win_compat.h"

namespace velk::kit {

namespace {

const WCHAR* wide(const std::u16string& s) { return reinterpret_cast<const WCHAR*>(s.c_str()); }
std::u16string from_wide(const WCHAR* s, size_t n) { return std::u16string(reinterpret_cast<const char16_t*>(s), n); }

// For calls that report success yet hand back no object: the error must still carry a failure
// code.
HRESULT or_fail(HRESULT hr) { return FAILED(hr) ? hr : E_FAIL; }

UINT32 utf16_length(std::u16string_view text) {
  // Stops the program instead of cutting the length down to 32 bits, which would lay out only part
  // of the text.
  if (text.size() > 0xFFFFFFFFull) fatal("a text longer than DirectWrite takes");
  return static_cast<UINT32>(text.size());
}

class Win32SystemMetrics final : public SystemMetrics {
 public:
  std::optional<std::chrono::milliseconds> caret_blink_time() override {
    const UINT t = GetCaretBlinkTime();
    // INFINITE means the caret does not blink, reported as none; 0 means the call failed and
    // becomes 530 ms.
    if (t == INFINITE) return std::nullopt;
    return std::chrono::milliseconds(t == 0 ? 530 : t);
  }
  Size drag_threshold() override {
    // Asked for at 96 DPI, so the result is in device-independent units whatever the monitor's
    // scale.
    float x = static_cast<float>(GetSystemMetricsForDpi(SM_CXDRAG, USER_DEFAULT_SCREEN_DPI));
    float y = static_cast<float>(GetSystemMetricsForDpi(SM_CYDRAG, USER_DEFAULT_SCREEN_DPI));
    return Size{x > 0 ? x : 4.0f, y > 0 ? y : 4.0f};
  }
  std::chrono::milliseconds double_click_time() override {
    const UINT t = GetDoubleClickTime();
    return std::chrono::milliseconds(t == 0 ? 500 : t);
  }
  bool clipboard_has_text() override { return IsClipboardFormatAvailable(CF_UNICODETEXT) != 0; }
};

std::vector<std::string> preferred_ui_languages() {
  ULONG count = 0, chars = 0;
  // The first call only reports the buffer size in characters, the closing zeros included.
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &chars) || chars == 0) return {};
  std::vector<WCHAR> buffer(chars);
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &chars)) return {};
  std::vector<std::string> out;
  const WCHAR* p = buffer.data();
  const WCHAR* end = buffer.data() + buffer.size();
  // The names lie end to end, each closed by a zero, with one more zero after the last: "ko-KR",
  // 0, "en-US", 0, 0 gives two entries. The end checks keep the scan inside the buffer.
  while (p < end && *p) {
    const WCHAR* q = p;
    while (q < end && *q) ++q;
    out.push_back(utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(p), q - p)));
    p = q + 1;
  }
  return out;
}

std::string default_locale_name() {
  WCHAR name[LOCALE_NAME_MAX_LENGTH] = {};
  const int n = GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
  // The count includes the closing zero, so "en-US" returns 6 and five characters are kept; 0 is a
  // failure and 1 an empty name.
  if (n <= 1) return {};
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(name), n - 1));
}

// The toolkit collection from the fonts folder, when "Pretendard" is in it.
ComRef<IDWriteFontCollection> load_toolkit_fonts(IDWriteFactory* factory, const std::u16string& folder) {
  ComRef<IDWriteFactory5> factory5;
  // Font sets can be built from files only through this newer interface; where it is lacking, the
  // empty result makes the cache use system families.
  if (FAILED(factory->QueryInterface(__uuidof(IDWriteFactory5), reinterpret_cast<void**>(factory5.out())))) return {};
  ComRef<IDWriteFontSetBuilder1> builder;
  if (FAILED(factory5->CreateFontSetBuilder(builder.out())) || !builder) return {};
  int added = 0;
  for (const char16_t* name : {u"Pretendard-Regular.otf", u"Pretendard-SemiBold.otf"}) {
    std::u16string path = folder;
    if (!path.empty() && path.back() != u'\\' && path.back() != u'/') path += u'\\';
    path += name;
    // A missing or unreadable weight is skipped; one usable file is enough to go on.
    if (!is_regular_file(path)) continue;
    ComRef<IDWriteFontFile> file;
    if (FAILED(factory5->CreateFontFileReference(wide(path), nullptr, file.out())) || !file) continue;
    if (SUCCEEDED(builder->AddFontFile(file.get()))) ++added;
  }
  if (added == 0) return {};
  ComRef<IDWriteFontSet> set;
  if (FAILED(builder->CreateFontSet(set.out())) || !set) return {};
  ComRef<IDWriteFontCollection1> collection;
  if (FAILED(factory5->CreateFontCollectionFromFontSet(set.get(), collection.out())) || !collection) return {};
  UINT32 index = 0;
  BOOL exists = FALSE;
  // A non-null collection makes family_name() answer "Pretendard", so files that load without
  // providing that family must count as no fonts at all.
  if (FAILED(collection->FindFamilyName(L"Pretendard", &index, &exists)) || !exists) return {};
  ComRef<IDWriteFontCollection> plain;
  if (FAILED(collection->QueryInterface(__uuidof(IDWriteFontCollection), reinterpret_cast<void**>(plain.out()))))
    return {};
  return plain;
}

bool system_has_family(IDWriteFactory* factory, const WCHAR* family) {
  ComRef<IDWriteFontCollection> system;
  // FALSE skips the check for fonts installed or removed since the collection was last read.
  if (FAILED(factory->GetSystemFontCollection(system.out(), FALSE)) || !system) return false;
  UINT32 index = 0;
  BOOL exists = FALSE;
  return SUCCEEDED(system->FindFamilyName(family, &index, &exists)) && exists;
}

}  // namespace

// True only if the icon family in use has every character asked for; with an empty list it is
// enough that the family exists. The family order must match the one in family_name(), or the
// answer would be about a font that is not drawn with.
bool icon_font_has(std::span<const char32_t> characters) {
  ComRef<IDWriteFactory> dwrite;
  if (FAILED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                 reinterpret_cast<IUnknown**>(dwrite.out()))) ||
      !dwrite)
    return false;
  ComRef<IDWriteFontCollection> system;
  if (FAILED(dwrite->GetSystemFontCollection(system.out(), FALSE)) || !system) return false;
  for (const WCHAR* family : {L"Segoe Fluent Icons", L"Segoe MDL2 Assets"}) {
    UINT32 index = 0;
    BOOL exists = FALSE;
    if (FAILED(system->FindFamilyName(family, &index, &exists)) || !exists) continue;
    // The first family found is the one text is drawn with.
    ComRef<IDWriteFontFamily> found;
    ComRef<IDWriteFont> font;
    if (FAILED(system->GetFontFamily(index, found.out())) || !found ||
        FAILED(found->GetFirstMatchingFont(DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STRETCH_NORMAL,
                                           DWRITE_FONT_STYLE_NORMAL, font.out())) ||
        !font)
      return false;
    for (const char32_t c : characters) {
      BOOL has = FALSE;
      if (FAILED(font->HasCharacter(static_cast<UINT32>(c), &has)) || !has) return false;
    }
    return true;
  }
  return false;
}

bool is_regular_file(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(wide(path));
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  // Not every reparse point is a link, so the tag decides: name surrogates such as symbolic links
  // are refused, while other kinds count as ordinary files. FindFirstFileW delivers the tag in
  // dwReserved0.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(wide(path), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    if (IsReparseTagNameSurrogate(data.dwReserved0)) return false;
  }
  return true;
}

std::optional<std::u16string> toolkit_fonts_folder() {
  std::vector<WCHAR> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    // A path that does not fit is cut and the buffer size returned, so n equal to the size means
    // try again with more room. The sizes run 260, 520 and so on to 33280, the first at or above
    // the 32768 limit, after which the search gives up.
    if (n < buffer.size()) {
      std::u16string path = from_wide(buffer.data(), n);
      const size_t slash = path.find_last_of(u"\\/");
      if (slash == std::u16string::npos) return std::nullopt;
      return path.substr(0, slash) + u"\\fonts";
    }
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

const TextLocales& process_text_locales() {
  // Worked out once per process; a language changed in Windows later is not picked up.
  static const TextLocales locales = [] {
    const std::vector<std::string> preferred = preferred_ui_languages();
    return choose_text_locales(preferred, default_locale_name());
  }();
  return locales;
}

CaptionFont system_caption_font() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, USER_DEFAULT_SCREEN_DPI)) {
    const LOGFONTW& f = metrics.lfCaptionFont;
    // The face name is a fixed array, so the length is bounded by it and does not depend on a
    // closing zero.
    size_t n = 0;
    while (n < LF_FACESIZE && f.lfFaceName[n]) ++n;
    // A negative height is the character height and a positive one the cell height; only the size
    // is kept, so -12 becomes 12. Widening first lets the lowest 32-bit value be negated without
    // overflow.
    const uint32_t height = static_cast<uint32_t>(f.lfHeight < 0 ? -static_cast<int64_t>(f.lfHeight) : f.lfHeight);
    if (n > 0 && height > 0) {
      return CaptionFont{utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(f.lfFaceName), n)),
                         height, f.lfWeight >= 600};
    }
  }
  // Reached when the call fails or reports an empty name or a zero height.
  return CaptionFont{"Segoe UI", 12, false};
}

DrawCache::DrawCache(ComRef<ID2D1Factory> d2d, ComRef<IDWriteFactory> dwrite, ComRef<IDWriteFontCollection> fonts,
                     TextLocales locales)
    : d2d_(std::move(d2d)),
      dwrite_(std::move(dwrite)),
      fonts_(std::move(fonts)),
      english_locale_(utf8_to_utf16(locales.english_ui)),
      korean_locale_(utf8_to_utf16(locales.korean_ui)) {}

// Also destroys the cached layouts, so a bare pointer to one must not be kept across a call that
// can flush. The rendering parameters stay, as they do not depend on a face.
void DrawCache::flush() {
  formats_.clear();
  metrics_.clear();
  layouts_.clear();
  widths_.clear();
  line_counts_.clear();
}

FontKey DrawCache::font_key(FontSpec font) {
  if (font.role == FontRole::Caption) {
    CaptionFont caption = system_caption_font();
    // The face is not passed into the key, so without the flush a new caption font would keep
    // finding formats, layouts and widths made with the old one.
    if (caption.face != caption_face_) {
      caption_face_ = std::move(caption.face);
      flush();
    }
  }
  return font_cache_key(font, ui_language() == UiLanguage::Korean);
}

std::u16string DrawCache::family_name(FontSpec font) {
  switch (font.role) {
    case FontRole::Interface:
      return fonts_ ? u"Pretendard" : u"Segoe UI Variable Text";
    case FontRole::Caption:
      // Called for its side effect: it brings caption_face_ up to date before the name is read.
      font_key(font);
      return utf8_to_utf16(caption_face_);
    case FontRole::Icon:
      return system_has_family(dwrite_.get(), L"Segoe Fluent Icons") ? u"Segoe Fluent Icons" : u"Segoe MDL2 Assets";
    case FontRole::Monospace:
      return u"Consolas";
  }
  return u"Segoe UI Variable Text";
}

Result<ComRef<IDWriteTextFormat>, HRESULT> DrawCache::text_format(FontSpec font) {
  const FontKey key = font_key(font);
  if (auto it = formats_.find(key); it != formats_.end()) {
    // The caller gets a reference of its own to the shared format. Changing that format would
    // change later layouts of the same key, so adjustments belong on the layout.
    it->second->AddRef();
    return ComRef<IDWriteTextFormat>(it->second.get());
  }
  const std::u16string family = family_name(font);
  // Only the interface role uses the toolkit's collection; null makes DirectWrite look in the
  // system's.
  IDWriteFontCollection* collection = font.role == FontRole::Interface ? fonts_.get() : nullptr;
  const std::u16string& locale = key.korean ? korean_locale_ : english_locale_;
  ComRef<IDWriteTextFormat> format;
  HRESULT hr = dwrite_->CreateTextFormat(wide(family), collection,
                                         font.semibold() ? DWRITE_FONT_WEIGHT_SEMI_BOLD : DWRITE_FONT_WEIGHT_NORMAL,
                                         DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, font.size,
                                         wide(locale), format.out());
  if (FAILED(hr) || !format) return Err(or_fail(hr));
  if (FAILED(hr = format->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP))) return Err(hr);
  // Single-line text is centred vertically in its box by default; wrapped_layout() overrides this
  // and the wrapping on its own layout.
  if (FAILED(hr = format->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER))) return Err(hr);
  format->AddRef();
  ComRef<IDWriteTextFormat> out(format.get());
  formats_.emplace(key, std::move(format));
  return out;
}

Result<ComRef<IDWriteTextLayout>, HRESULT> DrawCache::text_layout(std::u16string_view text, FontSpec font,
                                                                  float width, float height) {
  VELK_TRY_ASSIGN(auto format, text_format(font));
  ComRef<IDWriteTextLayout> layout;
  const UINT32 length = utf16_length(text);
  HRESULT hr = dwrite_->CreateTextLayout(reinterpret_cast<const WCHAR*>(text.data()), length, format.get(), width,
                                         height, layout.out());
  if (FAILED(hr) || !layout) return Err(or_fail(hr));
  // Fixed-width digits keep changing numbers from shifting. A failure here is ignored, and the
  // text keeps its ordinary figures.
  if (tabular_figures(font)) {
    ComRef<IDWriteTypography> typography;
    if (SUCCEEDED(dwrite_->CreateTypography(typography.out())) && typography) {
      DWRITE_FONT_FEATURE tnum{DWRITE_FONT_FEATURE_TAG_TABULAR_FIGURES, 1};
      typography->AddFontFeature(tnum);
      layout->SetTypography(typography.get(), DWRITE_TEXT_RANGE{0, length});
    }
  }
  return layout;
}

Result<ComRef<IDWriteTextLayout>, HRESULT> DrawCache::gdi_line_layout(std::u16string_view text, FontSpec font,
                                                                      float width, float height,
                                                                      float pixels_per_dip) {
  VELK_TRY_ASSIGN(auto format, text_format(font));
  ComRef<IDWriteTextLayout> layout;
  HRESULT hr = dwrite_->CreateGdiCompatibleTextLayout(reinterpret_cast<const WCHAR*>(text.data()),
                                                      utf16_length(text), format.get(), width, height, pixels_per_dip,
                                                      nullptr, FALSE, layout.out());
  if (FAILED(hr) || !layout) return Err(or_fail(hr));
  if (font.role == FontRole::Caption) {
    // A caption too long for its width stays on one line and ends in an ellipsis, cut between
    // characters. Without the trimming sign it is still laid out, only not shortened.
    layout->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
    ComRef<IDWriteInlineObject> ellipsis;
    if (SUCCEEDED(dwrite_->CreateEllipsisTrimmingSign(format.get(), ellipsis.out())) && ellipsis) {
      const DWRITE_TRIMMING trimming{DWRITE_TRIMMING_GRANULARITY_CHARACTER, 0, 0};
      layout->SetTrimming(&trimming, ellipsis.get());
    }
  }
  return layout;
}

IDWriteRenderingParams* DrawCache::line_rendering_params(bool caption) {
  ComRef<IDWriteRenderingParams>& slot = caption ? caption_params_ : icon_params_;
  // Made once for each of the two uses. If creation fails the slot stays empty, null is returned,
  // and the next call tries again.
  if (slot) return slot.get();
  ComRef<IDWriteRenderingParams> defaults;
  if (FAILED(dwrite_->CreateRenderingParams(defaults.out())) || !defaults) return nullptr;
  dwrite_->CreateCustomRenderingParams(
      defaults->GetGamma(), defaults->GetEnhancedContrast(), defaults->GetClearTypeLevel(), defaults->GetPixelGeometry(),
      caption ? DWRITE_RENDERING_MODE_GDI_CLASSIC : DWRITE_RENDERING_MODE_NATURAL_SYMMETRIC, slot.out());
  return slot.get();
}

Result<ComRef<IDWriteTextLayout>, HRESULT> DrawCache::wrapped_layout(std::string_view text, FontSpec font,
                                                                     float width, float height, float line_height) {
  // text_width() applies the same middle-dot spacing, so measured and wrapped text agree.
  const std::u16string wide_text = utf8_to_utf16(space_middle_dots(text));
  VELK_TRY_ASSIGN(auto layout, text_layout(wide_text, font, width, height));
  layout->SetWordWrapping(DWRITE_WORD_WRAPPING_WRAP);
  layout->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_NEAR);
  layout->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_LEADING);
  if (line_height > 0) {
    DWRITE_TEXT_METRICS metrics{};
    HRESULT hr = layout->GetMetrics(&metrics);
    if (FAILED(hr)) return Err(hr);
    // Sized from the line count just measured, since GetLineMetrics fails when the array is too
    // short; at least one entry, because lines[0] is read below.
    std::vector<DWRITE_LINE_METRICS> lines(std::max<UINT32>(metrics.lineCount, 1));
    UINT32 actual = 0;
    hr = layout->GetLineMetrics(lines.data(), static_cast<UINT32>(lines.size()), &actual);
    if (FAILED(hr)) return Err(hr);
    // Centres the font's natural line in the requested height: for a height of 20, a natural line
    // of 16 and a baseline of 12, the baseline becomes (20 - 16) * 0.5 + 12 = 14. The first line's
    // figures serve for all lines.
    const float baseline = (line_height - lines[0].height) * 0.5f + lines[0].baseline;
    layout->SetLineSpacing(DWRITE_LINE_SPACING_METHOD_UNIFORM, line_height, baseline);
  }
  return layout;
}

float DrawCache::text_width(std::string_view text, FontSpec font) {
  const FontKey key = font_key(font);
  if (float* hit = widths_.find(TextKeyView{text, key})) return *hit;
  const std::u16string wide_text = utf8_to_utf16(space_middle_dots(text));
  // The format does not wrap, so the box width does not limit the result.
  auto layout = text_layout(wide_text, font, 8192, 512);
  if (!layout) return 0;  // not cached: the next call tries again
  DWRITE_TEXT_METRICS metrics{};
  if (FAILED(layout.value()->GetMetrics(&metrics))) return 0;
  // Trailing spaces count, so "a " is wider than "a". The original text is the key, as in the
  // lookup above, not the respaced one.
  widths_.insert(TextKey{std::string(text), key}, metrics.widthIncludingTrailingWhitespace);
  return metrics.widthIncludingTrailingWhitespace;
}

uint64_t DrawCache::line_count(std::string_view text, FontSpec font, float width) {
  const FontKey key = font_key(font);
  // The width is compared by its bits, so only exactly the same width finds the stored count.
  const uint32_t width_bits = float_bits(width);
  if (uint64_t* hit = line_counts_.find(WrapKeyView{text, key, width_bits})) return *hit;
  // A line height of 0 leaves the spacing alone, as it has no bearing on where lines break.
  auto layout = wrapped_layout(text, font, width, 8192, 0);
  if (!layout) return 1;
  DWRITE_TEXT_METRICS metrics{};
  if (FAILED(layout.value()->GetMetrics(&metrics))) return 1;
  // Never below one, so an empty text takes up a line just as a failed measurement does.
  const uint64_t count = std::max<uint64_t>(metrics.lineCount, 1);
  line_counts_.insert(WrapKey{std::string(text), key, width_bits}, count);
  return count;
}

LineMetrics DrawCache::line_metrics(FontSpec font) {
  const FontKey key = font_key(font);
  if (const auto hit = metrics_.find(key); hit != metrics_.end()) return hit->second;
  auto layout = text_layout(u"Ag", font, 8192, 512);
  if (layout) {
    DWRITE_LINE_METRICS line{};
    UINT32 count = 0;
    // Room for one line is enough, because this short text does not wrap.
    if (SUCCEEDED(layout.value()->GetLineMetrics(&line, 1, &count)) && count > 0) {
      const LineMetrics metrics{line.height, line.baseline};
      metrics_.emplace(key, metrics);
      return metrics;
    }
  }
  return {font.size, font.size};  // not kept: the next call tries again
}

std::string DrawCache::fit_lines(std::string_view text, FontSpec font, float width, uint64_t line_limit) {
  // Each candidate is measured through line_count(), so fitting the same text again mostly finds
  // stored counts.
  return fit_text_lines(text, line_limit, [&](std::string_view t) { return line_count(t, font, width); });
}

// Nonzero only when the interface font falls back to the system family.
float DrawCache::baseline_nudge() { return fonts_ ? 0.0f : 1.0f; }

Result<std::shared_ptr<DrawCache>, HRESULT> create_graphics_factories_from(
    const std::optional<std::u16string>& fonts_folder) {
  // Installed before anything can fail, so the system metrics are in place even when an error is
  // returned.
  install_system_metrics(std::make_unique<Win32SystemMetrics>());
  ComRef<IDWriteFactory> dwrite;
  HRESULT hr = DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                   reinterpret_cast<IUnknown**>(dwrite.out()));
  if (FAILED(hr) || !dwrite) return Err(or_fail(hr));
  const TextLocales& locales = process_text_locales();
  ComRef<ID2D1Factory> d2d;
  D2D1_FACTORY_OPTIONS options{D2D1_DEBUG_LEVEL_NONE};
  // A single-threaded factory does no locking of its own, so the cache and the Direct2D objects
  // made from it must stay on one thread.
  hr = D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory), &options,
                         reinterpret_cast<void**>(d2d.out()));
  if (FAILED(hr) || !d2d) return Err(or_fail(hr));
  ComRef<IDWriteFontCollection> fonts;
  // Fonts are optional: a missing folder or an unusable file leaves this null and is not an error.
  if (fonts_folder) fonts = load_toolkit_fonts(dwrite.get(), *fonts_folder);
  return std::make_shared<DrawCache>(std::move(d2d), std::move(dwrite), std::move(fonts), locales);
}

Result<std::shared_ptr<DrawCache>, HRESULT> create_graphics_factories() {
  return create_graphics_factories_from(toolkit_fonts_folder());
}

}  // namespace velk::kit
