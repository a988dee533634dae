// The slow-read notice: while a page of the current spread is still being
// extracted from an archive after 400 ms, the viewer says so. Window timer
// 12 (100 ms) drives the check; the viewer arms it whenever it shows a
// spread with a page not decoded yet. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/core/loading/loader.h"
#include "app/core/loading/loader_viewer.h"

namespace velk::app {

inline constexpr uint32_t kSlowReadTimer = 12;
inline constexpr uint32_t kSlowReadTimerMs = 100;
inline constexpr uint64_t kSlowReadNs = 400'000'000;
inline constexpr uint8_t kNoticeSticky = 3;  // stays until replaced or cleared
inline constexpr size_t kSlowReadNoticeChars = 90;

class SlowReadViewer : public virtual LoaderViewer {
 public:
  // Set while timer 12 is armed, so that it is armed once.
  virtual bool& slow_read_timer_flag() = 0;
  // Arms window timer 12 for 100 ms, or kills it.
  virtual void set_slow_read_timer(bool armed) = 0;
  // The kind of the notice shown, none without one.
  virtual std::optional<uint8_t> notice_kind() const = 0;
  virtual void set_notice(std::vector<std::string> lines, uint8_t kind) = 0;
  virtual void refresh_view() = 0;
};

// Timer 12's handler, with the reads in progress now.
void check_slow_page_reads(SlowReadViewer& viewer);
void check_slow_page_reads(SlowReadViewer& viewer, std::span<const PageReadInProgress> reads, uint64_t now_ns);

// The viewer's step when it shows a spread: arms timer 12 when a page of
// the current spread is not decoded and the timer is not armed yet.
void arm_slow_read_check(SlowReadViewer& viewer);

}  // namespace velk::app
