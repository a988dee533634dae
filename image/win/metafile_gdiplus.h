// The image library's metafiles drawn by GDI+.
#pragma once

#include <cstdint>

#include "image/decode/metafile.h"
#include "image/system_codecs.h"

namespace velk::image {

// Starts GDI+ on the first call, once per process, and answers its start-up
// status (0: running) then and on every later call. GDI+ is never shut down.
int32_t start_gdiplus();

// The metafile backend over GDI+.
const MetafileBackend& gdiplus_metafile_backend();

}  // namespace velk::image
