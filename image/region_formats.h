// Which formats the page decoder serves regions of, and which are vector
// formats drawn again at any size; read from the format rows.
#pragma once

#include "image/formats.h"

namespace velk::image {

bool decodes_regions(ImageFormat format);
bool is_vector_format(ImageFormat format);

}  // namespace velk::image
