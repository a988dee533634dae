// The rules of the viewer's notices that need no window: the lifetime by
// kind, the log line, the shortening of lines, the name in the resume
// suggestion, the click zones' flash and the bars' show/hide easing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk::app {

inline constexpr size_t kNoticeLineChars = 90;

// Timer 2's interval for a notice kind; none for kind 3 (the timer is killed).
std::optional<uint32_t> notice_timer_ms(uint8_t kind);
// The lines joined with " / ".
std::string join_notice_lines(std::span<const std::string> lines);
// One log line at level notice, category notice.
void log_notice_lines(std::span<const std::string> lines);
// Each line at most 90 characters, shortened in its middle.
std::vector<std::string> notice_lines(std::span<const std::string> lines);

// The name the resume suggestion shows for a book: the path's file name,
// whole for a "dir:" key, else without its extension (a name without a dot,
// one whose only dot comes first and ".." are kept whole).
std::string last_read_name(std::string_view path, std::string_view book_key);

// The click zones' flash opacity f seconds after its start; none once over.
std::optional<float> zone_flash_opacity(double f);
inline constexpr double kZoneFlashSeconds = 1.4;

// One step of the bars' show/hide animation: 0.1 s to show, 0.14 s to
// hide, dt at most 1/30 s. `done` when the progress reached the target.
struct BarsStep {
  float progress = 0;
  bool done = false;
};
BarsStep step_bars(float progress, double dt, bool shown);

}  // namespace velk::app
