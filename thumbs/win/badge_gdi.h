// The format badge drawn on a cover, its text rendered by GDI.
#pragma once

#include <string_view>

#include "image/decoded_image.h"

namespace velk::thumbs::win {

// Renders `text` (UTF-8) in bold "Segoe UI" into a coverage mask and lays the
// badge over the picture; nothing when the picture is too small or the text
// bitmap cannot be made.
void draw_format_badge(image::DecodedImage& image, std::string_view text);

}  // namespace velk::thumbs::win
