/*
 * Small functions without state: the caller keeps the progress and the clock and passes them in
 * with each call.
 */
#include "app/core/command/notice_rules.h"

#include <algorithm>
#include <cmath>

#include "app/core/base/app_log.h"
#include "app/core/base/ellipsize_middle.h"

namespace velk::app {

std::optional<uint32_t> notice_timer_ms(uint8_t kind) {
  if (kind == 1) return 1000;
  if (kind == 3) return std::nullopt;
  return 5000;
}

std::string join_notice_lines(std::span<const std::string> lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += " / ";
    out += lines[i];
  }
  return out;
}

void log_notice_lines(std::span<const std::string> lines) {
  log_event(LogLevel::Notice, LogCategory::Notice, join_notice_lines(lines));
}

std::vector<std::string> notice_lines(std::span<const std::string> lines) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const std::string& line : lines) out.push_back(ellipsize_middle(line, kNoticeLineChars));
  return out;
}

std::string last_read_name(std::string_view path, std::string_view key) {
  const size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (key.starts_with("dir:")) return std::string(name);
  // The last dot counts: "C:\b\vol.1.zip" gives "vol.1", and ".zip" stays whole.
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return std::string(name);
  return std::string(name.substr(0, dot));
}

std::optional<float> zone_flash_opacity(double f) {
  // Smoothstep from 0 to 1 with level ends. The flash rises for 0.2 s, holds until 1.1 s and falls
  // for 0.3 s, so f = 0.1 and f = 1.25 both give 0.5.
  const auto s = [](double t) { return (3 - 2 * t) * t * t; };
  if (f < 0) f = 0;
  if (f < 0.2) return float(s(f / 0.2));
  if (f < 1.1) return 1.0f;
  if (f < kZoneFlashSeconds) return float(1 - s((f - 1.1) / 0.3));
  return std::nullopt;
}

BarsStep step_bars(float progress, double dt, bool shown) {
  // After a stall the bars still move at most a third of the way when showing, and a negative dt
  // moves nothing.
  dt = std::clamp(dt, 0.0, 1.0 / 30.0);
  const float target = shown ? 1.0f : 0.0f;
  if (progress < target)
    progress = std::min(1.0f, progress + float(dt / 0.1));
  else if (progress > target)
    progress = std::max(0.0f, progress - float(dt / 0.14));
  // The exact float comparison works because min and max above land on the target itself.
  return {progress, progress == target};
}

}  // namespace velk::app
