// The title format language: a template of literal text, keywords in braces
// ("{file}") and groups in brackets that vanish when every keyword in them is
// empty; doubled brackets and braces stand for themselves. One renderer
// serves the window title (the viewer's facts) and the settings preview
// (fixed samples). Nothing here fails: a bad template renders as typed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/core/book/page_source.h"
#include "app/core/book/spread_layout.h"
#include "app/core/store/settings.h"
#include "image/formats.h"

namespace velk::app {

inline constexpr std::string_view kAppName = "VelkView";

// The keywords, in the order the settings window offers them.
inline constexpr std::array<std::string_view, 17> kTitleKeywords = {
    "file", "files", "name", "archive", "book", "folder", "path", "page", "pages",
    "total", "progress", "zoom", "rotation", "size", "format", "filesize", "app"};

// The built-in templates, numbered 0 to 6; 0 is the default.
inline constexpr std::array<std::string_view, 7> kTitlePresets = {
    "[{archive} - ]{file} ({pages}/{total})[ {zoom}][ {rotation}] - {app}",
    "{book} \u203A {file} ({pages}/{total})[ {zoom}][ {rotation}]",
    "{file}",
    "{book} \u2014 {pages}/{total}",
    "{file} - {size}[ - {format}][ - {zoom}]",
    "{book} ({progress})",
    "{path}",
};

struct TitleRender {
  std::string text;
  std::vector<std::string> unknown;  // names in braces that are no keyword, first use first
};

// A keyword's value, or none when the name is not a keyword.
using TitleValueSource = std::function<std::optional<std::string>(std::string_view name)>;

TitleRender render_title_template(std::string_view text, const TitleValueSource& values);

// A page's file size and format (255 while not known).
struct PageDetails {
  uint64_t file_size = 0;
  uint8_t format = 255;
};

// What the title shows of the viewer, by page index.
struct TitleContext {
  bool zoom_shown = false;
  float zoom = 1.0f;
  std::span<const PageSource> pages;
  const std::unordered_map<size_t, PageSize>* sizes = nullptr;
  const std::unordered_map<size_t, PageDetails>* details = nullptr;
  size_t first = 0;  // first visible page
  size_t end = 0;    // one past the last visible page
  uint8_t orientation = 1;  // EXIF value 1 to 8
};

std::optional<std::string> title_variable_value(std::string_view name, const TitleContext& context);
// The template rendered against the viewer's facts.
TitleRender render_title(std::string_view text, const TitleContext& context);

struct TitlePreviewChoices {
  uint8_t extra_pages = 0;  // 0 single page, 1 two pages, 2 webtoon
  bool zoom = false;
  bool rotation = false;
};
// The template rendered against the preview's samples.
TitleRender parse_title_format(const TitlePreviewChoices& choices, std::string_view text);

// The preset whose text equals the stored bytes exactly; none for invalid UTF-8.
std::optional<size_t> title_preset_index(std::string_view stored);

// Stores the template (cut to 200 bytes at a character boundary) as `title`,
// and as `title_custom` too when it is no preset.
void apply_title_template(SettingsRecord& record, std::string_view text);

// "JPEG", "Radiance HDR", ...; camera RAW and the system codec from the
// catalogue. Only the values 0 to 38.
std::string format_display_name(image::ImageFormat format);
// "{} KB" rounded up below 1 MiB, then "{:.1} MB", then "{:.1} GB".
std::string file_size_text(uint64_t bytes);
// "{}×{}".
std::string pixel_size_text(uint32_t width, uint32_t height);
// A whole percentage of the factor, in single precision, ties to even.
std::string zoom_percent_text(float factor);
// The fit mode's label (0 window, 1 width, 2 height) or, for 3, the percentage.
std::string title_zoom_text(uint32_t fit_mode, float factor);

}  // namespace velk::app
