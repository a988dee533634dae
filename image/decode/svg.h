// SVG and SVGZ documents rasterised with librsvg and cairo.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/decode/registry.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/os_isolated.h"
#include "kit/core/result.h"

namespace velk::image {

// The font files of the system's fonts folder that documents with text may
// use ("WINDIR"\Fonts, C:\Windows when WINDIR is unset), taken by name.
inline constexpr std::string_view kSvgFontFilePrefixes[] = {
    "malgun", "gulim", "batang", "segoeui", "arial", "times", "cour.",
    "courbd", "consola", "tahoma", "verdana", "georgia", "calibri"};

// True for a file name (any case) the fonts folder contributes.
bool svg_font_file_wanted(std::string_view file_name);

// The font files added for documents with text, once per process; later
// callers share the first call's list.
const std::vector<std::string>& load_svg_fonts();

// The isolated child's jobs: the document's size, and its drawing.
extern const os::IsolatedJob kSvgSizeJob;
extern const os::IsolatedJob kSvgDrawJob;

Result<StoredSize, ImageError> probe_svg(std::span<const uint8_t> bytes, uint64_t page_index);
Result<DecodedImage, ImageError> decode_svg(std::span<const uint8_t> bytes, const DecodeCall& call);

// A rectangle of the document drawn at a scale: the document stretched to
// target_width x target_height, of which width x height pixels from (x, y).
struct SvgRegion {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;   // 0 counts as 1
  uint32_t height = 0;  // 0 counts as 1
  uint32_t target_width = 0;
  uint32_t target_height = 0;
};

// The region's pixels; the full size is the document's own size.
Result<DecodedImage, ImageError> render_svg_region(std::span<const uint8_t> bytes, const SvgRegion& region);

// The format's row in the registry (registry.cpp).
extern const FormatRow kSvgRow;

}  // namespace velk::image
