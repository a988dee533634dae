// The lines of the frame-timing log (VELKKIT_FRAMES): times are milliseconds
// with two decimals, right-aligned.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velk::kit {

// "<start:10> size <class> took <ms:7>\n" for WM_SIZE (0x0005), else
// "<start:10> msgXXXX <class> took <ms:7>\n".
std::string message_timing_line(double start_ms, uint32_t message, std::string_view window_class, double took_ms);

// "<start:10> frame <class> gap <:7> wait <:7> prepare <:7> draw <:7>\n".
std::string frame_timing_line(double start_ms, std::string_view window_class, double gap_ms, double wait_ms,
                              double prepare_ms, double draw_ms);

// Whether a handler call of that length gets a message line: every WM_SIZE,
// else strictly more than 1 ms.
bool message_timing_wanted(uint32_t message, double took_ms);

// DIP to device pixels at a dpi: halves away from zero, saturated, NaN 0.
int32_t dip_to_px(float dip, uint32_t dpi);

}  // namespace velk::kit
