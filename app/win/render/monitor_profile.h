// The ICC profile of the monitor that shows a window, for the loader and the
// colour jobs: one cache entry keyed by monitor, none in HDR. Any thread.
#pragma once

#include <windows.h>

#include "app/ui/viewer/pages/render_math.h"

namespace velk::app::render {

ProfileBytes monitor_icc_profile(HWND window);
// The cached profile dropped: the next call reads it again.
void forget_monitor_icc_profile();

// The file's bytes; none when it can't be read or is above the limit.
ProfileBytes read_profile_file(const char16_t* path, uint64_t limit);

}  // namespace velk::app::render
